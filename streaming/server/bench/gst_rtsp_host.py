#!/usr/bin/python3
"""GStreamer's RTSP server as the comparison peer of the server benchmarks.

Serves one H.264 + AAC MP4 file at rtsp://ADDRESS:PORT/MOUNT (127.0.0.1) over
interleaved TCP only (--udp: over UDP only), with the same payloads our server sends (H.264 and
MP4A-LATM):
  --mode live  one shared media: every viewer joins the same running stream
               (the live channel; the file must outlast the run)
  --mode vod   a media per viewer, each playing the file from its start
Prints "started rtsp=PORT" once listening; stops on SIGINT or SIGTERM.
"""
import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--mode", choices=("live", "vod"), required=True)
    parser.add_argument("--mount", default="/live")
    parser.add_argument("--audio", action="store_true", help="the file has an AAC track")
    parser.add_argument("--udp", action="store_true", help="media over UDP instead of interleaved TCP")
    args = parser.parse_args()

    Gst.init(None)
    location = GLib.strescape(args.file)
    launch = (f'( filesrc location="{location}" ! qtdemux name=d '
              "d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 ")
    if args.audio:
        launch += "d.audio_0 ! queue ! aacparse ! rtpmp4apay name=pay1 pt=97 "
    launch += ")"

    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_shared(args.mode == "live")
    factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP if args.udp else GstRtsp.RTSPLowerTrans.TCP)

    server = GstRtspServer.RTSPServer()
    server.set_address(args.address)
    server.set_service(str(args.port))
    # The default backlog of 5 would turn a burst of connections into SYN
    # retries; our server listens with the system's maximum.
    server.set_backlog(4096)
    server.get_mount_points().add_factory(args.mount, factory)
    if server.attach(None) == 0:
        print(f"cannot listen on port {args.port}", file=sys.stderr)
        return 1

    loop = GLib.MainLoop()
    for number in (signal.SIGINT, signal.SIGTERM):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, loop.quit)
    print(f"started rtsp={args.port}", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())

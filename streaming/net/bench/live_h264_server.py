#!/usr/bin/python3
"""One live H.264 stream for the RTSP receive benchmark.

GStreamer's RTSP server with a single shared mount, /live: every client
gets the same packets of one pipeline, so two clients that play it side by
side receive the same bytes. RTP goes interleaved over the RTSP TCP
connection only. The encoder runs at a constant bit rate on a noise
pattern, so the stream keeps the rate asked for whatever the picture.

Writes the bound port as its first line; stops on SIGTERM, SIGINT or when
standard input closes.
"""

import argparse
import os
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def launch_line(args):
    return (
        f"( videotestsrc is-live=true pattern=snow "
        f"! video/x-raw,width={args.width},height={args.height},framerate={args.fps}/1 "
        f"! videoconvert ! video/x-raw,format=I420 "
        f"! x264enc tune=zerolatency speed-preset=ultrafast bframes=0 key-int-max={args.fps} "
        f"pass=cbr bitrate={args.kbps} vbv-buf-capacity=1000 "
        f"! video/x-h264,profile=baseline "
        f"! rtph264pay name=pay0 pt=96 config-interval=-1 mtu=1400 )"
    )


def main(argv):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--width", type=int, default=1280)
    p.add_argument("--height", type=int, default=720)
    p.add_argument("--fps", type=int, default=25)
    p.add_argument("--kbps", type=int, default=4000)
    args = p.parse_args(argv)

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch_line(args))
    factory.set_shared(True)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
    server.get_mount_points().add_factory("/live", factory)

    loop = GLib.MainLoop()
    if server.attach(None) == 0:
        print("live_h264_server: cannot bind", file=sys.stderr)
        return 1
    print(server.get_bound_port(), flush=True)

    def stop(*_):
        loop.quit()
        return False

    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, sig, stop)
    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, 0, GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_: (
        bool(os.read(0, 4096)) or stop()))
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

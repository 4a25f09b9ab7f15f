#!/usr/bin/python3
"""RTSP test server over GStreamer's RTSP server library.

Serves synthetic media (videotestsrc / audiotestsrc) on fixed mounts with
known sizes, frame rates and sample rates, over RTP interleaved in the RTSP
TCP connection only. Optional Basic or Digest authentication and RTSP over
TLS. The first line on stdout is the bound port (with --print-port); the
server stops on SIGTERM or SIGINT, after --duration seconds, or when stdin
closes (with --exit-on-stdin-eof).

Mounts (each client gets its own pipeline, starting from the first frame):
  /h264        H.264 video
  /h264_pcmu   H.264 video + PCMU audio (8000 Hz)
  /h264_pcma   H.264 video + PCMA audio (8000 Hz)
  /h264_aac    H.264 video + AAC audio as MP4A-LATM (--aac-rate)
  /pcmu        PCMU audio only
  /pcma        PCMA audio only
  /aac         AAC audio only (MP4A-LATM)
  /amr         AMR-NB audio only (octet-aligned), when the encoder exists
  /axis-media/media.amp  H.264 video + PCMU audio: the path a client that
               takes over a connected socket asks for
"""

import argparse
import os
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import Gio, GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

ROLE = "user"


def video_branch(args, pay):
    # A key frame every second and the parameter sets repeated with it, so
    # a client that joins late can start decoding within a second.
    return (
        f"videotestsrc is-live=true pattern={args.pattern} "
        f"! video/x-raw,width={args.width},height={args.height},framerate={args.fps}/1 "
        f"! videoconvert ! video/x-raw,format=I420 "
        f"! x264enc tune=zerolatency speed-preset=ultrafast bframes=0 key-int-max={args.fps} "
        f"! video/x-h264,profile=baseline "
        f"! rtph264pay name={pay} pt=96 config-interval=-1"
    )


def audio_source(rate):
    return (
        f"audiotestsrc is-live=true wave=sine freq=440 samplesperbuffer={rate // 50} "
        f"! audioconvert ! audioresample ! audio/x-raw,rate={rate},channels=1"
    )


def pcmu_branch(args, pay):
    return f"{audio_source(8000)} ! mulawenc ! rtppcmupay name={pay} pt=0"


def pcma_branch(args, pay):
    return f"{audio_source(8000)} ! alawenc ! rtppcmapay name={pay} pt=8"


def aac_branch(args, pay):
    return f"{audio_source(args.aac_rate)} ! voaacenc ! rtpmp4apay name={pay} pt=97"


def amr_branch(args, pay):
    return f"{audio_source(8000)} ! amrnbenc ! rtpamrpay name={pay} pt=98"


def mounts(args):
    table = {
        "/h264": [video_branch],
        "/h264_pcmu": [video_branch, pcmu_branch],
        "/h264_pcma": [video_branch, pcma_branch],
        "/h264_aac": [video_branch, aac_branch],
        "/pcmu": [pcmu_branch],
        "/pcma": [pcma_branch],
        "/aac": [aac_branch],
        "/axis-media/media.amp": [video_branch, pcmu_branch],
    }
    if Gst.ElementFactory.find("amrnbenc") is not None:
        table["/amr"] = [amr_branch]
    launch = {}
    for path, branches in table.items():
        parts = [branch(args, f"pay{i}") for i, branch in enumerate(branches)]
        launch[path] = "( " + "  ".join(parts) + " )"
    return launch


def make_auth(args):
    """Returns the server's RTSPAuth, or None when neither auth nor TLS is on."""
    if args.auth == "none" and not args.tls_cert:
        return None
    auth = GstRtspServer.RTSPAuth()
    token = GstRtspServer.RTSPToken()
    token.set_string("media.factory.role", ROLE)
    if args.auth == "none":
        auth.set_default_token(token)
    elif args.auth == "basic":
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
    else:
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        auth.add_digest(args.user, args.password, token)
    if args.tls_cert:
        cert = Gio.TlsCertificate.new_from_files(args.tls_cert, args.tls_key)
        auth.set_tls_certificate(cert)
    return auth


def make_factory(launch, with_auth):
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
    if with_auth:
        perms = GstRtspServer.RTSPPermissions()
        perms.add_permission_for_role(ROLE, "media.factory.access", True)
        perms.add_permission_for_role(ROLE, "media.factory.construct", True)
        factory.set_permissions(perms)
    return factory


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--address", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--print-port", action="store_true", help="write the bound port as the first stdout line")
    p.add_argument("--duration", type=float, default=0, help="stop after this many seconds (0: never)")
    p.add_argument("--exit-on-stdin-eof", action="store_true", help="stop when standard input closes")
    p.add_argument("--auth", choices=["none", "basic", "digest"], default="none")
    p.add_argument("--user", default="user")
    p.add_argument("--password", default="password")
    p.add_argument("--tls-cert", help="PEM certificate: serve RTSP over TLS (rtsps)")
    p.add_argument("--tls-key", help="PEM private key of --tls-cert")
    p.add_argument("--width", type=int, default=320)
    p.add_argument("--height", type=int, default=240)
    p.add_argument("--fps", type=int, default=25)
    p.add_argument("--aac-rate", type=int, default=16000)
    p.add_argument("--pattern", default="ball", help="videotestsrc pattern")
    p.add_argument("--list-mounts", action="store_true", help="print the mounts and exit")
    args = p.parse_args(argv)
    if bool(args.tls_cert) != bool(args.tls_key):
        p.error("--tls-cert and --tls-key go together")
    if args.width <= 0 or args.height <= 0 or args.fps <= 0 or args.aac_rate <= 0:
        p.error("sizes and rates must be positive")
    return args


def watch_stdin(loop):
    def on_stdin(_fd, _condition):
        try:
            data = os.read(0, 4096)
        except OSError:
            data = b""
        if data:
            return True
        loop.quit()
        return False

    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, 0, GLib.IOCondition.IN | GLib.IOCondition.HUP |
                          GLib.IOCondition.ERR, on_stdin)


def main(argv):
    args = parse_args(argv)
    Gst.init(None)
    table = mounts(args)
    if args.list_mounts:
        print("\n".join(sorted(table)))
        return 0

    server = GstRtspServer.RTSPServer()
    server.set_address(args.address)
    server.set_service(str(args.port))
    auth = make_auth(args)
    if auth is not None:
        server.set_auth(auth)
    mount_points = server.get_mount_points()
    for path, launch in table.items():
        mount_points.add_factory(path, make_factory(launch, auth is not None))

    loop = GLib.MainLoop()
    if server.attach(None) == 0:
        print(f"rtsp_server: cannot bind {args.address}:{args.port}", file=sys.stderr)
        return 1
    if args.print_port:
        print(server.get_bound_port(), flush=True)

    def stop():
        loop.quit()
        return False  # one-shot source

    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, sig, stop)
    if args.duration > 0:
        GLib.timeout_add(int(args.duration * 1000), stop)
    if args.exit_on_stdin_eof:
        watch_stdin(loop)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

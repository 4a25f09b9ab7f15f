#!/usr/bin/python3
"""Captures test vectors from GStreamer's RTSP server on 127.0.0.1.

Run by hand when the vectors need renewing; the tests only read the files
this writes: <name>.sdp (the DESCRIBE body) and <name>.bin (the raw bytes of
the connection from the PLAY request on, interleaved over TCP).

  capture_gst.py OUT_DIR [SECONDS]        capture every pipeline
  capture_gst.py --serve NAME SECONDS     serve one pipeline, print its URL
"""
import socket
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

PIPELINES = {
    "h264_pcmu": "( videotestsrc num-buffers=%d ! video/x-raw,width=320,height=240,framerate=25/1 ! "
                 "x264enc tune=zerolatency key-int-max=25 ! rtph264pay name=pay0 pt=96 "
                 "audiotestsrc num-buffers=300 ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay1 pt=0 )",
    "h264_aac": "( videotestsrc num-buffers=%d ! video/x-raw,width=320,height=240,framerate=25/1 ! "
                "x264enc tune=zerolatency key-int-max=25 ! rtph264pay name=pay0 pt=96 "
                "audiotestsrc num-buffers=300 ! audio/x-raw,rate=44100,channels=1 ! avenc_aac ! rtpmp4apay name=pay1 pt=97 )",
}


# Video frames (and audio buffers) each pipeline sends; --frames N changes it.
BUFFERS = 300


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def request(sock, text):
    sock.sendall(text.encode())
    data = b""
    while b"\r\n\r\n" not in data:
        data += sock.recv(4096)
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    while len(rest) < length:
        rest += sock.recv(4096)
    return head.decode(), rest[:length], rest[length:]


def serve(name):
    port = free_port()
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(PIPELINES[name].replace("%d", str(BUFFERS)))
    server.get_mount_points().add_factory("/test", factory)
    server.attach(None)
    loop = GLib.MainLoop()
    threading.Thread(target=loop.run, daemon=True).start()
    return loop, port


def capture(name, out_dir, seconds):
    loop, port = serve(name)
    url = "rtsp://127.0.0.1:%d/test" % port
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    _, sdp, _ = request(sock, "DESCRIBE %s RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n" % url)
    with open("%s/%s.sdp" % (out_dir, name), "wb") as f:
        f.write(sdp)
    controls = [l.split(b":", 1)[1].strip().decode() for l in sdp.split(b"\r\n")
                if l.startswith(b"a=control:") and b"*" not in l]
    session = ""
    for i, control in enumerate(controls):
        target = control if control.startswith("rtsp://") else url + "/" + control
        head, _, _ = request(sock, "SETUP %s RTSP/1.0\r\nCSeq: %d\r\n%sTransport: RTP/AVP/TCP;unicast;"
                             "interleaved=%d-%d\r\n\r\n" % (target, i + 2, session, 2 * i, 2 * i + 1))
        for line in head.split("\r\n"):
            if line.lower().startswith("session:"):
                session = "Session: %s\r\n" % line.split(":", 1)[1].split(";")[0].strip()
    sock.sendall(("PLAY %s RTSP/1.0\r\nCSeq: 9\r\n%sRange: npt=0.000-\r\n\r\n" % (url, session)).encode())
    data = b""
    end = time.time() + seconds
    while time.time() < end:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
    with open("%s/%s.bin" % (out_dir, name), "wb") as f:
        f.write(data)
    sock.close()
    loop.quit()


if __name__ == "__main__":
    Gst.init(None)
    if len(sys.argv) > 2 and sys.argv[1] == "--frames":
        BUFFERS = int(sys.argv[2])
        del sys.argv[1:3]
    if len(sys.argv) > 3 and sys.argv[1] == "--serve":
        loop, port = serve(sys.argv[2])
        print("rtsp://127.0.0.1:%d/test" % port, flush=True)
        time.sleep(float(sys.argv[3]))
        loop.quit()
        sys.exit(0)
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    secs = float(sys.argv[2]) if len(sys.argv) > 2 else 0.5
    for n in PIPELINES:
        capture(n, out, secs)

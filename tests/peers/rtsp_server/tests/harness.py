"""Helpers of the harness's own tests: start the server, probe it."""

import json
import os
import select
import socket
import statistics
import subprocess
import tempfile
import time
from fractions import Fraction

PYTHON = "/usr/bin/python3"
SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rtsp_server.py")
# Generous bounds: a loaded machine can take tens of seconds to start the
# server's pipelines for a probe; they only keep a stuck peer from hanging
# the run. A server left behind stops by itself after SERVER_DURATION.
START_TIMEOUT = 30.0
PROBE_TIMEOUT = 90.0
SERVER_DURATION = 300
# How much of the stream ffprobe may read to find each stream's parameters
# (its default is 5 s): on a loaded machine the encoder can drop frames,
# key frames among them, so the first picture size can come later. ffprobe
# stops as soon as it has them.
ANALYZE_MICROSECONDS = "20000000"
# Video packets read for the time stamps: a second or more of frames (a
# frame may come in several packets).
RATE_PACKETS = 24


class ServerProcess:
    """The harness as a child process; stops it on exit of the with-block."""

    def __init__(self, *args):
        self.args = [PYTHON, SERVER, "--port", "0", "--print-port", "--duration", str(SERVER_DURATION), *args]
        self.stderr = tempfile.TemporaryFile()
        self.proc = None
        self.port = None

    def __enter__(self):
        self.proc = subprocess.Popen(self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr)
        self.port = int(read_line(self.proc.stdout, START_TIMEOUT))
        return self

    def __exit__(self, *exc):
        self.stop()
        self.stderr.close()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        return self.proc.returncode

    def url(self, mount, scheme="rtsp", credentials=""):
        at = credentials + "@" if credentials else ""
        return f"{scheme}://{at}127.0.0.1:{self.port}{mount}"

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")


def read_line(stream, timeout):
    """One line from a pipe, within a bound; the pipe is read unbuffered."""
    deadline = time.monotonic() + timeout
    line = b""
    fd = stream.fileno()
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise TimeoutError("no line from the server in time")
        chunk = os.read(fd, 1)
        if not chunk:
            raise EOFError("server closed its output: " + line.decode(errors="replace"))
        line += chunk
    return line.decode().strip()


def probe(url):
    """ffprobe over RTP interleaved in RTSP; returns (exit code, streams).
    A video stream also gets its "stamped_rate" (see stamped_rate)."""
    cmd = ["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-analyzeduration", ANALYZE_MICROSECONDS,
           "-show_streams", "-of", "json", url]
    done = subprocess.run(cmd, capture_output=True, timeout=PROBE_TIMEOUT)
    streams = json.loads(done.stdout or b"{}").get("streams", []) if done.returncode == 0 else []
    for stream in streams:
        if stream["codec_type"] == "video":
            stream["stamped_rate"] = stamped_rate(url, stream)
    return done.returncode, streams


def stamped_rate(url, stream):
    """The frame rate the sender's time stamps give, in whole frames per
    second as "n/1": one over the median step between the time stamps of
    the stream's first video frames. ffprobe's own r_frame_rate is a guess
    from when the first packets arrive and came out at twice the rate on a
    loaded machine; the time stamps do not depend on arrival. The median
    rides over a frame the sender dropped and the small shifts the client
    makes when a sender report re-anchors its clock. Its own session: the
    packets are counted per selected stream, so audio that starts first
    cannot crowd the video out of the window."""
    cmd = ["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", str(stream["index"]),
           "-show_entries", "packet=pts", "-read_intervals", f"%+#{RATE_PACKETS}", "-of", "json", url]
    done = subprocess.run(cmd, capture_output=True, timeout=PROBE_TIMEOUT)
    packets = json.loads(done.stdout or b"{}").get("packets", []) if done.returncode == 0 else []
    stamps = sorted({p["pts"] for p in packets if "pts" in p})
    steps = [later - earlier for earlier, later in zip(stamps, stamps[1:])]
    if not steps:
        return None
    return f"{round(1 / (statistics.median(steps) * Fraction(stream['time_base'])))}/1"


def summary(stream):
    """The fields of a stream that the tests compare."""
    if stream["codec_type"] == "video":
        return (stream["codec_name"], stream["width"], stream["height"], stream["stamped_rate"])
    return (stream["codec_name"], int(stream["sample_rate"]), stream["channels"])


class RtspConnection:
    """A plain RTSP connection: requests one at a time, interleaved frames after PLAY."""

    def __init__(self, port, timeout=5.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _fill(self, size):
        while len(self.buf) < size:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("connection closed")
            self.buf += chunk

    def request(self, text):
        """Sends one request; returns the head of its answer (the body is skipped)."""
        self.sock.sendall(text.encode())
        while b"\r\n\r\n" not in self.buf:
            self._fill(len(self.buf) + 1)
        head, _, self.buf = self.buf.partition(b"\r\n\r\n")
        answer = head.decode(errors="replace")
        length = int(header(answer, "Content-Length") or 0)
        self._fill(length)
        self.buf = self.buf[length:]
        return answer

    def interleaved_frame(self):
        """The next '$' frame: (channel, payload)."""
        self._fill(4)
        if self.buf[0:1] != b"$":
            raise ValueError("not an interleaved frame: %r" % self.buf[:16])
        channel, length = self.buf[1], int.from_bytes(self.buf[2:4], "big")
        self._fill(4 + length)
        payload, self.buf = self.buf[4:4 + length], self.buf[4 + length:]
        return channel, payload


def rtsp_exchange(port, requests, timeout=5.0):
    """Sends RTSP requests one by one on one connection; returns the answers' heads."""
    with RtspConnection(port, timeout) as conn:
        return [conn.request(r) for r in requests]


def header(answer, name):
    for line in answer.split("\r\n")[1:]:
        key, _, value = line.partition(":")
        if key.strip().lower() == name.lower():
            return value.strip()
    return None


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1 made with openssl; returns (cert, key)."""
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"],
                   check=True, capture_output=True, timeout=20)
    return cert, key

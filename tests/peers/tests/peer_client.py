"""A minimal RTSP client and relay-message helpers for the stand-in's tests.

Written apart from the stand-in's own codec (struct by hand) so that a
mistake in one is not copied into the other.
"""

import os
import select
import socket
import ssl
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(os.path.dirname(HERE), "ptt_relay.py")
WAIT = 3.0
# A Python start takes a fraction of a second on an idle machine and
# several seconds on a busy one; a stand-in that fails ends its output at
# once, so the bound costs nothing but on a slow start.
START_WAIT = 60.0
# A killed stand-in always ends, but on a busy machine its end can take
# longer than an answer may.
EXIT_WAIT = 60.0


def t(s):
    return s.encode("utf-8") + b"\x00"


def be32(v):
    return struct.pack(">I", v)


def le32(v):
    return struct.pack("<I", v)


def msg(msg_type, body=b"", flag=0):
    return bytes([msg_type, flag]) + struct.pack(">H", len(body)) + body


def texts(body, count):
    """The first count zero-terminated texts of a body, and the rest."""
    out, pos = [], 0
    for _ in range(count):
        end = body.index(b"\x00", pos)
        out.append(body[pos:end].decode("utf-8"))
        pos = end + 1
    return out, body[pos:]


class StandIn:
    """The stand-in as a child process: port from its first line, control
    lines on its standard input."""

    def __init__(self, *args):
        self.proc = subprocess.Popen(
            [sys.executable, STAND_IN, "--port", "0", "--print-port"]
            + list(args),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        line = self._line(START_WAIT)
        if not line.isdigit():
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait(EXIT_WAIT)
            said = self.proc.stderr.read()[-2000:]
            self.close()
            raise RuntimeError("stand-in did not print its port: %r; %s"
                               % (line, said))
        self.port = int(line)

    def _line(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            return ""
        return self.proc.stdout.readline().decode().strip()

    def control(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        return self._line(WAIT)

    def wait_exit(self, timeout):
        return self.proc.wait(timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(EXIT_WAIT)
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            f.close()


class Client:
    def __init__(self, port, tls_context=None):
        sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        if tls_context is not None:
            sock = tls_context.wrap_socket(sock, server_hostname="localhost")
        self.sock = sock
        self.buf = b""
        self.cseq = 0
        self.session = None

    def close(self):
        self.sock.close()

    def _fill(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise TimeoutError("nothing from the stand-in in time")
        self.sock.settimeout(remaining)
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("connection closed")
        self.buf += data

    # ------------------------------------------------------------ RTSP

    def request(self, method, url, headers=(), cseq=True):
        self.cseq += 1
        lines = ["%s %s RTSP/1.0" % (method, url)]
        if cseq:
            lines.append("CSeq: %d" % self.cseq)
        if self.session:
            lines.append("Session: %s" % self.session)
        lines += ["%s: %s" % h for h in headers]
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        return self.response()

    def response(self):
        deadline = time.monotonic() + WAIT
        while True:
            if self.buf.startswith(b"$"):
                self._skip_frame(deadline)
                continue
            end = self.buf.find(b"\r\n\r\n")
            if end >= 0:
                break
            self._fill(deadline)
        head = self.buf[:end].decode()
        lines = head.split("\r\n")
        status = int(lines[0].split(" ")[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        while len(self.buf) < end + 4 + length:
            self._fill(deadline)
        body = self.buf[end + 4:end + 4 + length]
        self.buf = self.buf[end + 4 + length:]
        return status, headers, body

    def _skip_frame(self, deadline):
        while len(self.buf) < 4:
            self._fill(deadline)
        size = struct.unpack(">H", self.buf[2:4])[0]
        while len(self.buf) < 4 + size:
            self._fill(deadline)
        self.buf = self.buf[4 + size:]

    def play(self, channel):
        url = self.setup(channel)
        assert self.request("PLAY", url)[0] == 200

    def setup(self, channel):
        url = "rtsp://127.0.0.1/%s" % channel
        assert self.request("OPTIONS", url)[0] == 200
        status, headers, _ = self.request("DESCRIBE", url)
        assert status == 200, status
        status, headers, _ = self.request(
            "SETUP", url + "/trackID=1",
            [("Transport", "RTP/AVP/TCP;unicast;interleaved=0-1")])
        assert status == 200, status
        self.session = headers["session"].split(";")[0]
        return url

    # ------------------------------------------------- relay messages

    def send(self, data, channel=1):
        packet = b"\x80\xcc" + b"\x00" * 10 + data
        self.sock.sendall(b"$" + bytes([channel])
                          + struct.pack(">H", len(packet)) + packet)

    def frame(self, deadline):
        while len(self.buf) < 4:
            self._fill(deadline)
        if self.buf[0] != 0x24:
            raise AssertionError("expected an interleaved frame: %r"
                                 % self.buf[:40])
        size = struct.unpack(">H", self.buf[2:4])[0]
        while len(self.buf) < 4 + size:
            self._fill(deadline)
        channel, payload = self.buf[1], self.buf[4:4 + size]
        self.buf = self.buf[4 + size:]
        return channel, payload

    def relay(self, timeout=WAIT):
        """The next relay message (type, flag, body), skipping RTP."""
        deadline = time.monotonic() + timeout
        while True:
            channel, payload = self.frame(deadline)
            if channel % 2 == 0:
                continue
            assert payload[:2] == b"\x80\xcc", payload[:12]
            assert payload[2:12] == b"\x00" * 10, payload[:12]
            data = payload[12:]
            length = struct.unpack(">H", data[2:4])[0]
            assert len(data) == 4 + length, (len(data), length)
            return data[0], data[1], data[4:]

    def expect(self, msg_type, timeout=WAIT, skip=()):
        """The next relay message of msg_type, passing over types in skip."""
        while True:
            got = self.relay(timeout)
            if got[0] in skip:
                continue
            if got[0] != msg_type:
                raise AssertionError("expected relay message %d, got %d %r"
                                     % (msg_type, got[0], got[2][:60]))
            return got

    def quiet(self, seconds=0.3, skip=()):
        """Asserts that no relay message (except types in skip) arrives."""
        try:
            while True:
                got = self.relay(seconds)
                if got[0] not in skip:
                    raise AssertionError("unexpected relay message %d %r"
                                         % (got[0], got[2][:60]))
        except TimeoutError:
            return

    def closed(self, timeout=WAIT):
        """True when the stand-in closes the connection within timeout."""
        deadline = time.monotonic() + timeout
        try:
            while True:
                self._fill(deadline)
                self.buf = b""
        except (EOFError, ConnectionError, ssl.SSLError):
            return True
        except TimeoutError:
            return False

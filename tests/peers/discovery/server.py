"""The HTTPS server of the discovery stand-in: the web API, the channel
list file, the static-map picture, test endpoints and switchable failures.

One thread per connection (HTTP/1.1 keep-alive); the TLS handshake runs on
that thread, so a client that never finishes it blocks nobody else.
"""

import gzip
import logging
import socket
import ssl
import struct
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from . import replies

log = logging.getLogger("discovery")

APIS = ("requestServiceDiscovery", "requestChannels", "requestOTP",
        "requestOTPURL", "requestFile", "channelFile", "staticMap")
MODES = ("302", "302-nolocation", "302-elsewhere", "302-loop", "401", "slow",
         "reset", "nonxml", "empty", "error", "hostile-zip", "noleader",
         "nodecl")
REDIRECT_PATH = "/api/redirected.svc"
# Redirects that the redirect target itself does not repeat, so that a
# client following one of them once gets the API's answer there.
REDIRECTS_SERVED_AT_TARGET = ("302", "302-elsewhere")
MAX_BODY = 1 << 20
DEFAULT_MAP_KEY = "Tq4mWx8Rb2Lk7Vn3Hd9Ps6Gf1Zc5Ye0Ju_Oa-Ni"


@dataclass
class Config:
    host: str = "127.0.0.1"
    port: int = 0
    relay_host: str = "127.0.0.1"
    relay_port: int = 8554
    relay_scheme: str = "rtsp"
    min_version: str = "1.0.0.0"
    upgrade: str = "must"
    with_url: bool = True
    map_key: str = DEFAULT_MAP_KEY
    slow_seconds: float = 5.0


class Failures:
    """Failure mode per API name, switched on the command line or by a
    control line; thread-safe."""

    def __init__(self):
        self.lock_ = threading.Lock()
        self.modes_ = {}

    def set(self, api, mode):
        if api not in APIS:
            raise ValueError(f"unknown API {api!r}")
        if mode not in MODES + ("none",):
            raise ValueError(f"unknown failure {mode!r}")
        with self.lock_:
            if mode == "none":
                self.modes_.pop(api, None)
            else:
                self.modes_[api] = mode

    def clear(self):
        with self.lock_:
            self.modes_.clear()

    def get(self, api):
        with self.lock_:
            return self.modes_.get(api)


class RedirectLog:
    """What reached the redirect target: how many requests, and of the last
    one the host name it was sent to, its API and whether it carried a login
    ID and a hashed password (never their values); thread-safe."""

    def __init__(self):
        self.lock_ = threading.Lock()
        self.count_ = 0
        self.last_ = None

    def record(self, host, api, has_id, has_hash):
        with self.lock_:
            self.count_ += 1
            self.last_ = (host, api, has_id, has_hash)

    def clear(self):
        with self.lock_:
            self.count_, self.last_ = 0, None

    def summary(self):
        """The control answer: 'redirected N', after a request followed by
        the last one's 'HOST API ID=yes|no hashedPassword=yes|no'."""
        with self.lock_:
            if self.last_ is None:
                return f"redirected {self.count_}"
            host, api, has_id, has_hash = self.last_
            yes = {True: "yes", False: "no"}
            return (f"redirected {self.count_} {host} {api} "
                    f"ID={yes[has_id]} hashedPassword={yes[has_hash]}")


class ServedLog:
    """The channel configurations answered to requestChannels, per login
    ID: how many since the start and the channel IDs of the last one (a
    client asks for them at each log-in); thread-safe."""

    def __init__(self):
        self.lock_ = threading.Lock()
        self.served_ = {}           # login ID -> (count, [channel ID, ...])

    def record(self, user, channel_ids):
        with self.lock_:
            count = self.served_.get(user, (0, []))[0]
            self.served_[user] = (count + 1, list(channel_ids))

    def summary(self, user):
        """The control answer: 'served N', then the last configuration's
        channel IDs in the order it lists them."""
        with self.lock_:
            count, ids = self.served_.get(user, (0, []))
        return " ".join(["served", str(count)] + ids)


class DiscoveryServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, cfg, account, ssl_context):
        self.cfg = cfg
        self.account = account
        self.failures = Failures()
        self.redirected = RedirectLog()
        self.served = ServedLog()
        self.slow_arrived = None  # wall-clock ms of the last slow request
        self.ssl_context = ssl_context
        self.stopping = threading.Event()
        super().__init__((cfg.host, cfg.port), Handler)
        cfg.port = self.server_address[1]

    def finish_request(self, request, client_address):
        request.settimeout(10)
        try:
            request = self.ssl_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as err:
            log.info("TLS handshake with %s failed: %s", client_address, err)
            return
        super().finish_request(request, client_address)


def _message_field(body):
    """The XML of the "Message" field: URL-encoded as a form, or the raw
    text after "Message=" as older clients send it."""
    text = body.decode("utf-8", "replace")
    if text.startswith("Message=<"):
        return text[len("Message="):]
    form = urllib.parse.parse_qs(text, keep_blank_values=True)
    return (form.get("Message") or [""])[0]


def _request_host(host_header):
    """The host name of a Host header, without the port; "-" when absent."""
    host = (host_header or "").strip()
    if host.startswith("["):
        host = host[1:host.find("]")] if "]" in host else host
    else:
        host = host.rpartition(":")[0] if ":" in host else host
    return "".join(c for c in host if c.isalnum() or c in ".-:") or "-"


def _api_name(xml_text):
    """The API name and the request element of a web API envelope."""
    root = ET.fromstring(xml_text)
    return (root.findtext("header/api") or "").strip(), root.find("request")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The header block and the body go out in two writes: without this the
    # body waits for the client's delayed acknowledgement of the headers
    # (some 40 ms on every answer), which no client of ours should be timed
    # with.
    disable_nagle_algorithm = True
    server_version = "DiscoveryStandIn/1"

    def log_message(self, fmt, *args):      # bodies and secrets stay out
        log.debug("%s %s", self.address_string(), fmt % args)

    # Replies ---------------------------------------------------------------

    def send_body(self, status, body, content_type="text/xml; charset=utf-8",
                  extra=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        if getattr(self, "without_declaration", False) and \
                data.startswith(b"<?xml"):
            data = data[data.index(b"?>") + 2:].lstrip(b"\r\n")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def reset(self):
        """Closes the connection with a TCP reset instead of an answer."""
        sock = self.connection
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                        struct.pack("ii", 1, 0))
        sock.close()
        self.close_connection = True
        self.wfile = _NullWriter()

    def fail(self, mode, api):
        """Answers with a switched-on failure; False when mode is None or
        leaves the normal answer (hostile-zip on other APIs)."""
        if mode is None:
            return False
        log.info("failure %s for %s", mode, api)
        cfg = self.server.cfg
        if mode in ("302", "302-loop", "302-elsewhere"):
            # localhost and 127.0.0.1 both are in the test certificate.
            host = cfg.host
            if mode == "302-elsewhere":
                host = "localhost" if cfg.host != "localhost" else "127.0.0.1"
            target = f"https://{host}:{cfg.port}{REDIRECT_PATH}"
            self.send_body(302, "", extra=[("Location", target)])
        elif mode == "302-nolocation":
            self.send_body(302, "")
        elif mode == "401":
            self.send_body(401, "unauthorized", "text/plain",
                           extra=[("WWW-Authenticate", 'Basic realm="ptt"')])
        elif mode == "slow":
            self.server.slow_arrived = int(time.time() * 1000)
            self.server.stopping.wait(self.server.cfg.slow_seconds)
            return False
        elif mode == "reset":
            self.reset()
        elif mode == "nonxml":
            self.send_body(200, "this is not XML", "text/plain")
        elif mode == "empty":
            self.send_body(200, b"")
        elif mode == "error":
            self.send_body(200, replies.error_reply(api, "500",
                                                    "switched-on failure"))
        elif mode == "nodecl":
            # The normal answer, sent without its XML declaration.
            self.without_declaration = True
            return False
        elif mode == "hostile-zip":
            if api != "requestFile":
                return False
            self.send_body(200, replies.hostile_zip(), "application/zip")
        elif mode == "noleader":
            account = self.server.account
            if api == "requestChannels":
                self.send_body(200, replies.channels_envelope(
                    account, cfg, first_leader="no"))
            elif api == "channelFile":
                self.send_body(200, replies.channels_plain(
                    account, cfg, first_leader="no"))
            else:
                return False
        return True

    # Dispatch --------------------------------------------------------------

    def do_GET(self):
        self.without_declaration = False
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/test/"):
            return self.test_endpoint(url, b"")
        if url.path == "/10000021/pttChannels.xml":
            if not self.fail(self.server.failures.get("channelFile"),
                             "channelFile"):
                self.send_body(200, replies.channels_plain(
                    self.server.account, self.server.cfg))
            return None
        if url.path == "/maps/api/staticmap":
            return self.static_map(url.query)
        return self.send_body(404, "not found", "text/plain")

    def do_POST(self):
        self.without_declaration = False
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            return self.send_body(413, "too large", "text/plain")
        body = self.rfile.read(length)
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/test/"):
            return self.test_endpoint(url, body)
        if url.path not in ("/api/api.svc", REDIRECT_PATH):
            return self.send_body(404, "not found", "text/plain")
        message = _message_field(body)
        try:
            api, request = _api_name(message)
        except ET.ParseError:
            return self.send_body(400, "bad envelope", "text/plain")
        handler = getattr(self, "api_" + api, None)
        if handler is None or request is None:
            return self.send_body(200, replies.error_reply(
                api, "404", "unknown API"))
        mode = self.server.failures.get(api)
        if url.path == REDIRECT_PATH:
            self.note_redirected(api, request)
            # The target answers a followed redirect; only 302-loop keeps
            # sending the client on.
            if mode in REDIRECTS_SERVED_AT_TARGET:
                mode = None
        if self.fail(mode, api):
            return None
        return handler(request)

    def note_redirected(self, api, request):
        has_id = bool((request.findtext("ID") or "").strip())
        has_hash = bool((request.findtext("hashedPassword") or "").strip())
        host = _request_host(self.headers.get("Host"))
        self.server.redirected.record(host, api, has_id, has_hash)
        log.info("redirected %s at %s: ID %s, hashed password %s", api, host,
                 "present" if has_id else "absent",
                 "present" if has_hash else "absent")

    # The web API -----------------------------------------------------------

    def api_requestServiceDiscovery(self, request):
        code = request.findtext("ServiceDiscovery/ServiceCode")
        if code != replies.SERVICE_CODE:
            return self.send_body(200, replies.error_reply(
                "requestServiceDiscovery", "404", "unknown service"))
        cfg = self.server.cfg
        return self.send_body(200, replies.service_discovery(
            self.server.account.auth_type, cfg.host, cfg.port, cfg.with_url))

    def authenticated(self, request):
        return self.server.account.check(request.findtext("ID") or "",
                                         request.findtext("hashedPassword")
                                         or "")

    def api_requestChannels(self, request):
        code = (request.findtext("ServiceCode")
                or request.findtext("serviceCode"))
        if code != replies.SERVICE_CODE or not self.authenticated(request):
            return self.send_body(200, replies.error_reply(
                "requestChannels", "401", "authentication failed"))
        account = self.server.account
        channels = list(account.channels)
        # Noted before the answer goes: a client that has its channels
        # always finds them counted (the watch of scripts/run, and a test
        # asking right after the reply).
        self.server.served.record((request.findtext("ID") or "").strip(),
                                  [c.id for c in channels])
        self.send_body(200, replies.channels_envelope(account,
                                                      self.server.cfg))
        return None

    def api_requestOTP(self, request):
        channel = self.server.account.channel(request.findtext("channel"))
        if not self.authenticated(request):
            return self.send_body(200, replies.error_reply(
                "requestOTP", "401", "authentication failed"))
        if channel is None or not channel.attrs.get("authType", "") \
                .startswith("1"):
            return self.send_body(200, replies.error_reply(
                "requestOTP", "404", "not a one-time-password channel"))
        return self.send_body(200, replies.otp_reply(
            *self.server.account.issue_otp(channel.id)))

    def api_requestOTPURL(self, request):
        account, cfg = self.server.account, self.server.cfg
        channel = account.channel(request.findtext("pttChannel"))
        token = request.findtext("token") or ""
        if not self.authenticated(request) or not account.token \
                or token != account.token:
            return self.send_body(200, replies.error_reply(
                "requestOTPURL", "401", "authentication failed"))
        if channel is None:
            return self.send_body(200, replies.error_reply(
                "requestOTPURL", "404", "unknown channel"))
        otp, _ = account.issue_otp(channel.id)
        url = (f"{cfg.relay_scheme}://{cfg.relay_host}:{cfg.relay_port}/"
               f"{channel.id}?OTP={otp}")
        return self.send_body(200, replies.otp_url_reply(url))

    def api_requestFile(self, request):
        wanted = [(f.get("fileType", ""), f.get("fileId", ""))
                  for f in request.findall("fileList/file")]
        names = self.server.account.sound_entries(wanted)
        return self.send_body(200, replies.sound_zip(names), "application/zip")

    # Static map and test endpoints -----------------------------------------

    def static_map(self, query):
        if self.fail(self.server.failures.get("staticMap"), "staticMap"):
            return None
        q = urllib.parse.parse_qs(query)
        if (q.get("key") or [""])[0] != self.server.cfg.map_key:
            return self.send_body(403, "bad key", "text/plain")
        if not q.get("center"):
            return self.send_body(400, "no center", "text/plain")
        return self.send_body(200, replies.map_png(), "image/png")

    def test_endpoint(self, url, body):
        """Fixed answers for client tests: /test/status/N, /test/redirect,
        /test/big?bytes=N, /test/nul, /test/empty, /test/slow, /test/reset,
        /test/nonxml, /test/gzip and /test/echo (the request as the server
        read it)."""
        q = urllib.parse.parse_qs(url.query)
        name = url.path[len("/test/"):]
        if name.startswith("status/") and name[7:].isdigit():
            return self.send_body(int(name[7:]), f"status {name[7:]}",
                                  "text/plain")
        if name == "big":
            n = min(int((q.get("bytes") or ["200000"])[0]), 16 << 20)
            return self.send_body(200, bytes(ord("a") + i % 26
                                             for i in range(n)), "text/plain")
        if name == "gzip":
            # Compressed only when the client says it can decode gzip.
            text = b"compressed answer " * 100
            if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                return self.send_body(200, gzip.compress(text), "text/plain",
                                      extra=[("Content-Encoding", "gzip")])
            return self.send_body(200, text, "text/plain")
        if name == "nul":
            return self.send_body(200, b"ab\x00cd\x00\x00ef", "text/plain")
        if name == "echo":
            head = f"{self.command} {self.path} {self.request_version}\r\n"
            head += "".join(f"{k}: {v}\r\n" for k, v in self.headers.items())
            return self.send_body(200, head.encode("utf-8") + b"\r\n" + body,
                                  "text/plain")
        mode = {"redirect": "302", "unauthorized": "401", "slow": "slow",
                "reset": "reset", "nonxml": "nonxml",
                "empty": "empty"}.get(name)
        if mode and self.fail(mode, "test"):
            return None
        if mode == "slow":
            return self.send_body(200, "slow answer", "text/plain")
        return self.send_body(404, "not found", "text/plain")


class _NullWriter:
    closed = False

    def write(self, data):
        return len(data)

    def flush(self):
        pass

    def close(self):
        pass

#!/usr/bin/env python3
"""A stand-in for the recording-list web service, for the VOD server tests.

Usage: list_service_stub.py FOLDER [CERT KEY]

Serves GET /list?...&c=CHANNEL... and GET /start?...&c=CHANNEL... from
FOLDER: the reply is the file CHANNEL.list (or CHANNEL.start); a missing
file is answered 404. A file whose first line is "#slow" is answered only
after 3 seconds (a service slower than the server waits for). Every
request's path and query is appended to FOLDER/requests.log. Listens on
127.0.0.1 on a port of the system's choice and prints the port on the
first line of its output. With a certificate and its key it speaks HTTPS.
"""
import http.server
import os
import ssl
import sys
import time
import urllib.parse

FOLDER = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        url = urllib.parse.urlsplit(self.path)
        kind = url.path.strip("/")
        channel = urllib.parse.parse_qs(url.query).get("c", [""])[0]
        name = os.path.basename(channel) + "." + kind
        path = os.path.join(FOLDER, name)
        if kind not in ("list", "start") or not channel or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        if body.startswith(b"#slow"):
            time.sleep(3)
            body = body.split(b"\n", 1)[1]
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the server gave up waiting

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()

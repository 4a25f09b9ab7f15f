#!/usr/bin/python3
"""Discovery web-service stand-in, for tests and for running the client on
one machine.  Python standard library only (plus the openssl command for
its test CA); shares no code with the C++ side.

    python3 tests/peers/discovery.py --port 0 --print-port --duration 60 \
        --relay-port 8554 --ca-dir /tmp/corvala-ca \
        [--user demo --password demo1234] [--auth-type 9] [--token T] \
        [--other-account USER:PASSWORD ...] [--extra-channels N] \
        [--min-version 1.0.0.0] [--upgrade must] [--no-url] \
        [--first-leader yes] [--host 127.0.0.1] [--relay-host 127.0.0.1] \
        [--relay-scheme rtsp|rtsps] [--map-key KEY] [--slow-seconds 5] \
        [--fail API=MODE ...] [--verbose]

It serves HTTPS on 127.0.0.1 with a certificate of a test CA that it makes
at start with openssl: --ca-dir receives ca.pem (the file a client trusts)
and the server's certificate and key (a temporary folder when not given;
its path is logged).  With --print-port the bound port is the first line of
standard output.  It stops by itself after --duration seconds (0: never).

The web API: POST "Message=<xml>" (form-encoded or not) to /api/api.svc:
    requestServiceDiscovery  one Service: authType (--auth-type), ID
                             10000021, IP 127.0.0.1, Port, URL (this
                             server's /api/api.svc; left empty by --no-url)
    requestChannels          the channel configuration, envelope shape;
                             ID and, for authType "9...", the lower-case MD5
                             of the password must match the account
    requestOTP               OTP and OTP2 for the one-time-password channel
    requestOTPURL            OTPURL (the relay URL with "?OTP=...") when the
                             token matches --token
    requestFile              a zip of WAV files "CHANNEL/ptt-locked_ID.wav"
                             (unlocked_, lockedbyother_) for the asked ids
GET /10000021/pttChannels.xml      the channel configuration, plain shape
GET /maps/api/staticmap?...&key=K  a 440x350 PNG when K is --map-key
/api/redirected.svc                the API again (target of the 302 failures)
/test/...                          fixed answers for client tests: status/N,
                                   redirect, unauthorized, big?bytes=N, nul,
                                   empty, slow, reset, nonxml, echo (the
                                   request as read), gzip (compressed when
                                   the client accepts gzip)

The demo account (user "demo", password "demo1234") has five channels on
the relay stand-in (rtsp://127.0.0.1:RELAY_PORT/ID): 100 the leader
channel (custom sounds 7, 8, 9), 200 a password channel, 300 a
one-time-password channel, 400 not recordable, 500 with a Korean name; the
minimum Windows version is --min-version.  --other-account adds a login
that sees the same channels (two users of one service); --extra-channels N
adds N plain channels (IDs 1001 on, numbers 6 on).  --first-leader sets the leader
value of channel 100 (anything but "yes" makes a client refuse the log-in).

Failures, per API (requestServiceDiscovery, requestChannels, requestOTP,
requestOTPURL, requestFile, channelFile, staticMap), switched with
--fail API=MODE or the control line "fail API MODE":
    302             302 with Location: https://127.0.0.1:PORT/api/redirected.svc
    302-nolocation  302 whose header block has no Location line
    302-elsewhere   302 with Location: https://localhost:PORT/api/redirected.svc
                    (another host name for the same server: 127.0.0.1 when
                    --host is localhost)
    302-loop        302 as above, and the redirect target answers the same
                    302 again, without end (a client following a channel
                    file's redirect asks requestChannels there: switch that
                    API to 302-loop too)
    401             401 Unauthorized
    slow            the answer waits --slow-seconds first
    reset           the connection is reset instead of answered
    nonxml          200 with a text that is not XML
    empty           200 with an empty body
    nodecl          the normal answer without its XML declaration (the
                    text begins with "<message>")
    error           200 with an envelope whose isError is "y"
    hostile-zip     requestFile answers a zip with entries that leave the
                    folder ("..", absolute, drive letter) and a symlink entry
    noleader        requestChannels and channelFile answer the configuration
                    with leader="no" on the first channel
    none            the failure is switched off
The redirect target /api/redirected.svc serves the API with every other
failure still on, except 302 and 302-elsewhere: a client that follows one
of those once gets the answer there.  The target notes what reached it: the
host name the client asked for and whether the request carried a login ID
and a hashed password (their values are neither kept nor logged).

Control lines on standard input (one answer line each on standard output):
    fail API MODE     switch a failure on (MODE none: off)
    clear             every failure off, the redirect notes forgotten,
                      the channels' numbers back as they began
    auth-type [X]     the service's authType from now on ("auth-type" alone:
                      empty); requestServiceDiscovery names it and
                      requestChannels checks the hash only for "9..."
    redirected        "redirected N" (requests at the redirect target since
                      the start or the last clear), then, when N > 0, the
                      last one's "HOST API ID=yes|no hashedPassword=yes|no"
    otps CHANNEL      "otps X Y ..." the one-time passwords issued so far
    served USER       "served N ID ...": how many channel configurations
                      requestChannels has answered to login USER since the
                      start (a client asks at each log-in; "clear" keeps
                      the count), then the channel IDs of the last one
    number CHANNEL NO the channel's number (No) in the configurations
                      served from now on (clients list channels by it)
    slow-arrived      "slow-arrived MS": the wall-clock time (milliseconds
                      since 1970) at which the last request held back by
                      the slow failure arrived ("-": none yet)
    stop              stop now
Unknown or malformed lines are answered "error ...".
"""

import argparse
import logging
import os
import ssl
import stat
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from discovery import certs  # noqa: E402
from discovery.account import Account  # noqa: E402
from discovery.server import (APIS, MODES, Config,  # noqa: E402
                              DiscoveryServer, DEFAULT_MAP_KEY)

log = logging.getLogger("discovery")


def parse_fail(text):
    api, sep, mode = text.partition("=")
    if not sep or api not in APIS or mode not in MODES + ("none",):
        raise argparse.ArgumentTypeError(
            f"--fail wants API=MODE with API in {', '.join(APIS)} and MODE "
            f"in {', '.join(MODES)}")
    return api, mode


def parse_account(text):
    user, sep, password = text.partition(":")
    if not sep or not user or not password:
        raise argparse.ArgumentTypeError("--other-account wants USER:PASSWORD")
    return user, password


def parse_args(argv):
    p = argparse.ArgumentParser(
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--host", default="127.0.0.1", help="address to serve on")
    p.add_argument("--port", type=int, default=0, help="0: a free port")
    p.add_argument("--print-port", action="store_true",
                   help="the bound port as the first line of the output")
    p.add_argument("--duration", type=float, default=60.0,
                   help="seconds before stopping by itself (0: no limit)")
    p.add_argument("--ca-dir", help="folder for ca.pem and the server's "
                   "certificate and key (default: a temporary folder)")
    p.add_argument("--relay-host", default="127.0.0.1",
                   help="relay host in the channel URLs")
    p.add_argument("--relay-port", type=int, default=8554,
                   help="relay port in the channel URLs")
    p.add_argument("--relay-scheme", default="rtsp",
                   choices=("rtsp", "rtsps"),
                   help="scheme of the channel URLs")
    p.add_argument("--user", default="demo", help="the account's login ID")
    p.add_argument("--password", default="demo1234",
                   help="the account's password")
    p.add_argument("--other-account", type=parse_account, action="append",
                   default=[], metavar="USER:PASSWORD",
                   help="another login with the same channels (repeatable)")
    p.add_argument("--extra-channels", type=int, default=0,
                   choices=range(0, 1000), metavar="N",
                   help="N more plain channels (0 to 999)")
    p.add_argument("--auth-type", default="9",
                   help='service authType ("9": hashed password; "": the '
                   "client fetches the channel list file)")
    p.add_argument("--token", default="",
                   help="account token; non-empty makes clients use "
                   "requestOTPURL")
    p.add_argument("--min-version", default="1.0.0.0",
                   help="minimum Windows version in the configuration")
    p.add_argument("--upgrade", default="must",
                   help="upgrade value of that minimum version")
    p.add_argument("--no-url", action="store_true",
                   help="the discovery reply names IP and Port only")
    p.add_argument("--first-leader", default="yes",
                   help='leader value of the first channel (default "yes")')
    p.add_argument("--map-key", default=DEFAULT_MAP_KEY,
                   help="the key the static map wants")
    p.add_argument("--slow-seconds", type=float, default=5.0,
                   help="wait of the slow failure and /test/slow")
    p.add_argument("--fail", type=parse_fail, action="append", default=[],
                   metavar="API=MODE",
                   help="a failure switched on from the start (repeatable)")
    p.add_argument("--verbose", action="store_true",
                   help="log every request (never bodies)")
    return p.parse_args(argv)


def stdin_is_pipe():
    try:
        mode = os.fstat(sys.stdin.fileno()).st_mode
    except (OSError, ValueError, AttributeError):
        return False
    return stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode) or sys.stdin.isatty()


def control_answer(server, line, done):
    words = line.split()
    if not words:
        return None
    command, rest = words[0].lower(), words[1:]
    if command == "stop":
        done.set()
        return "ok stop"
    if command == "clear":
        server.failures.clear()
        server.redirected.clear()
        server.account.restore_numbers()
        return "ok clear"
    if command == "auth-type" and len(rest) <= 1:
        server.account.auth_type = rest[0] if rest else ""
        return f"ok auth-type {server.account.auth_type}".rstrip()
    if command == "redirected" and not rest:
        return server.redirected.summary()
    if command == "fail" and len(rest) == 2:
        try:
            server.failures.set(rest[0], rest[1])
        except ValueError as err:
            return f"error {err}"
        return f"ok fail {rest[0]} {rest[1]}"
    if command == "slow-arrived" and not rest:
        at = server.slow_arrived
        return f"slow-arrived {at}" if at is not None else "slow-arrived -"
    if command == "number" and len(rest) == 2 and rest[1].isdigit():
        if not server.account.renumber(rest[0], rest[1]):
            return f"error unknown channel {rest[0]!r}"
        return f"ok number {rest[0]} {rest[1]}"
    if command == "served" and len(rest) == 1:
        return server.served.summary(rest[0])
    if command == "otps" and rest:
        return " ".join(["otps"] + server.account.issued(rest[0]))
    return f"error unknown command {command!r}"


def control_loop(server, done):
    for line in sys.stdin:
        reply = control_answer(server, line, done)
        if reply:
            print(reply, flush=True)
        if done.is_set():       # nothing is answered after "stop"
            return


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.INFO,
                        stream=sys.stderr,
                        format="discovery %(levelname)s: %(message)s")
    ca_dir = args.ca_dir or tempfile.mkdtemp(prefix="corvala-ca-")
    try:
        ca, cert, key = certs.make(ca_dir)
    except (OSError, Exception) as err:   # openssl missing or failing
        log.error("cannot make the test CA in %s: %s", ca_dir, err)
        return 1
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    cfg = Config(host=args.host, port=args.port, relay_host=args.relay_host,
                 relay_port=args.relay_port, relay_scheme=args.relay_scheme,
                 min_version=args.min_version, upgrade=args.upgrade,
                 with_url=not args.no_url, map_key=args.map_key,
                 slow_seconds=args.slow_seconds)
    account = Account(args.user, args.password, args.auth_type, args.token,
                      args.first_leader, dict(args.other_account),
                      args.extra_channels)
    try:
        server = DiscoveryServer(cfg, account, context)
    except OSError as err:
        log.error("%s", err)
        return 1
    for api, mode in args.fail:
        server.failures.set(api, mode)
    if args.print_port:
        print(cfg.port, flush=True)
    log.info("listening on https://%s:%d, CA %s", cfg.host, cfg.port, ca)
    done = threading.Event()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    if stdin_is_pipe():
        threading.Thread(target=control_loop, args=(server, done),
                         daemon=True).start()
    try:
        done.wait(args.duration if args.duration > 0 else None)
    except KeyboardInterrupt:
        pass
    server.stopping.set()
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

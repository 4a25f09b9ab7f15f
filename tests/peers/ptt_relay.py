#!/usr/bin/python3
"""PTT relay server stand-in, for tests and for running the client on one
machine.  Python standard library only; shares no code with the C++ side.

    python3 tests/peers/ptt_relay.py --port 0 --print-port --duration 60 \
        [--tls-cert F --tls-key F] [--channel NAME ...] \
        [--channel-password CHANNEL:PASSWORD ...] \
        [--talker-schedule START:LENGTH,...] [--talker-channel NAME]
        [--talker-location LAT|LON] [--user-list-format 225|161|224]

It listens on 127.0.0.1 (RTSP, or RTSP over TLS with --tls-cert/--tls-key),
prints the bound port as the first line of its standard output with
--print-port, and stops by itself after --duration seconds (0: no limit).

Clients connect to rtsp://127.0.0.1:PORT/CHANNEL and run OPTIONS, DESCRIBE
(one live PCMU audio track), SETUP (RTP/AVP/TCP interleaved only) and PLAY;
GET_PARAMETER, PAUSE and TEARDOWN are answered too.  While playing, the
live track carries PCMU silence every 20 ms.  Relay messages travel both
ways as RTCP APP packets (0x80 0xCC, ten zero bytes, the message) on the
RTCP channel of the track (channel 1 for the usual interleaved=0-1).
Nothing interleaved goes to a client before its PLAY answer: relay messages
for it (a join it sent between SETUP and PLAY, say) are held until then.
With --verbose every relay message received and sent is logged.

A channel given with --channel-password is a password channel: DESCRIBE and
SETUP for it are answered 401 with a Digest challenge (realm "ptt-relay")
until the client answers it with that password (any user name); a wrong
password gets 401 again, which a client takes as the refusal.  The password
is checked once per connection and never logged.

Control lines on standard input (answers on standard output, one line):
    stop                        stop now (clients see their connection close)
    drop [CHANNEL]              close the connections of the channel's clients
                                (of every client without CHANNEL) and keep
                                serving: "ok drop COUNT"
    talk SECONDS [CHANNEL]      the scripted talker takes the floor now
    dup USER_ID [CHANNEL]       duplicated-login notice (102) to that member
    keepalive                   keep-alive request (1) to every member
    members CHANNEL             "members ID ID ..."
    holder CHANNEL              "holder ID" or "holder -"
    list FORMAT [CHANNEL]       the member list, unasked, to every member of
                                the channel, as 225, 161 or 224 messages
    urls                        "urls URL ..." (the last DESCRIBE URLs, as sent)
    sent                        "sent FRAMES PLAYING": interleaved frames
                                (RTP and relay messages) written to clients
                                so far, and the sessions playing now
    ignore-locks on|off         stop (or go back to) answering lock (17),
                                emergency lock (24) and group lock (145)
                                requests
    report [CHANNEL]            "report lock=N unlock=N media=N chat=N
                                leave=N": what the members sent on the
                                channel so far (lock counts 17 and 24, media
                                36-39 and 113, chat 33 and 34, leave 98 and
                                104; a lost connection is no leave)
    frames [CHANNEL]            "frames forwarded=N dropped=N": audio frames
                                (in 37 and 38 messages) the members sent on
                                the channel so far, forwarded from the floor
                                holder or dropped because the sender did not
                                hold the floor
    passwords CHANNEL           "passwords accepted=N refused=N": answers
                                to the channel's password challenge
    lastchat [CHANNEL]          "lastchat TEXT": the last chat message to all
                                (33) a member sent there ("lastchat" alone:
                                none yet)
    say CHANNEL TEXT...         the scripted talker sends TEXT as a chat
                                message to all (33) to the channel's members

Server behaviour the client leaves open, as chosen here:
- A channel is the first path segment of the URL.  With --channel the named
  channels exist and others get 404; without, channels appear on demand.
- Join (97, 103): 99 to every member (joiner included) with the member
  count and a per-channel join number.  Leave (98, 104): 100 to the leaver
  and the others.  A lost connection counts as a leave (100 to the others,
  23 first when it held the floor).
- Lock (17): free floor -> 18 to every member naming the requester, with
  the SDP it sent, an empty location and the local time text; floor held
  by another -> 19 naming the holder, to the requester only; held by the
  requester -> 18 again to the requester.
- Emergency lock (24): takes the floor; a previous holder's floor ends with
  23 to every member; the requester gets 66 naming itself, the others 18.
- Unlock (22): by the holder -> 23 to every member; otherwise 23 naming the
  sender to the sender only.  Holder query (65): 66 naming the holder;
  no answer while the floor is free.
- Relay media (36-39, 113) is forwarded from the floor holder (the group
  floor holder for 36 in a group call) to every other member; from anyone
  else it is dropped.
- Chat (33, 34), quality (117) and custom messages (160-239) are relayed
  unchanged to the other members of the channel; 192 and 194 are taken
  without answer; 196 is answered with the member list as 225 chunks.
- Member lists: 196 is answered in the format of --user-list-format
  (225 chunks by default, 161 chunks, or one legacy 224 list: header, two
  zero values, the field count 3, then id, name and status texts).
- Keep-alive: 1 goes out every --keepalive seconds (0: only on command);
  the client's 2 is taken without answer.
- Duplicated login: a join with a user id already in the channel sends 102
  to the older session, which leaves the channel (no 100: the member is
  still there); the connection stays open.
- Group calls: see relay/groups.py.
- The scripted talker (--talker or any --talker-*) is a channel member without connection;
  its grants carry --talker-location as their position text;
  when its burst is due and the floor is free it takes the floor (18 to
  every member, with a Speex 8000 Hz SDP), sends 38 messages of three
  20-byte frames every 60 ms (and optionally JPEG video as 113 + 39), then
  releases with 23.  A busy floor skips the burst.
"""

import argparse
import asyncio
import logging
import os
import ssl
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from relay.server import RelayServer  # noqa: E402
from relay import auth  # noqa: E402
from relay import codec  # noqa: E402
from relay import talker as talker_mod  # noqa: E402

log = logging.getLogger("ptt_relay")


def parse_args(argv):
    p = argparse.ArgumentParser(description="PTT relay server stand-in")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--print-port", action="store_true")
    p.add_argument("--duration", type=float, default=60.0,
                   help="seconds before stopping by itself (0: no limit)")
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    p.add_argument("--channel", action="append", default=[])
    p.add_argument("--channel-password", action="append", default=[],
                   metavar="CHANNEL:PASSWORD",
                   help="the channel asks for this password (repeatable)")
    p.add_argument("--keepalive", type=float, default=0.0,
                   help="seconds between keep-alive requests (0: none)")
    p.add_argument("--no-live-audio", action="store_true")
    p.add_argument("--talker", action="store_true",
                   help="add the scripted talker (implied by --talker-*)")
    p.add_argument("--talker-schedule", default="")
    p.add_argument("--talker-channel")
    p.add_argument("--talker-id", default="talker")
    p.add_argument("--talker-name", default="Talker")
    p.add_argument("--talker-audio", help="frame file: B16 length + bytes")
    p.add_argument("--talker-video", help="one encoded JPEG frame")
    p.add_argument("--talker-video-size", default="320x240")
    p.add_argument("--talker-sdp", help="file holding the talker's SDP")
    p.add_argument("--talker-location", default="",
                   help="position text of the talker's grants (lat|lon)")
    p.add_argument("--user-list-format", type=int, default=225,
                   choices=(225, 161, 224))
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args(argv)
    if bool(args.tls_cert) != bool(args.tls_key):
        p.error("--tls-cert and --tls-key go together")
    try:
        args.passwords = dict(auth.parse_channel_password(t)
                              for t in args.channel_password)
        args.bursts = talker_mod.parse_schedule(args.talker_schedule)
        w, _, h = args.talker_video_size.partition("x")
        args.video_size = (int(w), int(h))
    except ValueError as err:
        p.error(str(err))
    return args


def make_talker(server, args):
    channel = args.talker_channel or (args.channel[0] if args.channel
                                      else "channel1")
    frames = (talker_mod.read_frame_file(args.talker_audio)
              if args.talker_audio else None)
    video = None
    if args.talker_video:
        with open(args.talker_video, "rb") as f:
            video = f.read()
    sdp = None
    if args.talker_sdp:
        with open(args.talker_sdp, encoding="utf-8") as f:
            sdp = f.read()
    talker = talker_mod.ScriptedTalker(server, channel, args.talker_id,
                                       args.talker_name, frames, video,
                                       args.video_size, sdp,
                                       args.talker_location)
    talker.join()
    return talker


def stdin_can_be_watched():
    # The event loop can watch pipes, sockets and terminals; not files or
    # /dev/null, which is what a run without standard input gets.
    try:
        mode = os.fstat(sys.stdin.fileno()).st_mode
    except (OSError, ValueError, AttributeError):
        return False
    return stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode) or sys.stdin.isatty()


class Control:
    """The line protocol on standard input."""

    def __init__(self, server, talker, default_channel):
        self.server_ = server
        self.talker_ = talker
        self.default_channel_ = default_channel

    def answer(self, line):
        words = line.split()
        if not words:
            return None
        command, rest = words[0].lower(), words[1:]
        if command == "stop":
            asyncio.get_running_loop().create_task(self.server_.stop())
            return "ok stop"
        if command == "drop":
            return "ok drop %d" % self.server_.drop(rest[0] if rest else None)
        if command == "talk" and rest:
            if self.talker_ is None:
                return "error no talker"
            return "ok talk" if self.talker_.start_burst(float(rest[0])) \
                else "busy"
        if command == "dup" and rest:
            outputs = self.server_.relay.duplicate(
                rest[0], rest[1] if len(rest) > 1 else None)
            self.server_.deliver(outputs)
            return "ok dup %d" % len(outputs)
        if command == "urls":
            return " ".join(["urls"] + self.server_.urls)
        if command == "sent":
            return "sent %d %d" % self.server_.sent()
        if command == "ignore-locks" and rest and rest[0] in ("on", "off"):
            self.server_.relay.ignore_locks = rest[0] == "on"
            return "ok ignore-locks %s" % rest[0]
        if command == "list" and rest:
            msg_type = int(rest[0])
            if msg_type not in codec.USER_LIST_FORMATS:
                return "error list format %d" % msg_type
            channel = rest[1] if len(rest) > 1 else self.default_channel_
            outputs = self.server_.relay.push_user_list(channel, msg_type)
            self.server_.deliver(outputs)
            return "ok list %d" % len(outputs)
        if command == "keepalive":
            return "ok keepalive %d" % self.server_.send_keep_alive()
        if command == "say" and len(rest) >= 2:
            if self.talker_ is None:
                return "error no talker"
            chat = line.strip().split(None, 2)[2]
            outputs = self.server_.relay.chat_from(
                rest[0], self.talker_.user_id, self.talker_.name, chat)
            self.server_.deliver(outputs)
            return "ok say %d" % len(outputs)
        channel = rest[0] if rest else self.default_channel_
        if command == "members":
            ids = [m.user_id for m in self.server_.relay.members(channel)]
            return " ".join(["members"] + ids)
        if command == "report":
            counts, _ = self.server_.relay.received(channel)
            return "report " + " ".join(
                "%s=%d" % (k, counts[k]) for k in ("lock", "unlock", "media",
                                                    "chat", "leave"))
        if command == "passwords" and rest:
            accepted, refused = self.server_.password_checks(rest[0])
            return "passwords accepted=%d refused=%d" % (accepted, refused)
        if command == "frames":
            counts, _ = self.server_.relay.received(channel)
            return "frames forwarded=%d dropped=%d" % (
                counts["audio-frames"], counts["dropped-frames"])
        if command == "lastchat":
            _, chat = self.server_.relay.received(channel)
            return ("lastchat " + chat).rstrip()
        if command == "holder":
            holder = self.server_.relay.holder(channel)
            return "holder %s" % (holder.user_id if holder else "-")
        return "error unknown command %r" % command

    async def run(self):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader()
        if not stdin_can_be_watched():
            log.info("no control channel: standard input is not a pipe")
            return
        try:
            await loop.connect_read_pipe(
                lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        except (ValueError, OSError) as err:
            log.info("no control channel on standard input: %s", err)
            return
        while True:
            line = await reader.readline()
            if not line:
                return                  # end of input: keep serving
            try:
                reply = self.answer(line.decode("utf-8", "replace"))
            except ValueError as err:
                reply = "error %s" % err
            if reply:
                print(reply, flush=True)


async def serve(args):
    ssl_context = None
    if args.tls_cert:
        ssl_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ssl_context.load_cert_chain(args.tls_cert, args.tls_key)
    server = RelayServer(args.channel, args.keepalive,
                         live_audio=not args.no_live_audio,
                         user_list_type=args.user_list_format,
                         passwords=args.passwords)
    port = await server.start(args.host, args.port, ssl_context)
    if args.print_port:
        print(port, flush=True)
    log.info("listening on %s:%d%s", args.host, port,
             " (TLS)" if ssl_context else "")
    talker = None
    if (args.talker or args.bursts or args.talker_channel
            or args.talker_audio or args.talker_video):
        talker = make_talker(server, args)
    loop = asyncio.get_running_loop()
    default_channel = (talker.channel if talker else
                       (args.channel[0] if args.channel else "channel1"))
    tasks = [loop.create_task(Control(server, talker, default_channel).run())]
    if args.bursts:
        tasks.append(loop.create_task(talker.run_schedule(args.bursts)))
    stopped = loop.create_task(server.wait_stopped())
    timeout = args.duration if args.duration > 0 else None
    await asyncio.wait([stopped], timeout=timeout)
    if talker is not None:
        talker.stop()
    await server.stop()
    for task in tasks:
        task.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.INFO,
                        stream=sys.stderr,
                        format="ptt_relay %(levelname)s %(name)s: %(message)s")
    try:
        asyncio.run(serve(args))
    except (OSError, ValueError) as err:
        log.error("%s", err)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

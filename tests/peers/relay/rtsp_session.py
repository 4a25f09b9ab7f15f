"""One client connection: RTSP requests, then interleaved frames.

The session reads, splits (rtsp.split), answers requests through a table of
handlers and hands relay messages (RTCP APP packets on odd channels) to the
server, which owns the floor state.  It owns its stream writer; the server
owns the session and closes it on stop.
"""

import asyncio
import logging
import secrets

from . import codec, rtsp
from .auth import ChannelPasswords

log = logging.getLogger("ptt_relay.rtsp")

PUBLIC = "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, GET_PARAMETER, TEARDOWN"
SESSION_TIMEOUT = 60
# Relay messages held for a client that has not had its PLAY answer yet.
MAX_HELD_MESSAGES = 256


class RtspSession:
    def __init__(self, server, reader, writer):
        self.server_ = server
        self.reader_ = reader
        self.writer_ = writer
        self.channel_ = None
        self.session_id_ = None
        self.interleaved_ = None      # (rtp channel, rtcp channel) of audio
        self.ssrc_ = secrets.randbits(32)
        self.playing_ = False
        self.play_answered_ = False
        self.held_ = []
        self.closed_ = False
        self.rtp_seq_ = 1
        self.rtp_ts_ = 0
        self.nonce_ = None            # of the last password challenge
        self.authorized_ = None       # the channel its password opened
        self.handlers_ = {
            "OPTIONS": self._options,
            "DESCRIBE": self._describe,
            "SETUP": self._setup,
            "PLAY": self._play,
            "PAUSE": self._pause,
            "GET_PARAMETER": self._get_parameter,
            "TEARDOWN": self._teardown,
        }

    @property
    def channel(self):
        """The channel named by the client's SETUP, None before it."""
        return self.channel_

    @property
    def playing(self):
        return self.playing_ and not self.closed_

    def peer(self):
        peer = self.writer_.get_extra_info("peername")
        return "%s:%s" % peer[:2] if peer else "?"

    # ------------------------------------------------------------ I/O

    async def run(self):
        buffer = bytearray()
        try:
            while not self.closed_:
                data = await self.reader_.read(65536)
                if not data:
                    break
                buffer += data
                for item in rtsp.split(buffer):
                    if isinstance(item, rtsp.Frame):
                        self._on_frame(item)
                    else:
                        self._on_request(item)
                    if self.closed_:
                        break
                await self.writer_.drain()
        except rtsp.RtspError as err:
            log.warning("%s: closing on bad input: %s", self.peer(), err)
        except (ConnectionError, OSError) as err:
            log.info("%s: connection lost: %s", self.peer(), err)
        finally:
            self.close()

    def write(self, data):
        if self.closed_ or self.writer_.is_closing():
            return
        self.writer_.write(data)

    def send_relay(self, data):
        """A relay message to this client, as an RTCP APP packet on the RTCP
        channel of its audio track.  Interleaved data goes out only after
        the first PLAY answer (a client may send its join between SETUP and
        PLAY, and drops frames that come before that answer): until then
        the messages are held, in order."""
        if not self.play_answered_:
            if len(self.held_) >= MAX_HELD_MESSAGES:
                log.warning("%s: too many relay messages before PLAY; "
                            "oldest dropped", self.peer())
                del self.held_[0]
            self.held_.append(data)
            return
        rtcp = self.interleaved_[1] if self.interleaved_ else 1
        self.server_.frames_sent += 1
        self.write(codec.interleaved(rtcp, codec.app_packet(data)))

    def send_live_audio(self, payload, samples):
        if not self.interleaved_:
            return
        packet = codec.rtp_packet(0, self.rtp_seq_, self.rtp_ts_, self.ssrc_,
                                  payload, marker=False)
        self.rtp_seq_ = (self.rtp_seq_ + 1) & 0xFFFF
        self.rtp_ts_ = (self.rtp_ts_ + samples) & 0xFFFFFFFF
        self.server_.frames_sent += 1
        self.write(codec.interleaved(self.interleaved_[0], packet))

    def close(self):
        if self.closed_:
            return
        self.closed_ = True
        self.server_.session_closed(self)
        try:
            self.writer_.close()
        except (ConnectionError, OSError):
            pass

    # ------------------------------------------------------ interleaved

    def _on_frame(self, frame):
        if frame.channel % 2 == 0:
            return                      # RTP from the client: not used
        try:
            payload = codec.parse_app_packet(frame.payload)
        except codec.CodecError as err:
            log.warning("%s: bad RTCP packet: %s", self.peer(), err)
            return
        if payload is None:
            return                      # receiver reports and the like
        if self.channel_ is None:
            log.warning("%s: relay message before SETUP; dropped", self.peer())
            return
        self.server_.relay_message(self, payload)

    # --------------------------------------------------------- requests

    def _on_request(self, request):
        cseq = request.header("cseq", None)
        if cseq is None:
            self.write(rtsp.response(400, "Bad Request", None))
            return
        handler = self.handlers_.get(request.method)
        if handler is None:
            self.write(rtsp.response(501, "Not Implemented", cseq))
            return
        if (request.method not in ("OPTIONS", "DESCRIBE", "SETUP")
                and not self._session_matches(request)):
            self.write(rtsp.response(454, "Session Not Found", cseq))
            return
        status, reason, headers, body = handler(request)
        self.write(rtsp.response(status, reason, cseq, headers, body))
        if request.method == "PLAY" and status == 200 and not self.play_answered_:
            self.play_answered_ = True
            held, self.held_ = self.held_, []
            for data in held:
                self.send_relay(data)

    def _session_matches(self, request):
        given = request.header("session").split(";")[0].strip()
        return self.session_id_ is not None and given in ("", self.session_id_)

    def _session_header(self):
        return ("Session", "%s;timeout=%d" % (self.session_id_,
                                              SESSION_TIMEOUT))

    def _options(self, request):
        return 200, "OK", [("Public", PUBLIC)], b""

    def _refused_password(self, request, channel):
        """None when the channel wants no password or the request carries
        the right one; otherwise the 401 answer with a fresh challenge."""
        passwords = self.server_.passwords
        if not passwords.protects(channel) or self.authorized_ == channel:
            return None
        authorization = request.header("authorization")
        if passwords.check(channel, self.nonce_, request.method,
                           authorization):
            self.authorized_ = channel
            self.server_.note_password(channel, True)
            return None
        if authorization:
            self.server_.note_password(channel, False)
            log.info("%s: wrong password for channel %s", self.peer(),
                     channel)
        self.nonce_ = ChannelPasswords.new_nonce()
        return (401, "Unauthorized",
                [ChannelPasswords.challenge(self.nonce_)], b"")

    def _describe(self, request):
        self.server_.note_url(request.url)
        channel = rtsp.channel_of(request.url)
        if not channel or not self.server_.relay.has_channel(channel):
            return 404, "Not Found", [], b""
        refused = self._refused_password(request, channel)
        if refused:
            return refused
        base = request.url if request.url.endswith("/") else request.url + "/"
        body = rtsp.live_sdp(channel).encode("utf-8")
        return 200, "OK", [("Content-Base", base),
                           ("Content-Type", "application/sdp")], body

    def _setup(self, request):
        channel = rtsp.channel_of(request.url)
        if not channel or not self.server_.relay.has_channel(channel):
            return 404, "Not Found", [], b""
        refused = self._refused_password(request, channel)
        if refused:
            return refused
        pair = rtsp.transport_interleaved(request.header("transport"))
        if pair is None:
            return 461, "Unsupported transport", [], b""
        if self.channel_ not in (None, channel):
            return 455, "Method Not Valid in This State", [], b""
        if self.channel_ is None and not self.server_.attach(self, channel):
            return 404, "Not Found", [], b""
        self.channel_ = channel
        self.interleaved_ = pair
        if self.session_id_ is None:
            self.session_id_ = "%016X" % secrets.randbits(64)
        transport = ("RTP/AVP/TCP;unicast;interleaved=%d-%d;ssrc=%08X"
                     % (pair[0], pair[1], self.ssrc_))
        return 200, "OK", [("Transport", transport),
                           self._session_header()], b""

    def _play(self, request):
        if self.interleaved_ is None:
            return 455, "Method Not Valid in This State", [], b""
        self.playing_ = True
        rtp_info = "url=%s;seq=%d;rtptime=%d" % (request.url, self.rtp_seq_,
                                                 self.rtp_ts_)
        return 200, "OK", [self._session_header(), ("Range", "npt=0.000-"),
                           ("RTP-Info", rtp_info)], b""

    def _pause(self, request):
        self.playing_ = False
        return 200, "OK", [self._session_header()], b""

    def _get_parameter(self, request):
        return 200, "OK", [self._session_header()], b""

    def _teardown(self, request):
        self.playing_ = False
        headers = [self._session_header()]
        asyncio.get_running_loop().call_soon(self.close)
        return 200, "OK", headers, b""

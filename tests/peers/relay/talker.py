"""The scripted remote talker: a member without a connection that takes the
floor on a schedule (or on command) and sends relay media, so that a client
hears traffic.

Audio goes out as relay message 38: three 20 ms Speex frames per message
(ptime 60) with the 8000 Hz time stamp of the first frame, 160 ticks per
frame.  Video, when a frame file is given, goes out as 113 (the size and
the talker's session description) at the start of each burst and then as
39 fragments, ten frames a second on a 90000 Hz clock.
"""

import asyncio
import logging

from . import codec

log = logging.getLogger("ptt_relay.talker")

FRAME_SAMPLES = 160
FRAMES_PER_MESSAGE = 3
MESSAGE_PERIOD = 0.060
VIDEO_PERIOD = 0.100
VIDEO_TICKS = 9000


def speex_sdp(rate=8000):
    # The channel count is written out: a receiver reads a missing one as 0.
    return ("m=audio 8008 RTP/AVP 97\r\n"
            "a=rtpmap:97 speex/%d/1\r\n"
            "a=fmtp:97 mode=3\r\n"
            "a=ptime:60\r\n" % rate)


def jpeg_sdp(width, height):
    return ("m=video 0 RTP/AVP 26\r\n"
            "a=rtpmap:26 JPEG/90000\r\n"
            "a=fmtp:26 framesize:%d-%d\r\n"
            "a=rotated:0\r\n" % (width, height))


def synthetic_frames(count=50):
    """Narrowband Speex-shaped frames (mode 3, 20 bytes): decodable bits,
    not speech.  Tests that need real audio pass a frame file."""
    return [bytes([0x18]) + bytes((i * 37 + k * 11) & 0xFF for k in range(19))
            for i in range(count)]


def read_frame_file(path):
    """Frames stored as a 16-bit big-endian length and the frame bytes."""
    with open(path, "rb") as f:
        data = f.read()
    frames, pos = [], 0
    while pos < len(data):
        if pos + 2 > len(data):
            raise ValueError("%s: truncated frame length at %d" % (path, pos))
        size = int.from_bytes(data[pos:pos + 2], "big")
        pos += 2
        if size == 0 or pos + size > len(data):
            raise ValueError("%s: bad frame of %d bytes at %d" % (path, size,
                                                                 pos))
        frames.append(data[pos:pos + size])
        pos += size
    if not frames:
        raise ValueError("%s: no frame" % path)
    return frames


def parse_schedule(text):
    """'START:LENGTH[,START:LENGTH...]' in seconds from the server's start."""
    bursts = []
    for item in filter(None, (p.strip() for p in text.split(","))):
        start, sep, length = item.partition(":")
        if not sep:
            raise ValueError("schedule item %r is not START:LENGTH" % item)
        start, length = float(start), float(length)
        if start < 0 or length <= 0:
            raise ValueError("schedule item %r out of range" % item)
        bursts.append((start, length))
    return sorted(bursts)


class TalkerSession:
    """Stands where a connection would: what the relay sends it is dropped."""

    playing = False

    def peer(self):
        return "talker"

    def send_relay(self, data):
        pass


class ScriptedTalker:
    def __init__(self, server, channel, user_id, name, audio_frames=None,
                 video_frame=None, video_size=(320, 240), sdp=None,
                 location=""):
        self.server_ = server
        self.channel_ = channel
        self.session_ = TalkerSession()
        self.user_id_ = user_id
        self.name_ = name
        self.frames_ = audio_frames or synthetic_frames()
        self.video_frame_ = video_frame
        self.video_size_ = video_size
        if sdp is None:
            sdp = (jpeg_sdp(*video_size) if video_frame else "") + speex_sdp()
        self.sdp_ = sdp
        self.location_ = location
        self.audio_ts_ = 0
        self.video_ts_ = 0
        self.frame_index_ = 0
        self.bursts_ = 0
        self.task_ = None

    @property
    def session(self):
        return self.session_

    @property
    def channel(self):
        return self.channel_

    @property
    def user_id(self):
        return self.user_id_

    @property
    def name(self):
        return self.name_

    def join(self):
        relay = self.server_.relay
        if not relay.attach(self.session_, self.channel_):
            raise ValueError("talker channel %r does not exist" % self.channel_)
        self.server_.deliver(relay.join(self.session_, self.user_id_,
                                        self.name_))

    def _member(self):
        return self.server_.relay.member_of(self.session_)

    def _holds_floor(self):
        member = self._member()
        return member is not None and member.channel.holder is member

    def start_burst(self, seconds):
        """Takes the floor now when it is free; False when it is not."""
        member = self._member()
        if member is None or member.channel.holder is not None:
            return False
        if self.task_ is not None and not self.task_.done():
            return False
        self.server_.deliver(self.server_.relay.grant(
            member.channel, member, self.sdp_, location=self.location_))
        self.task_ = asyncio.get_running_loop().create_task(
            self._talk(seconds))
        return True

    async def _talk(self, seconds):
        loop = asyncio.get_running_loop()
        start = loop.time()
        next_audio, next_video = start, start
        self.bursts_ += 1
        if self.video_frame_:
            width, height = self.video_size_
            self._send(codec.video_info(0, width, height, self.video_ts_,
                                        self.sdp_))
        try:
            while self._holds_floor() and loop.time() - start < seconds:
                now = loop.time()
                if now >= next_audio:
                    self._send_audio()
                    next_audio += MESSAGE_PERIOD
                if self.video_frame_ and now >= next_video:
                    self._send_video()
                    next_video += VIDEO_PERIOD
                wake = min(next_audio, next_video if self.video_frame_
                           else next_audio)
                await asyncio.sleep(max(0.0, wake - loop.time()))
        finally:
            if self._holds_floor():
                member = self._member()
                self.server_.deliver(self.server_.relay.release(member.channel))

    def _send(self, data):
        self.server_.deliver(self.server_.relay.handle(self.session_, data))

    def _send_audio(self):
        frames = []
        for _ in range(FRAMES_PER_MESSAGE):
            frames.append(self.frames_[self.frame_index_ % len(self.frames_)])
            self.frame_index_ += 1
        self._send(codec.media_38(self.audio_ts_, frames))
        self.audio_ts_ = (self.audio_ts_ + FRAME_SAMPLES * len(frames)) \
            & 0xFFFFFFFF

    def _send_video(self):
        for data in codec.media_39_fragments(self.video_ts_, self.video_frame_):
            self._send(data)
        self.video_ts_ = (self.video_ts_ + VIDEO_TICKS) & 0xFFFFFFFF

    async def run_schedule(self, bursts):
        loop = asyncio.get_running_loop()
        origin = loop.time()
        for start, length in bursts:
            await asyncio.sleep(max(0.0, origin + start - loop.time()))
            if not self.start_burst(length):
                log.info("talker: floor busy at %.1f s, burst skipped", start)

    def stop(self):
        if self.task_ is not None:
            self.task_.cancel()

"""Relay messages and their carriage, as pure functions over bytes.

A relay message is a type byte, a flag byte, a 16-bit big-endian body length
and at most 4096 body bytes.  Texts are UTF-8 ending in a zero byte; numbers
are 32-bit big-endian except the few fields that travel little-endian (the
value of 18/19/66 after the fifth text, the number of 98 and 104, the join
number of 99/100, the marker of 34).

Every reader checks a length before it reads; malformed input raises
CodecError and never reads past the buffer.
"""

import struct

MAX_BODY = 4096
HEADER_SIZE = 4

# Message types used by the stand-in (names as the client knows them).
KEEP_ALIVE_REQUEST = 1
KEEP_ALIVE = 2
CHANNEL_LOCK = 17
CHANNEL_LOCKED = 18
CHANNEL_LOCKED_OTHER = 19
CHANNEL_UNLOCK = 22
CHANNEL_UNLOCKED = 23
CHANNEL_EMERGENCY_LOCK = 24
MESSAGE_TO_ALL = 33
MESSAGE = 34
MEDIA_36 = 36
MEDIA_37 = 37
MEDIA_38 = 38
MEDIA_39 = 39
READY_Q = 49
CUT = 53
CHANNEL_LOCK_INFO_REQUEST = 65
CHANNEL_LOCK_INFO = 66
JOIN = 97
LEAVE = 98
JOINED = 99
LEAVED = 100
DUPLICATED_LOGIN = 102
JOIN2 = 103
LEAVE2 = 104
VIDEO_INFO = 113
QUALITY = 117
CREATE_GROUP = 129
CREATE_GROUP_RESPONSE = 130
INVITE_GROUP = 131
INVITE_GROUP_RESPONSE = 132
INVITED_GROUP = 133
RESPONSE_TO_INVITED = 134
ACK_GROUP = 135
BYE_GROUP = 136
BYE_GROUP_RESPONSE = 137
NOTIFY_GROUP = 142
LOCK_GROUP = 145
LOCKED_GROUP = 146
UNLOCK_GROUP = 148
UNLOCKED_GROUP = 149
GROUP_LOCK_INFO = 150
USER_LIST_COUNT = 161
CLIENT_INFO = 192
FUNCTION_CALL = 194
USER_LIST_REQUEST = 196
USER_LIST = 225
USER_LIST_LEGACY = 224
USER_LIST_FORMATS = (USER_LIST, USER_LIST_COUNT, USER_LIST_LEGACY)

MEDIA_TYPES = frozenset({MEDIA_36, MEDIA_37, MEDIA_38, MEDIA_39, VIDEO_INFO})
CUSTOM_FIRST, CUSTOM_LAST = 160, 239


class CodecError(ValueError):
    """Bytes that do not hold what the reader expected."""


# ---------------------------------------------------------------- fields

def text(value):
    """T: UTF-8 text followed by its zero byte."""
    if isinstance(value, str):
        value = value.encode("utf-8")
    if b"\0" in value:
        raise CodecError("text holds a zero byte")
    return bytes(value) + b"\0"


def b32(value):
    return struct.pack(">I", value & 0xFFFFFFFF)


def l32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def b16(value):
    return struct.pack(">H", value & 0xFFFF)


def message(msg_type, body=b"", flag=0):
    """Header plus body; a body over 4096 bytes is refused."""
    if not 0 <= msg_type <= 255 or not 0 <= flag <= 255:
        raise CodecError("type or flag out of range")
    if len(body) > MAX_BODY:
        raise CodecError("body of %d bytes exceeds %d" % (len(body), MAX_BODY))
    return bytes((msg_type, flag)) + b16(len(body)) + bytes(body)


class Message:
    """One parsed relay message: type, flag and body."""

    __slots__ = ("type", "flag", "body")

    def __init__(self, msg_type, flag, body):
        self.type = msg_type
        self.flag = flag
        self.body = body

    def to_bytes(self):
        return message(self.type, self.body, self.flag)

    def reader(self):
        return BodyReader(self.body)

    def __repr__(self):
        return "Message(%d, flag=%d, %d bytes)" % (self.type, self.flag,
                                                  len(self.body))


def parse_message(data):
    """Parses exactly one relay message; trailing bytes are refused."""
    data = bytes(data)
    if len(data) < HEADER_SIZE:
        raise CodecError("message shorter than its header")
    length = struct.unpack_from(">H", data, 2)[0]
    if length > MAX_BODY:
        raise CodecError("body length %d exceeds %d" % (length, MAX_BODY))
    if len(data) != HEADER_SIZE + length:
        raise CodecError("body length %d but %d bytes follow the header"
                         % (length, len(data) - HEADER_SIZE))
    return Message(data[0], data[1], data[HEADER_SIZE:])


class BodyReader:
    """Reads fields in order, checking each length against the body."""

    def __init__(self, body):
        self.body_ = bytes(body)
        self.pos_ = 0

    def remaining(self):
        return len(self.body_) - self.pos_

    def text(self):
        end = self.body_.find(b"\0", self.pos_)
        if end < 0:
            raise CodecError("text without its zero byte at %d" % self.pos_)
        raw = self.body_[self.pos_:end]
        self.pos_ = end + 1
        return raw.decode("utf-8", errors="replace")

    def optional_text(self, default=""):
        return self.text() if self.remaining() > 0 else default

    def _fixed(self, size):
        if self.remaining() < size:
            raise CodecError("%d bytes wanted at %d, %d left"
                             % (size, self.pos_, self.remaining()))
        raw = self.body_[self.pos_:self.pos_ + size]
        self.pos_ += size
        return raw

    def b32(self):
        return struct.unpack(">I", self._fixed(4))[0]

    def l32(self):
        return struct.unpack("<I", self._fixed(4))[0]

    def b16(self):
        return struct.unpack(">H", self._fixed(2))[0]

    def optional_b32(self, default=0):
        return self.b32() if self.remaining() >= 4 else default

    def raw(self):
        rest = self.body_[self.pos_:]
        self.pos_ = len(self.body_)
        return rest


# ------------------------------------------- what the clients send (C to S)

def parse_lock_request(msg):
    """17 and 24: id, name, SDP, a3, a4, B32, B32 (the numbers optional)."""
    r = msg.reader()
    fields = {"id": r.text(), "name": r.text(), "sdp": r.text()}
    fields["a3"] = r.optional_text()
    fields["a4"] = r.optional_text()
    return fields


def parse_identity(msg):
    """Messages that begin with the sender's id and name (2, 22, 97, 98, ...)."""
    r = msg.reader()
    return {"id": r.text(), "name": r.optional_text()}


def parse_message_to_all(msg):
    """33: id, name, a zero B32, the chat text."""
    r = msg.reader()
    return r.text(), r.text(), r.b32(), r.text()


def parse_create_group(msg):
    r = msg.reader()
    return {"id": r.text(), "name": r.text()}


def parse_invite_group(msg):
    r = msg.reader()
    return {"invitee": r.text(), "id": r.text(), "name": r.text(),
            "group": r.b32()}


def parse_response_to_invited(msg):
    r = msg.reader()
    return {"inviter": r.text(), "text1": r.text(), "id": r.text(),
            "group": r.b32(), "code": r.b32(), "reason": r.text()}


def parse_ack_group(msg):
    r = msg.reader()
    return {"text1": r.text(), "text2": r.text(), "text3": r.text(),
            "group": r.b32(), "text5": r.text()}


def parse_group_request(msg):
    """136, 148, 150: id, name, B32 group number."""
    r = msg.reader()
    return {"id": r.text(), "name": r.text(), "group": r.b32()}


def parse_lock_group(msg):
    r = msg.reader()
    fields = {"id": r.text(), "name": r.text(), "sdp": r.text(),
              "a3": r.text(), "a4": r.text()}
    fields["group"] = r.b32()
    return fields


def parse_user_list_request(msg):
    return {"id": msg.reader().text()}


def parse_client_info(msg):
    """192: id, name, platform text, one blank."""
    r = msg.reader()
    return {"id": r.text(), "name": r.text(), "platform": r.optional_text()}


# --------------------------------------------- what the server sends (S to C)

def message_to_all(user_id, name, chat):
    """33 as a member sends it and the others receive it unchanged."""
    return message(MESSAGE_TO_ALL, text(user_id) + text(name) + b32(0)
                   + text(chat))


def keep_alive_request(user_id, name):
    return message(KEEP_ALIVE_REQUEST, text(user_id) + text(name))


def _lock_body(holder_id, name, sdp, location, time_text, value):
    return (text(holder_id) + text(name) + text(sdp) + text(location)
            + text(time_text) + l32(value))


def channel_locked(holder_id, name, sdp, location="", time_text="", value=0):
    return message(CHANNEL_LOCKED,
                   _lock_body(holder_id, name, sdp, location, time_text, value))


def channel_locked_other(holder_id, name, sdp, location="", time_text="",
                         value=0):
    return message(CHANNEL_LOCKED_OTHER,
                   _lock_body(holder_id, name, sdp, location, time_text, value))


def channel_lock_info(holder_id, name, sdp, location="", time_text="",
                      value=0):
    return message(CHANNEL_LOCK_INFO,
                   _lock_body(holder_id, name, sdp, location, time_text, value))


def channel_unlocked(holder_id, name):
    return message(CHANNEL_UNLOCKED, text(holder_id) + text(name))


def joined(user_id, name, member_count, join_number):
    return message(JOINED, text(user_id) + text(name) + b32(member_count)
                   + l32(join_number))


def leaved(user_id, name, member_count, number):
    return message(LEAVED, text(user_id) + text(name) + b32(member_count)
                   + l32(number))


def duplicated_login(user_id, name):
    return message(DUPLICATED_LOGIN, text(user_id) + text(name))


def create_group_response(user_id, name, group, code, reason):
    return message(CREATE_GROUP_RESPONSE, text(user_id) + text(name)
                   + b32(group) + b32(code) + text(reason))


def invite_group_response(inviter, invitee, group, code, reason):
    return message(INVITE_GROUP_RESPONSE, text(inviter) + text(invitee)
                   + b32(group) + b32(code) + text(reason))


def invited_group(invitee, inviter, inviter_name, group):
    return message(INVITED_GROUP, text(invitee) + text(inviter)
                   + text(inviter_name) + b32(group))


def bye_group_response(user_id, name, group):
    return message(BYE_GROUP_RESPONSE, text(user_id) + text(name) + b32(group))


def notify_group(user_id, group, kind, name):
    return message(NOTIFY_GROUP, text(user_id) + b32(group) + b32(kind)
                   + text(name))


def locked_group(group_text, holder_id, name, sdp, location="", time_text="",
                 value=0):
    return message(LOCKED_GROUP, text(group_text) + text(holder_id) + text(name)
                   + text(sdp) + text(location) + text(time_text) + b32(value))


def unlocked_group(group_text, holder_id, name, group):
    return message(UNLOCKED_GROUP, text(group_text) + text(holder_id)
                   + text(name) + b32(group))


def group_lock_info(group_text, holder_id, name, sdp, group):
    return message(GROUP_LOCK_INFO, text(group_text) + text(holder_id)
                   + text(name) + text(sdp) + text("") + text("") + b32(group)
                   + b32(0))


def user_list_chunks(members, header="", msg_type=USER_LIST):
    """Member list as chunks (225 or 161): header, total, count, offset,
    then per member its id, name and status; each chunk fits 4096 bytes."""
    records = [text(m[0]) + text(m[1]) + b32(m[2]) for m in members]
    head_size = len(text(header)) + 12
    chunks, offset = [], 0
    while True:
        size, count = head_size, 0
        while (offset + count < len(records)
               and size + len(records[offset + count]) <= MAX_BODY):
            size += len(records[offset + count])
            count += 1
        if count == 0 and offset < len(records):
            raise CodecError("member record does not fit one message")
        body = (text(header) + b32(len(records)) + b32(count) + b32(offset)
                + b"".join(records[offset:offset + count]))
        chunks.append(message(msg_type, body))
        offset += count
        if offset >= len(records):
            return chunks


def user_list_legacy(members, header="", fields=3):
    """Legacy member list (224): header, two unused values, the field count,
    then per member its id, name and status as texts; members that do not
    fit one message are left out."""
    body = text(header) + b32(0) + b32(0) + b32(fields)
    for user_id, name, status in members:
        record = text(user_id) + text(name) + text(str(status))
        if len(body) + len(record) > MAX_BODY:
            break
        body += record
    return message(USER_LIST_LEGACY, body)


def user_list_messages(members, header, msg_type):
    """The member list in one of the three formats, as messages."""
    if msg_type == USER_LIST_LEGACY:
        return [user_list_legacy(members, header)]
    return user_list_chunks(members, header, msg_type)


# ------------------------------------------------------------ relay media

def media_38(timestamp, frames):
    """Audio frames: B32 time stamp, B16 length per frame, B16 0, frames."""
    if any(len(f) == 0 or len(f) > 0xFFFF for f in frames):
        raise CodecError("frame length out of range")
    lengths = b"".join(b16(len(f)) for f in frames) + b16(0)
    return message(MEDIA_38, b32(timestamp) + lengths + b"".join(frames))


def audio_frame_count(msg):
    """Audio frames in a relay media message: one in a 37, as many as the
    lengths list of a 38; 0 for the others (video, group audio)."""
    if msg.type == MEDIA_37:
        return 1
    if msg.type != MEDIA_38:
        return 0
    r = msg.reader()
    r.b32()
    count = 0
    while r.b16() != 0:
        count += 1
    return count


def media_39_fragments(timestamp, frame, fragment_size=1400):
    """One video frame cut into 39 messages; the last one carries flag 1."""
    if fragment_size <= 0 or fragment_size > MAX_BODY - 4:
        raise CodecError("fragment size out of range")
    pieces = [frame[i:i + fragment_size]
              for i in range(0, len(frame), fragment_size)] or [b""]
    return [message(MEDIA_39, b32(timestamp) + piece,
                    1 if i == len(pieces) - 1 else 0)
            for i, piece in enumerate(pieces)]


def video_info(rotation, width, height, timestamp, sdp):
    return message(VIDEO_INFO, b"0" + b32(rotation) + b32(width) + b32(height)
                   + b32(timestamp) + text(sdp))


# ----------------------------------------------- RTCP application packets

RTCP_APP = 204
APP_HEADER_SIZE = 12


def app_packet(payload):
    """The carriage the clients expect: 0x80 0xCC, then ten zero bytes
    (length field, SSRC and name left 0), then the relay message."""
    return bytes((0x80, 0xCC)) + bytes(10) + bytes(payload)


def parse_app_packet(packet):
    """The relay message inside an RTCP APP packet, or None for another
    RTCP packet type.  The length field and name are not relied on (the
    clients leave them 0); a set padding bit strips the padding."""
    packet = bytes(packet)
    if len(packet) < 2 or packet[1] != RTCP_APP:
        return None
    if len(packet) < APP_HEADER_SIZE or packet[0] >> 6 != 2:
        raise CodecError("malformed RTCP APP packet")
    end = len(packet)
    if packet[0] & 0x20:
        pad = packet[-1]
        if pad == 0 or pad > end - APP_HEADER_SIZE:
            raise CodecError("RTCP padding of %d bytes does not fit" % pad)
        end -= pad
    return packet[APP_HEADER_SIZE:end]


def interleaved(channel, payload):
    """'$', channel, 16-bit big-endian length, payload."""
    if len(payload) > 0xFFFF:
        raise CodecError("interleaved frame too long")
    return b"$" + bytes((channel & 0xFF,)) + b16(len(payload)) + bytes(payload)


def rtp_packet(payload_type, seq, timestamp, ssrc, payload, marker=False):
    return (bytes((0x80, (0x80 if marker else 0) | (payload_type & 0x7F)))
            + b16(seq) + b32(timestamp) + b32(ssrc) + bytes(payload))

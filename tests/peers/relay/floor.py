"""Channels, members and the floor: the relay server's side of the signalling.

Pure state machine: every operation takes the sending session (an opaque
object the I/O layer owns) and returns the messages to send as a list of
(session, bytes).  Nothing here touches a socket or a clock; the time text of
a grant comes from an injected function.

Choices where the client leaves the server's behaviour open (see the module
docstring of ptt_relay.py for the full list):
- a lock (17) on a free floor is granted with 18 to every member; on a floor
  held by another member it is refused with 19 (naming the holder) to the
  requester only; a lock by the holder is granted again to the holder only;
- an emergency lock (24) takes the floor: a previous holder's floor is
  released with 23 to every member, then the requester gets 66 naming
  itself and every other member 18 naming the requester;
- an unlock (22) by the holder releases the floor with 23 to every member;
  an unlock by anyone else is answered with 23 naming the sender to the
  sender only (it matches no lock record there, so it changes nothing);
- a holder query (65) is answered with 66 naming the holder, and not at all
  while the floor is free (an empty 66 would make the client take an empty
  holder);
- relay media (36 to 39, 113) is forwarded only from the floor holder;
- chat (33, 34), quality (117) and custom messages are relayed unchanged to
  every other member; 192 and 194 get no answer; 196 gets the member list
  as 225 chunks (or 161 chunks, or one legacy 224 list, as configured);
- a second join with the same user id in a channel sends 102 to the older
  session, which leaves the channel without a 100.
"""

import logging

from . import codec
from .groups import GroupCalls

log = logging.getLogger("ptt_relay.floor")

MEMBER_STATUS_ONLINE = 1


class Member:
    __slots__ = ("session", "user_id", "name", "channel")

    def __init__(self, session, user_id, name, channel):
        self.session = session
        self.user_id = user_id
        self.name = name
        self.channel = channel


class Channel:
    def __init__(self, name):
        self.name = name
        self.members = {}          # session -> Member, in join order
        self.join_number = 0
        self.holder = None         # Member holding the floor
        self.holder_sdp = ""
        self.holder_time = ""
        self.emergency = False

    def by_user_id(self, user_id):
        for member in self.members.values():
            if member.user_id == user_id:
                return member
        return None


class Relay:
    """All channels of one stand-in; sessions are attached by the RTSP layer."""

    def __init__(self, channel_names=(), time_text=None,
                 user_list_type=codec.USER_LIST):
        # Named channels are the only ones; without names any channel a
        # client asks for comes into being.
        self.channels_ = {n: Channel(n) for n in channel_names}
        self.on_demand_ = not channel_names
        self.sessions_ = {}        # session -> channel name
        self.time_text_ = time_text or (lambda: "")
        # The format of the member list a 196 request is answered with.
        self.user_list_type = user_list_type
        # While set, lock and emergency lock requests get no answer (a
        # server that has stopped answering).
        self.ignore_locks = False
        self.groups_ = GroupCalls(self.time_text_)
        # What members sent, per channel, for the "report" control line:
        # channel -> {"lock": n, "unlock": n, "media": n, "chat": n,
        # "leave": n}, and
        # the text of the last chat message to all.
        self.received_ = {}
        self.last_chat_ = {}
        self.handlers_ = {
            codec.CHANNEL_LOCK: self._on_lock,
            codec.CHANNEL_EMERGENCY_LOCK: self._on_emergency_lock,
            codec.CHANNEL_UNLOCK: self._on_unlock,
            codec.CHANNEL_LOCK_INFO_REQUEST: self._on_lock_info_request,
            codec.JOIN: self._on_join,
            codec.JOIN2: self._on_join,
            codec.LEAVE: self._on_leave,
            codec.LEAVE2: self._on_leave,
            codec.KEEP_ALIVE: self._on_keep_alive,
            codec.MESSAGE_TO_ALL: self._relay_to_others,
            codec.MESSAGE: self._relay_to_others,
            codec.QUALITY: self._relay_to_others,
            codec.USER_LIST_REQUEST: self._on_user_list_request,
            codec.CLIENT_INFO: self._ignore,
            codec.FUNCTION_CALL: self._ignore,
        }

    # ------------------------------------------------------------ channels

    def has_channel(self, name):
        return name in self.channels_ or self.on_demand_

    def channel(self, name):
        if name not in self.channels_:
            if not self.on_demand_:
                return None
            self.channels_[name] = Channel(name)
        return self.channels_[name]

    def attach(self, session, channel_name):
        """Binds a connection to a channel (from its RTSP URL)."""
        if self.channel(channel_name) is None:
            return False
        self.sessions_[session] = channel_name
        return True

    def member_of(self, session):
        name = self.sessions_.get(session)
        channel = self.channels_.get(name) if name is not None else None
        return channel.members.get(session) if channel else None

    def members(self, channel_name):
        channel = self.channels_.get(channel_name)
        return list(channel.members.values()) if channel else []

    def holder(self, channel_name):
        channel = self.channels_.get(channel_name)
        return channel.holder if channel else None

    # ------------------------------------------------------------ dispatch

    def handle(self, session, data):
        """One relay message from a session; returns [(session, bytes)]."""
        try:
            msg = codec.parse_message(data)
            return self._dispatch(session, msg)
        except codec.CodecError as err:
            log.warning("dropped a malformed relay message: %s", err)
            return []

    def _dispatch(self, session, msg):
        if session not in self.sessions_:
            log.warning("relay message %d before SETUP; dropped", msg.type)
            return []
        self._count(self.sessions_[session], msg)
        if msg.type in codec.MEDIA_TYPES:
            return self._on_media(session, msg)
        handler = self.handlers_.get(msg.type)
        if handler is None and self.groups_.handles(msg.type):
            member = self._joined(session, msg)
            if msg.type == codec.LOCK_GROUP and self.ignore_locks:
                return []
            return self.groups_.handle(member, msg) if member else []
        if handler is None and codec.CUSTOM_FIRST <= msg.type <= codec.CUSTOM_LAST:
            handler = self._relay_to_others
        if handler is None:
            log.info("relay message %d ignored", msg.type)
            return []
        return handler(session, msg)

    COUNTED = {codec.CHANNEL_LOCK: "lock", codec.CHANNEL_EMERGENCY_LOCK: "lock",
               codec.CHANNEL_UNLOCK: "unlock", codec.MESSAGE_TO_ALL: "chat",
               codec.MESSAGE: "chat", codec.LEAVE: "leave",
               codec.LEAVE2: "leave"}

    def _count(self, channel_name, msg):
        kind = ("media" if msg.type in codec.MEDIA_TYPES
                else self.COUNTED.get(msg.type))
        if kind is None:
            return
        counts = self.received_.setdefault(channel_name, self._no_counts())
        counts[kind] += 1
        if msg.type == codec.MESSAGE_TO_ALL:
            try:
                _, _, _, chat = codec.parse_message_to_all(msg)
                self.last_chat_[channel_name] = chat
            except codec.CodecError:
                pass

    @staticmethod
    def _no_counts():
        return {"lock": 0, "unlock": 0, "media": 0, "chat": 0, "leave": 0,
                "audio-frames": 0, "dropped-frames": 0}

    def _count_frames(self, channel_name, msg, forwarded):
        try:
            frames = codec.audio_frame_count(msg)
        except codec.CodecError:
            return
        counts = self.received_.setdefault(channel_name, self._no_counts())
        counts["audio-frames" if forwarded else "dropped-frames"] += frames

    def received(self, channel_name):
        """Counts of what members sent on a channel (lock, unlock, media,
        chat) and the last chat text to all ("" when none)."""
        counts = dict(self.received_.get(channel_name, self._no_counts()))
        return counts, self.last_chat_.get(channel_name, "")

    def chat_from(self, channel_name, user_id, name, text):
        """A chat message to all (33) from a member without connection
        (the scripted talker) to every member of the channel."""
        channel = self.channels_.get(channel_name)
        if channel is None:
            return []
        data = codec.message_to_all(user_id, name, text)
        return [(m.session, data) for m in channel.members.values()
                if m.user_id != user_id]

    def _joined(self, session, msg):
        member = self.member_of(session)
        if member is None:
            log.warning("relay message %d from a session that has not "
                        "joined; dropped", msg.type)
        return member

    @staticmethod
    def _to_all(channel, data, except_member=None):
        return [(m.session, data) for m in channel.members.values()
                if m is not except_member]

    def _ignore(self, session, msg):
        return []

    # ------------------------------------------------------ join and leave

    def join(self, session, user_id, name):
        """A member joins the session's channel (also used by the talker)."""
        channel = self.channels_[self.sessions_[session]]
        out = []
        old = channel.members.get(session)
        if old is not None:
            if old.user_id == user_id:
                old.name = name
                return self._joined_answer(channel, old)
            out += self._remove(channel, old, announce=True)
        twin = channel.by_user_id(user_id)
        if twin is not None:
            out.append((twin.session, codec.duplicated_login(twin.user_id,
                                                             twin.name)))
            out += self._remove(channel, twin, announce=False)
        member = Member(session, user_id, name, channel)
        channel.members[session] = member
        return out + self._joined_answer(channel, member)

    def _joined_answer(self, channel, member):
        channel.join_number += 1
        data = codec.joined(member.user_id, member.name, len(channel.members),
                            channel.join_number)
        return self._to_all(channel, data)

    def _on_join(self, session, msg):
        ident = codec.parse_identity(msg)
        return self.join(session, ident["id"], ident["name"])

    def _on_leave(self, session, msg):
        member = self._joined(session, msg)
        if member is None:
            return []
        channel = member.channel
        out = self._remove(channel, member, announce=False)
        data = codec.leaved(member.user_id, member.name, len(channel.members),
                            channel.join_number)
        return out + [(member.session, data)] + self._to_all(channel, data)

    def disconnect(self, session):
        """The connection is gone: leave as if the member had left."""
        member = self.member_of(session)
        self.sessions_.pop(session, None)
        if member is None:
            return []
        out = self._remove(member.channel, member, announce=True)
        return [(s, data) for s, data in out if s is not session]

    def duplicate(self, user_id, channel_name=None):
        """Sends the duplicated-login notice to a member, which then leaves."""
        out = []
        for channel in list(self.channels_.values()):
            if channel_name is not None and channel.name != channel_name:
                continue
            member = channel.by_user_id(user_id)
            if member is not None:
                out.append((member.session,
                            codec.duplicated_login(member.user_id, member.name)))
                out += self._remove(channel, member, announce=False)
        return out

    def _remove(self, channel, member, announce):
        out = []
        if channel.holder is member:
            out += self.release(channel)
        out += self.groups_.remove(member)
        channel.members.pop(member.session, None)
        if announce:
            out += self._to_all(channel, codec.leaved(
                member.user_id, member.name, len(channel.members),
                channel.join_number))
        return out

    # ---------------------------------------------------------- the floor

    def grant(self, channel, member, sdp, emergency=False, location=""):
        """Gives the floor to a member and tells every member; location is
        the position text the grant carries ("latitude|longitude")."""
        out = []
        if channel.holder is not None and channel.holder is not member:
            out += self.release(channel)
        channel.holder, channel.holder_sdp = member, sdp
        channel.holder_time = self.time_text_()
        channel.emergency = emergency
        grant = codec.channel_locked(member.user_id, member.name, sdp,
                                     location, channel.holder_time)
        if not emergency:
            return out + self._to_all(channel, grant)
        own = codec.channel_lock_info(member.user_id, member.name, sdp,
                                      location, channel.holder_time)
        return (out + [(member.session, own)]
                + self._to_all(channel, grant, except_member=member))

    def release(self, channel):
        holder = channel.holder
        if holder is None:
            return []
        channel.holder, channel.holder_sdp, channel.emergency = None, "", False
        return self._to_all(channel, codec.channel_unlocked(holder.user_id,
                                                            holder.name))

    def _on_lock(self, session, msg):
        member = self._joined(session, msg)
        if member is None or self.ignore_locks:
            return []
        request = codec.parse_lock_request(msg)
        channel = member.channel
        holder = channel.holder
        if holder is None:
            return self.grant(channel, member, request["sdp"])
        if holder is member:
            channel.holder_sdp = request["sdp"] or channel.holder_sdp
            return [(session, codec.channel_locked(
                member.user_id, member.name, channel.holder_sdp, "",
                channel.holder_time))]
        return [(session, codec.channel_locked_other(
            holder.user_id, holder.name, channel.holder_sdp, "",
            channel.holder_time))]

    def _on_emergency_lock(self, session, msg):
        member = self._joined(session, msg)
        if member is None or self.ignore_locks:
            return []
        request = codec.parse_lock_request(msg)
        return self.grant(member.channel, member, request["sdp"],
                          emergency=True)

    def _on_unlock(self, session, msg):
        member = self._joined(session, msg)
        if member is None:
            return []
        if member.channel.holder is member:
            return self.release(member.channel)
        return [(session, codec.channel_unlocked(member.user_id, member.name))]

    def _on_lock_info_request(self, session, msg):
        member = self._joined(session, msg)
        holder = member.channel.holder if member else None
        if holder is None:
            return []
        channel = member.channel
        return [(session, codec.channel_lock_info(
            holder.user_id, holder.name, channel.holder_sdp, "",
            channel.holder_time))]

    # ------------------------------------------------ media, chat, others

    def _on_media(self, session, msg):
        member = self._joined(session, msg)
        if member is None:
            return []
        if msg.type == codec.MEDIA_36:
            group_out = self.groups_.forward_media(member, msg)
            if group_out is not None:
                return group_out
        channel = member.channel
        forwarded = channel.holder is member
        self._count_frames(channel.name, msg, forwarded)
        if not forwarded:
            log.debug("media %d from %s, who does not hold the floor; dropped",
                      msg.type, member.user_id)
            return []
        return self._to_all(channel, msg.to_bytes(), except_member=member)

    def _relay_to_others(self, session, msg):
        member = self._joined(session, msg)
        if member is None:
            return []
        return self._to_all(member.channel, msg.to_bytes(),
                            except_member=member)

    def _on_keep_alive(self, session, msg):
        member = self._joined(session, msg)
        if member is not None:
            log.debug("keep-alive from %s", member.user_id)
        return []

    def keep_alive_requests(self):
        """Asks every member for a keep-alive (it answers with 2)."""
        return [(m.session, codec.keep_alive_request(m.user_id, m.name))
                for c in self.channels_.values() for m in c.members.values()]

    def _on_user_list_request(self, session, msg):
        member = self._joined(session, msg)
        if member is None:
            return []
        return [(session, data) for data in self.user_list(
            member.channel.name, self.user_list_type)]

    def user_list(self, channel_name, msg_type):
        """The channel's member list as messages of one format."""
        channel = self.channels_.get(channel_name)
        if channel is None:
            return []
        members = [(m.user_id, m.name, MEMBER_STATUS_ONLINE)
                   for m in channel.members.values()]
        return codec.user_list_messages(members, channel.name, msg_type)

    def push_user_list(self, channel_name, msg_type):
        """Sends the member list, unasked, to every member of a channel."""
        channel = self.channels_.get(channel_name)
        if channel is None:
            return []
        return [(m.session, data) for m in channel.members.values()
                for data in self.user_list(channel_name, msg_type)]

"""Ad-hoc group calls inside a channel: create, invite, answer, acknowledge,
bye, and the group floor.

Pure state machine like floor.py: operations take the sending Member and
return [(session, bytes)].

Choices where the client leaves the server open:
- create (129) always succeeds: 130 with a new group number, code 200 "OK";
- invite (131) of a member of the same channel sends 133 (invitee id,
  inviter id, inviter name, group) to the invitee; an unknown invitee or
  group is answered at once with 132 code 404 "Not Found";
- the invitee's answer (134) is passed to the inviter as 132 (inviter id,
  invitee id, group, code, text); code 200 adds the invitee to the group;
- an acknowledgement (135) is relayed unchanged to the other group members;
- bye (136) is answered with 137 to the sender; every other member gets 142
  of kind 3 (the call ended) and the group is dissolved; a bye for a group
  that is gone is still answered with 137;
- a group lock (145) on a free group floor is granted with 146 to every
  group member; on a held group floor it gets no answer (there is no group
  refusal message; the client's watchdog withdraws the request);
- a group unlock (148) by the holder releases with 149 to every member;
- a group lock query (150) is answered with 150 while the floor is held.
"""

import logging

from . import codec

log = logging.getLogger("ptt_relay.groups")

CALL_ENDED = 3


class Group:
    def __init__(self, number, creator):
        self.number = number
        self.members = [creator]
        self.holder = None
        self.holder_sdp = ""

    @property
    def label(self):
        return str(self.number)


class GroupCalls:
    TYPES = frozenset({codec.CREATE_GROUP, codec.INVITE_GROUP,
                       codec.RESPONSE_TO_INVITED, codec.ACK_GROUP,
                       codec.BYE_GROUP, codec.LOCK_GROUP, codec.UNLOCK_GROUP,
                       codec.GROUP_LOCK_INFO})

    def __init__(self, time_text):
        self.groups_ = {}
        self.next_number_ = 1
        self.time_text_ = time_text
        self.handlers_ = {
            codec.CREATE_GROUP: self._on_create,
            codec.INVITE_GROUP: self._on_invite,
            codec.RESPONSE_TO_INVITED: self._on_response,
            codec.ACK_GROUP: self._on_ack,
            codec.BYE_GROUP: self._on_bye,
            codec.LOCK_GROUP: self._on_lock,
            codec.UNLOCK_GROUP: self._on_unlock,
            codec.GROUP_LOCK_INFO: self._on_lock_info,
        }

    def handles(self, msg_type):
        return msg_type in self.TYPES

    def handle(self, member, msg):
        return self.handlers_[msg.type](member, msg)

    def group(self, number):
        return self.groups_.get(number)

    @staticmethod
    def _to_group(group, data, except_member=None):
        return [(m.session, data) for m in group.members
                if m is not except_member]

    def _member_group(self, member, number):
        group = self.groups_.get(number)
        if group is None or member not in group.members:
            return None
        return group

    # ------------------------------------------------------- the call

    def _on_create(self, member, msg):
        codec.parse_create_group(msg)
        number = self.next_number_
        self.next_number_ += 1
        self.groups_[number] = Group(number, member)
        return [(member.session, codec.create_group_response(
            member.user_id, member.name, number, 200, "OK"))]

    def _on_invite(self, member, msg):
        invite = codec.parse_invite_group(msg)
        group = self._member_group(member, invite["group"])
        invitee = member.channel.by_user_id(invite["invitee"])
        if group is None or invitee is None or invitee is member:
            return [(member.session, codec.invite_group_response(
                member.user_id, invite["invitee"], invite["group"], 404,
                "Not Found"))]
        return [(invitee.session, codec.invited_group(
            invitee.user_id, member.user_id, member.name, group.number))]

    def _on_response(self, member, msg):
        answer = codec.parse_response_to_invited(msg)
        group = self.groups_.get(answer["group"])
        inviter = member.channel.by_user_id(answer["inviter"])
        if group is None or inviter is None:
            log.info("answer to an invitation of a group that is gone")
            return []
        if answer["code"] == 200 and member not in group.members:
            group.members.append(member)
        return [(inviter.session, codec.invite_group_response(
            inviter.user_id, member.user_id, group.number, answer["code"],
            answer["reason"]))]

    def _on_ack(self, member, msg):
        ack = codec.parse_ack_group(msg)
        group = self._member_group(member, ack["group"])
        if group is None:
            return []
        return self._to_group(group, msg.to_bytes(), except_member=member)

    def _on_bye(self, member, msg):
        bye = codec.parse_group_request(msg)
        out = [(member.session, codec.bye_group_response(
            member.user_id, member.name, bye["group"]))]
        group = self._member_group(member, bye["group"])
        if group is not None:
            out += self._dissolve(group, member)
        return out

    def _dissolve(self, group, leaver):
        out = self._release(group)
        out += self._to_group(group, codec.notify_group(
            leaver.user_id, group.number, CALL_ENDED, leaver.name),
            except_member=leaver)
        self.groups_.pop(group.number, None)
        return out

    def remove(self, member):
        """A member left the channel: every group it was in ends."""
        out = []
        for group in [g for g in self.groups_.values() if member in g.members]:
            out += self._dissolve(group, member)
        return out

    # ------------------------------------------------- the group floor

    def _on_lock(self, member, msg):
        request = codec.parse_lock_group(msg)
        group = self._member_group(member, request["group"])
        if group is None or group.holder not in (None, member):
            return []
        group.holder, group.holder_sdp = member, request["sdp"]
        return self._to_group(group, codec.locked_group(
            group.label, member.user_id, member.name, group.holder_sdp, "",
            self.time_text_()))

    def _on_unlock(self, member, msg):
        request = codec.parse_group_request(msg)
        group = self._member_group(member, request["group"])
        if group is None or group.holder is not member:
            return []
        return self._release(group)

    def _release(self, group):
        holder = group.holder
        if holder is None:
            return []
        group.holder, group.holder_sdp = None, ""
        return self._to_group(group, codec.unlocked_group(
            group.label, holder.user_id, holder.name, group.number))

    def _on_lock_info(self, member, msg):
        request = codec.parse_group_request(msg)
        group = self._member_group(member, request["group"])
        if group is None or group.holder is None:
            return []
        return [(member.session, codec.group_lock_info(
            group.label, group.holder.user_id, group.holder.name,
            group.holder_sdp, group.number))]

    def forward_media(self, member, msg):
        """Group media (36) from the group floor holder to the others; None
        when the sender holds no group floor (the channel rules apply)."""
        for group in self.groups_.values():
            if group.holder is member:
                return self._to_group(group, msg.to_bytes(),
                                      except_member=member)
        return None

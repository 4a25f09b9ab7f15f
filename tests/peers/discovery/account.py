"""The demo account: its channels, one-time passwords and custom sounds.

The channel list is chosen so that a client meets every kind of channel:
a leader channel (first, so the first "leader" of the text is "yes"), a
password channel, a one-time-password channel, a channel that is not
recordable, and one with a local-language name.  Channel URLs point at the
relay stand-in.
"""

import dataclasses
import hashlib
import secrets
import threading
from dataclasses import dataclass, field

SERVICE_CODE = "10000021"
SOUND_TYPES = {
    "FT_CustomPttNotiSound-Locked": "ptt-locked_",
    "FT_CustomPttNotiSound-Unlocked": "ptt-unlocked_",
    "FT_CustomPttNotiSound-LockedByOther": "ptt-lockedbyother_",
}


@dataclass
class Channel:
    id: str
    no: str
    name: str
    attrs: dict
    name_local: tuple = None          # (lang, text)
    description: str = ""
    options: dict = field(default_factory=dict)


def demo_channels(first_leader="yes"):
    chat = {"option.ptt.textChat.enable": "true"}
    return [
        Channel("100", "1", "Dispatch",
                {"leader": first_leader, "recordable": "true", "private": "false",
                 "authType": "0", "TOT": "60"},
                description="Dispatch desk (leader channel)",
                options=dict(chat, **{
                    "FT_CustomPttNotiSound-Locked": "7",
                    "FT_CustomPttNotiSound-Unlocked": "8",
                    "FT_CustomPttNotiSound-LockedByOther": "9"})),
        Channel("200", "2", "Field Team",
                {"recordable": "true", "private": "true", "authType": "0",
                 "TOT": "60"},
                description="Password channel", options=dict(chat)),
        Channel("300", "3", "Secure Ops",
                {"recordable": "true", "private": "false", "authType": "1",
                 "TOT": "60"},
                description="One-time-password channel"),
        Channel("400", "4", "Public Info",
                {"recordable": "false", "private": "false", "authType": "0",
                 "TOT": "30"},
                description="Not recordable"),
        Channel("500", "5", "Logistics",
                {"recordable": "true", "private": "false", "authType": "0",
                 "TOT": "60"},
                name_local=("ko", "\ubb3c\ub958"),
                description="Local-language name",
                options={"FT_CustomPttNotiSound-Locked": "7"}),
    ]


def plain_channels(count, first_id=1001):
    """More channels like any other (no password, recordable), numbered
    from 6 on, for runs that need many channels at once."""
    return [Channel(str(first_id + i), str(6 + i), f"Unit {6 + i}",
                    {"recordable": "true", "private": "false",
                     "authType": "0", "TOT": "60"},
                    description="Extra channel")
            for i in range(count)]


class Account:
    """The demo account, and other logins that share its channels
    (others: login ID -> password).  Thread-safe: handlers run on many
    threads."""

    def __init__(self, user, password, auth_type, token, first_leader="yes",
                 others=None, extra_channels=0):
        self.user = user
        self.password = password
        self.others = dict(others or {})
        self.auth_type = auth_type
        self.token = token
        self.channels = demo_channels(first_leader) + plain_channels(
            extra_channels)
        self.numbers_ = {c.id: c.no for c in self.channels}
        self.lock_ = threading.Lock()
        self.issued_ = {}                 # channel id -> list of OTPs

    def hashed_password(self, user=None):
        password = (self.password if user in (None, self.user)
                    else self.others[user])
        return hashlib.md5(password.encode("utf-8")).hexdigest()

    def check(self, user, hashed):
        """The service checks the hash only for authType "9..."."""
        if user != self.user and user not in self.others:
            return False
        if self.auth_type.startswith("9"):
            return hashed == self.hashed_password(user)
        return True

    def channel(self, channel_id):
        for c in self.channels:
            if c.id == channel_id:
                return c
        return None

    def renumber(self, channel_id, no):
        """Gives a channel another number (a client lists its channels in
        number order); False for an unknown channel."""
        with self.lock_:
            for i, c in enumerate(self.channels):
                if c.id == channel_id:
                    self.channels[i] = dataclasses.replace(c, no=no)
                    return True
        return False

    def restore_numbers(self):
        with self.lock_:
            self.channels = [dataclasses.replace(c, no=self.numbers_[c.id])
                             for c in self.channels]

    def issue_otp(self, channel_id):
        """Two fresh one-time passwords for the channel."""
        pair = (f"{secrets.randbelow(10**6):06d}",
                f"{secrets.randbelow(10**6):06d}")
        with self.lock_:
            self.issued_.setdefault(channel_id, []).extend(pair)
        return pair

    def issued(self, channel_id):
        with self.lock_:
            return list(self.issued_.get(channel_id, []))

    def sound_entries(self, wanted):
        """Zip entry names for the (fileType, fileId) pairs asked for: one
        per channel that names that file id for that sound, each name once
        (a client asks for a file id once per channel that names it)."""
        names = []
        for file_type, file_id in wanted:
            prefix = SOUND_TYPES.get(file_type)
            if prefix is None:
                continue
            for c in self.channels:
                name = f"{c.id}/{prefix}{file_id}.wav"
                if c.options.get(file_type) == file_id and name not in names:
                    names.append(name)
        return names

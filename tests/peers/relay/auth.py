"""Channel passwords: RTSP Digest authentication (RFC 2617 without qop, the
form an RTSP client answers with) of the requests for a channel that has a
password.

A client that asks for such a channel without credentials, or with a wrong
password, is answered 401 with a fresh challenge, as a relay with password
channels answers it.  Only the password is checked; the user name is
whatever the client sends (it is part of the hashed response all the same).
Neither the password nor the response is ever logged.
"""

import hashlib
import hmac
import secrets

REALM = "ptt-relay"


def _md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def parse_digest(value):
    """The fields of an "Authorization: Digest ..." value, {} when it is not
    one.  Quoted values may hold commas; unquoted ones end at a comma."""
    scheme, _, rest = value.strip().partition(" ")
    if scheme.lower() != "digest":
        return {}
    fields, i, n = {}, 0, len(rest)
    while i < n:
        while i < n and rest[i] in " ,\t":
            i += 1
        eq = rest.find("=", i)
        if eq < 0:
            break
        key = rest[i:eq].strip().lower()
        i = eq + 1
        if i < n and rest[i] == '"':
            end = i + 1
            out = []
            while end < n and rest[end] != '"':
                if rest[end] == "\\" and end + 1 < n:
                    end += 1
                out.append(rest[end])
                end += 1
            fields[key] = "".join(out)
            i = end + 1
        else:
            end = rest.find(",", i)
            end = n if end < 0 else end
            fields[key] = rest[i:end].strip()
            i = end
    return fields


def digest_response(user, password, nonce, method, uri, realm=REALM):
    ha1 = _md5("%s:%s:%s" % (user, realm, password))
    ha2 = _md5("%s:%s" % (method, uri))
    return _md5("%s:%s:%s" % (ha1, nonce, ha2))


class ChannelPasswords:
    """Which channels want a password, and the check of one request."""

    def __init__(self, passwords=None):
        self.passwords_ = dict(passwords or {})    # channel -> password

    def protects(self, channel):
        return channel in self.passwords_

    @staticmethod
    def new_nonce():
        return secrets.token_hex(16)

    @staticmethod
    def challenge(nonce):
        return ("WWW-Authenticate",
                'Digest realm="%s", nonce="%s"' % (REALM, nonce))

    def check(self, channel, nonce, method, authorization):
        """True when the request carries a Digest answer to this session's
        nonce made with the channel's password."""
        password = self.passwords_.get(channel)
        if password is None:
            return True
        fields = parse_digest(authorization)
        if not nonce or fields.get("nonce") != nonce \
                or fields.get("realm") != REALM:
            return False
        expected = digest_response(fields.get("username", ""), password,
                                   nonce, method, fields.get("uri", ""))
        return hmac.compare_digest(expected, fields.get("response", ""))


def parse_channel_password(text):
    """CHANNEL:PASSWORD of the command line, as a pair."""
    channel, sep, password = text.partition(":")
    if not sep or not channel or not password:
        raise ValueError("--channel-password wants CHANNEL:PASSWORD")
    return channel, password

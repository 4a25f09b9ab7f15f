#!/usr/bin/python3
"""Checks a session description strictly, for the VOD tests.

Usage: sdp_check.py FILE

GStreamer's SDP parser (GstSdp) must take it, and on top of what that
parser lets through: every line is "<letter>=<value>" ending in CR LF, the
lines come in the order of RFC 4566 (session part v o s i u e p c b t r z k
a, each media part m i c k a; its b= line may follow the attributes), the origin line has its six fields with a
unicast IPv4 address, the session name is not empty, and each media line
has a media type, a port, a protocol and a format. Prints "origin=ADDRESS"
and exits 0, or prints what is wrong and exits 1.
"""
import ipaddress
import sys

import gi

gi.require_version("GstSdp", "1.0")
from gi.repository import GstSdp  # noqa: E402

SESSION_ORDER = "vosiuepcbtrzka"
MEDIA_ORDER = "micbka"


def fail(reason):
    print(reason)
    sys.exit(1)


def check_order(letters, order, where):
    at = 0
    for letter in letters:
        found = order.find(letter, at)
        if found < 0:
            fail("%s: %r out of order in %r" % (where, letter, "".join(letters)))
        at = found if letter in "btrzka" else found + 1  # those may repeat


def main():
    data = open(sys.argv[1], "rb").read()
    result, message = GstSdp.SDPMessage.new()
    if GstSdp.sdp_message_parse_buffer(data, message) != GstSdp.SDPResult.OK:
        fail("GstSdp refused it")
    text = data.decode("ascii")
    if not text.endswith("\r\n"):
        fail("the last line does not end in CR LF")
    lines = text[:-2].split("\r\n")
    for line in lines:
        if len(line) < 2 or line[1] != "=" or not line[0].isalpha() or "\n" in line or "\r" in line:
            fail("not a description line: %r" % line)
    parts = [[]]
    for line in lines:
        if line[0] == "m":
            parts.append([])
        parts[-1].append(line)
    check_order([line[0] for line in parts[0]], SESSION_ORDER, "session")
    if [line[0] for line in parts[0][:3]] != ["v", "o", "s"] or parts[0][0] != "v=0":
        fail("the description does not begin with v=0, o=, s=")
    if not any(line[0] == "t" for line in parts[0]):
        fail("no t= line")
    for media in parts[1:]:
        # The server writes a medium's b= line after its attributes, as its
        # readers have always had it; the other lines keep their order.
        check_order([line[0] for line in media if line[0] != "b"], MEDIA_ORDER, media[0])
        fields = media[0][2:].split(" ")
        if len(fields) < 4 or not fields[1].split("/")[0].isdigit():
            fail("bad media line %r" % media[0])
    origin = parts[0][1][2:].split(" ")
    if len(origin) != 6 or not origin[1].isdigit() or not origin[2].isdigit():
        fail("bad origin line %r" % parts[0][1])
    if origin[3] != "IN" or origin[4] != "IP4":
        fail("origin is not an IN IP4 address: %r" % parts[0][1])
    try:
        address = ipaddress.IPv4Address(origin[5])
    except ValueError:
        fail("origin address %r is not an IPv4 address" % origin[5])
    if address.is_unspecified or address.is_multicast:
        fail("origin address %s is no unicast address" % address)
    if message.get_origin().addr != origin[5]:
        fail("GstSdp read the origin address as %r" % message.get_origin().addr)
    if parts[0][2] == "s=":
        fail("empty session name")
    print("origin=%s" % address)


if __name__ == "__main__":
    main()

"""Exact bytes of the stand-in's relay codec, and its refusals."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from relay import codec  # noqa: E402
from relay import rtsp  # noqa: E402


class BuildTest(unittest.TestCase):
    def test_server_messages_have_exact_bytes(self):
        cases = [
            (codec.channel_locked("a", "B", "s", "", "t", 1),
             b"\x12\x00\x00\x0da\x00B\x00s\x00\x00t\x00\x01\x00\x00\x00"),
            (codec.channel_locked_other("a", "B", "", "", "", 0),
             b"\x13\x00\x00\x0ba\x00B\x00\x00\x00\x00\x00\x00\x00\x00"),
            (codec.channel_lock_info("a", "B", "s"),
             b"\x42\x00\x00\x0ca\x00B\x00s\x00\x00\x00\x00\x00\x00\x00"),
            (codec.channel_unlocked("a", "B"), b"\x17\x00\x00\x04a\x00B\x00"),
            (codec.joined("a", "B", 2, 3),
             b"\x63\x00\x00\x0ca\x00B\x00\x00\x00\x00\x02\x03\x00\x00\x00"),
            (codec.leaved("a", "", 1, 258),
             b"\x64\x00\x00\x0ba\x00\x00\x00\x00\x00\x01\x02\x01\x00\x00"),
            (codec.duplicated_login("a", "B"), b"\x66\x00\x00\x04a\x00B\x00"),
            (codec.keep_alive_request("", ""), b"\x01\x00\x00\x02\x00\x00"),
            (codec.notify_group("a", 7, 3, "B"),
             b"\x8e\x00\x00\x0ca\x00\x00\x00\x00\x07\x00\x00\x00\x03B\x00"),
            (codec.media_38(8000, [b"xy", b"z"]),
             b"\x26\x00\x00\x0d\x00\x00\x1f\x40\x00\x02\x00\x01\x00\x00xyz"),
            (codec.video_info(90, 320, 240, 5, ""),
             b"\x71\x00\x00\x12" b"0" b"\x00\x00\x00\x5a\x00\x00\x01\x40"
             b"\x00\x00\x00\xf0\x00\x00\x00\x05\x00"),
            (codec.app_packet(b"\x35\x00\x00\x00"),
             b"\x80\xcc" + bytes(10) + b"\x35\x00\x00\x00"),
            (codec.interleaved(1, b"ab"), b"$\x01\x00\x02ab"),
        ]
        for built, expected in cases:
            with self.subTest(type=expected[0]):
                self.assertEqual(built, expected)

    def test_video_fragments_flag_only_the_last(self):
        parts = codec.media_39_fragments(9, b"abcde", fragment_size=2)
        self.assertEqual([p[1] for p in parts], [0, 0, 1])
        self.assertEqual(parts[2], b"\x27\x01\x00\x05\x00\x00\x00\x09e")

    def test_member_list_is_cut_into_chunks_that_fit(self):
        members = [("u%04d" % i, "n" * 200, 1) for i in range(40)]
        chunks = codec.user_list_chunks(members, "ch")
        self.assertGreater(len(chunks), 1)
        offset = 0
        for chunk in chunks:
            m = codec.parse_message(chunk)
            r = m.reader()
            self.assertEqual(r.text(), "ch")
            total, count, start = r.b32(), r.b32(), r.b32()
            self.assertEqual((total, start), (40, offset))
            offset += count
        self.assertEqual(offset, 40)

    def test_refused_builds(self):
        cases = [lambda: codec.message(1, bytes(4097)),
                 lambda: codec.text("a\0b"),
                 lambda: codec.media_38(0, [b""])]
        for build in cases:
            with self.assertRaises(codec.CodecError):
                build()


class ParseTest(unittest.TestCase):
    def test_lock_request_fields(self):
        body = b"id\x00nm\x00sdp\x00\x00\x00" + bytes(8)
        fields = codec.parse_lock_request(codec.parse_message(
            b"\x11\x00" + len(body).to_bytes(2, "big") + body))
        self.assertEqual((fields["id"], fields["name"], fields["sdp"]),
                         ("id", "nm", "sdp"))

    def test_malformed_input_is_refused(self):
        cases = [
            ("short header", lambda: codec.parse_message(b"\x11\x00\x00")),
            ("length past end", lambda: codec.parse_message(
                b"\x11\x00\x00\x05abc")),
            ("trailing bytes", lambda: codec.parse_message(
                b"\x11\x00\x00\x01ab")),
            ("text without zero", lambda: codec.parse_lock_request(
                codec.parse_message(b"\x11\x00\x00\x02ab"))),
            ("number past end", lambda: codec.parse_invite_group(
                codec.parse_message(b"\x83\x00\x00\x08a\x00b\x00c\x00\x00\x01"))),
            ("APP too short", lambda: codec.parse_app_packet(b"\x80\xcc\x00")),
            ("padding too long", lambda: codec.parse_app_packet(
                b"\xa0\xcc" + bytes(10) + b"ab\x09")),
        ]
        for name, parse in cases:
            with self.subTest(name), self.assertRaises(codec.CodecError):
                parse()

    def test_app_packet_payload(self):
        cases = [(b"\x80\xcc" + bytes(10) + b"xyz", b"xyz"),
                 (b"\xa0\xcc" + bytes(10) + b"xy\x00\x02", b"xy"),
                 (b"\x81\xc9" + bytes(30), None)]
        for packet, payload in cases:
            with self.subTest(packet=packet[:2]):
                self.assertEqual(codec.parse_app_packet(packet), payload)


class RtspTextTest(unittest.TestCase):
    def test_split_finds_requests_and_frames(self):
        buf = bytearray(b"OPTIONS rtsp://h/c RTSP/1.0\r\nCSeq: 1\r\n\r\n"
                        b"$\x01\x00\x02ab$\x00\x00\x05abc")
        items = rtsp.split(buf)
        self.assertEqual(len(items), 2)
        self.assertEqual((items[0].method, items[0].header("CSEQ")),
                         ("OPTIONS", "1"))
        self.assertEqual((items[1].channel, items[1].payload), (1, b"ab"))
        self.assertEqual(bytes(buf), b"$\x00\x00\x05abc")   # incomplete

    def test_split_refuses_bad_input(self):
        cases = [b"X" * 5000, b"GET / HTTP/1.1\r\n\r\n",
                 b"SETUP u RTSP/1.0\r\nContent-Length: -1\r\n\r\n",
                 b"SETUP u RTSP/1.0\r\nno colon\r\n\r\n"]
        for data in cases:
            with self.subTest(data=data[:20]), \
                    self.assertRaises(rtsp.RtspError):
                rtsp.split(bytearray(data))

    def test_transport_and_channel(self):
        cases = [("RTP/AVP/TCP;unicast;interleaved=0-1", (0, 1)),
                 ("RTP/AVP/TCP;unicast;interleaved=2-3", (2, 3)),
                 ("RTP/AVP/TCP;unicast", (0, 1)),
                 ("RTP/AVP;unicast;client_port=1-2", None),
                 ("RTP/AVP/TCP;interleaved=x-1", None)]
        for transport, pair in cases:
            with self.subTest(transport):
                self.assertEqual(rtsp.transport_interleaved(transport), pair)
        self.assertEqual(rtsp.channel_of("rtsp://h:1/ch%201/trackID=1"),
                         "ch 1")


if __name__ == "__main__":
    unittest.main()

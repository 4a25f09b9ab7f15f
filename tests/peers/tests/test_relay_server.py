"""The stand-in over real sockets: RTSP, floor control, relay, group calls,
talker, duplicated login, TLS and stopping."""

import hashlib
import os
import re
import shutil
import ssl
import subprocess
import tempfile
import time
import unittest

from peer_client import (STAND_IN, Client, StandIn, be32, le32, msg, t,
                         texts)

SDP_A = ("m=audio 8008 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n"
         "a=fmtp:97 mode=3\r\na=ptime:60\r\n")
SDP_B = "m=audio 0 RTP/AVP 14\r\na=rtpmap:14 mpa/8000/1\r\na=fmtp:14\r\n"
LIVE_AND_KEEPALIVE = ()


def lock(msg_type, user, name, sdp):
    return msg(msg_type, t(user) + t(name) + t(sdp) + t("") + t("")
               + be32(0) + be32(0))


class TwoMembers(unittest.TestCase):
    """Two clients, A and B, joined to channel "ch1"."""

    extra_args = ()

    def setUp(self):
        self.server = StandIn("--duration", "30", "--channel", "ch1",
                              *self.extra_args)
        self.addCleanup(self.server.close)
        self.a = self.connect("ch1")
        self.b = self.connect("ch1")
        self.join(self.a, "idA", "Anna", members=1, others=[])
        self.join(self.b, "idB", "Bert", members=2, others=[self.a])

    def connect(self, channel):
        client = Client(self.server.port, self.tls_context())
        self.addCleanup(client.close)
        client.play(channel)
        return client

    def tls_context(self):
        return None

    def join(self, client, user, name, members, others):
        client.send(msg(97, t(user) + t(name)))
        for c in [client] + others:
            _, _, body = c.expect(99)
            (uid, uname), rest = texts(body, 2)
            self.assertEqual((uid, uname), (user, name))
            self.assertEqual(rest[:4], be32(members))
            self.assertEqual(len(rest), 8)

    def grant_to_a(self):
        self.a.send(lock(17, "idA", "Anna", SDP_A))
        for c in (self.a, self.b):
            _, _, body = c.expect(18)
            (uid, name, sdp, location, when), rest = texts(body, 5)
            self.assertEqual((uid, name, sdp, location), ("idA", "Anna",
                                                          SDP_A, ""))
            self.assertRegex(when, r"^\d{4}\.\d\d\.\d\d\.\d\d\.\d\d\.\d\d$")
            self.assertEqual(rest, le32(0))


class RtspTest(unittest.TestCase):
    def setUp(self):
        self.server = StandIn("--duration", "20", "--channel", "ch1")
        self.addCleanup(self.server.close)
        self.c = Client(self.server.port)
        self.addCleanup(self.c.close)

    def test_describe_gives_a_live_audio_track(self):
        status, headers, body = self.c.request("DESCRIBE",
                                               "rtsp://127.0.0.1/ch1")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/sdp")
        sdp = body.decode()
        for line in ("m=audio 0 RTP/AVP 0", "a=rtpmap:0 PCMU/8000/1",
                     "a=control:trackID=1", "a=range:npt=0-0"):
            self.assertIn(line + "\r\n", sdp)

    def test_setup_answers_interleaved_transport_and_session(self):
        status, headers, _ = self.c.request(
            "SETUP", "rtsp://127.0.0.1/ch1/trackID=1",
            [("Transport", "RTP/AVP/TCP;unicast;interleaved=0-1")])
        self.assertEqual(status, 200)
        self.assertRegex(headers["transport"],
                         r"^RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=[0-9A-F]{8}$")
        self.assertRegex(headers["session"], r"^[0-9A-F]{16};timeout=60$")

    def test_refusals(self):
        cases = [
            ("DESCRIBE", "rtsp://127.0.0.1/nochannel", (), True, 404),
            ("SETUP", "rtsp://127.0.0.1/ch1/trackID=1",
             [("Transport", "RTP/AVP;unicast;client_port=5000-5001")], True,
             461),
            ("PLAY", "rtsp://127.0.0.1/ch1", (), True, 454),
            ("RECORD", "rtsp://127.0.0.1/ch1", (), True, 501),
            ("OPTIONS", "rtsp://127.0.0.1/ch1", (), False, 400),
        ]
        for method, url, headers, cseq, status in cases:
            with self.subTest(method=method, status=status):
                self.assertEqual(self.c.request(method, url, headers,
                                                cseq)[0], status)

    def test_options_lists_get_parameter(self):
        status, headers, _ = self.c.request("OPTIONS", "rtsp://127.0.0.1/ch1")
        self.assertEqual(status, 200)
        self.assertIn("GET_PARAMETER", headers["public"])

    def test_live_track_carries_pcmu_rtp_after_play(self):
        self.c.play("ch1")
        import time
        channel, payload = self.c.frame(time.monotonic() + 2)
        self.assertEqual(channel, 0)
        self.assertEqual(payload[0], 0x80)
        self.assertEqual(payload[1] & 0x7F, 0)
        self.assertEqual(payload[12:], b"\xff" * 160)

    def test_answers_to_a_join_before_play_follow_the_play_answer(self):
        # A client drops interleaved frames that come before its PLAY
        # answer, so the stand-in holds them until it has answered PLAY.
        url = self.c.setup("ch1")
        self.c.send(msg(97, t("idA") + t("Anna")))
        self.c.sock.settimeout(0.5)
        with self.assertRaises(OSError):
            self.c.sock.recv(1)
        self.assertEqual(self.c.request("PLAY", url)[0], 200)
        _, _, body = self.c.expect(99)
        self.assertEqual(texts(body, 2)[0], ["idA", "Anna"])

    def test_garbage_closes_the_connection(self):
        self.c.sock.sendall(b"\x00" * 5000)
        self.assertTrue(self.c.closed())


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class ChannelPasswordTest(unittest.TestCase):
    """A channel with a password: Digest challenge, the right answer opens
    it for the connection, a wrong one is refused again."""

    REALM = "ptt-relay"

    def setUp(self):
        self.server = StandIn("--duration", "20", "--channel", "ch1",
                              "--channel", "open",
                              "--channel-password", "ch1:HHMMHHMM")
        self.addCleanup(self.server.close)
        self.c = Client(self.server.port)
        self.addCleanup(self.c.close)

    def challenge(self, method, url, headers=()):
        status, answer, _ = self.c.request(method, url, headers)
        self.assertEqual(status, 401)
        match = re.fullmatch(r'Digest realm="([^"]*)", nonce="([0-9a-f]+)"',
                             answer["www-authenticate"])
        self.assertIsNotNone(match, answer["www-authenticate"])
        self.assertEqual(match.group(1), self.REALM)
        return match.group(2)

    def answer(self, nonce, password, method="DESCRIBE",
               uri="rtsp://127.0.0.1/ch1"):
        ha1 = md5("halvex:%s:%s" % (self.REALM, password))
        response = md5("%s:%s:%s" % (ha1, nonce, md5(method + ":" + uri)))
        return [("Authorization",
                 'Digest username="halvex", realm="%s", nonce="%s", '
                 'uri="%s", response="%s"'
                 % (self.REALM, nonce, uri, response))]

    def test_the_right_password_opens_the_channel_for_the_connection(self):
        url = "rtsp://127.0.0.1/ch1"
        nonce = self.challenge("DESCRIBE", url)
        status, _, body = self.c.request("DESCRIBE", url,
                                         self.answer(nonce, "HHMMHHMM"))
        self.assertEqual(status, 200)
        self.assertIn(b"m=audio", body)
        status, _, _ = self.c.request(
            "SETUP", url + "/trackID=1",
            [("Transport", "RTP/AVP/TCP;unicast;interleaved=0-1")])
        self.assertEqual(status, 200)
        self.assertEqual(self.server.control("passwords ch1"),
                         "passwords accepted=1 refused=0")

    def test_refusals(self):
        url = "rtsp://127.0.0.1/ch1"
        cases = [
            ("wrong password", lambda n: self.answer(n, "abc")),
            ("old nonce", lambda n: self.answer("0" * 32, "HHMMHHMM")),
            ("other method", lambda n: self.answer(n, "HHMMHHMM", "SETUP")),
            ("basic", lambda n: [("Authorization",
                                  "Basic aGFsdmV4OkhITU1ISE1N")]),
        ]
        for name, headers in cases:
            with self.subTest(name):
                nonce = self.challenge("DESCRIBE", url)
                status, answer, _ = self.c.request("DESCRIBE", url,
                                                   headers(nonce))
                self.assertEqual(status, 401)
                self.assertNotIn(nonce, answer["www-authenticate"])
        self.assertEqual(self.server.control("passwords ch1"),
                         "passwords accepted=0 refused=4")

    def test_setup_without_the_password_is_refused(self):
        self.challenge("SETUP", "rtsp://127.0.0.1/ch1/trackID=1",
                       [("Transport", "RTP/AVP/TCP;unicast;interleaved=0-1")])

    def test_a_channel_without_password_asks_for_none(self):
        self.c.play("open")

    def test_bad_option_is_refused(self):
        for bad in ("ch1", ":pw", "ch1:"):
            with self.subTest(bad):
                run = subprocess.run(
                    ["python3", STAND_IN, "--channel-password", bad],
                    capture_output=True, text=True, timeout=20)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn("CHANNEL:PASSWORD", run.stderr)


class FloorTest(TwoMembers):
    def test_lock_is_granted_to_every_member(self):
        self.grant_to_a()

    def test_second_lock_is_refused_naming_the_holder(self):
        self.grant_to_a()
        self.b.send(lock(17, "idB", "Bert", SDP_B))
        _, _, body = self.b.expect(19)
        (uid, name, sdp), _ = texts(body, 3)
        self.assertEqual((uid, name, sdp), ("idA", "Anna", SDP_A))
        self.a.quiet()

    def test_unlock_is_answered_to_every_member(self):
        self.grant_to_a()
        self.a.send(msg(22, t("idA") + t("Anna")))
        for c in (self.a, self.b):
            self.assertEqual(c.expect(23)[2], t("idA") + t("Anna"))

    def test_unlock_by_a_non_holder_changes_nothing(self):
        self.grant_to_a()
        self.b.send(msg(22, t("idB") + t("Bert")))
        self.assertEqual(self.b.expect(23)[2], t("idB") + t("Bert"))
        self.a.quiet()
        self.assertEqual(self.server.control("holder ch1"), "holder idA")

    def test_emergency_lock_takes_the_floor(self):
        self.grant_to_a()
        self.b.send(lock(24, "idB", "Bert", SDP_B))
        for c in (self.a, self.b):
            self.assertEqual(c.expect(23)[2], t("idA") + t("Anna"))
        (uid, name, sdp), _ = texts(self.b.expect(66)[2], 3)
        self.assertEqual((uid, name, sdp), ("idB", "Bert", SDP_B))
        (uid, name, sdp), _ = texts(self.a.expect(18)[2], 3)
        self.assertEqual((uid, name, sdp), ("idB", "Bert", SDP_B))
        self.assertEqual(self.server.control("holder ch1"), "holder idB")

    def test_holder_query_is_answered_with_66(self):
        self.b.send(msg(65))
        self.b.quiet()                       # free floor: no answer
        self.grant_to_a()
        self.b.send(msg(65))
        (uid, name, sdp), _ = texts(self.b.expect(66)[2], 3)
        self.assertEqual((uid, name, sdp), ("idA", "Anna", SDP_A))

    def test_media_from_the_holder_reaches_the_others_unchanged(self):
        self.grant_to_a()
        media = [msg(38, be32(8000) + b"\x00\x03\x00\x02\x00\x00" + b"abcde"),
                 msg(37, be32(160) + b"frame"),
                 msg(39, be32(90000) + b"part", flag=1),
                 msg(113, b"0" + be32(0) + be32(320) + be32(240) + be32(5)
                     + t(SDP_A))]
        for data in media:
            with self.subTest(type=data[0]):
                self.a.send(data)
                got = self.b.expect(data[0])
                self.assertEqual(bytes([got[0], got[1]]) + data[2:4] + got[2],
                                 data)
        self.a.quiet()

    def test_media_from_a_non_holder_is_dropped(self):
        self.grant_to_a()
        self.b.send(msg(37, be32(160) + b"frame"))
        self.a.quiet()

    def test_audio_frames_are_counted_forwarded_or_dropped(self):
        self.grant_to_a()
        three = msg(38, be32(0) + b"\x00\x02\x00\x02\x00\x02\x00\x00"
                    + b"aabbcc")
        self.a.send(three)
        self.a.send(msg(37, be32(480) + b"frame"))
        self.b.expect(38)
        self.b.expect(37)
        self.b.send(three)          # B does not hold the floor
        self.a.quiet()
        self.assertEqual(self.server.control("frames ch1"),
                         "frames forwarded=4 dropped=3")
        self.assertEqual(self.server.control("frames other"),
                         "frames forwarded=0 dropped=0")

    def test_chat_quality_and_custom_messages_reach_the_others(self):
        cases = [msg(33, t("idA") + t("Anna") + be32(0) + t("hello")),
                 msg(34, t("a") + t("b") + t("idA") + t("Anna") + le32(1)
                     + t("hi")),
                 msg(117, t("idA") + t("Anna") + be32(2550)),
                 msg(200, b"\x01\x02\x03")]
        for data in cases:
            with self.subTest(type=data[0]):
                self.a.send(data)
                got = self.b.expect(data[0])
                self.assertEqual(got[2], data[4:])
                self.a.quiet(0.2)

    def test_member_list_request_is_answered_with_225(self):
        self.a.send(msg(196, t("idA")))
        body = self.a.expect(225)[2]
        (header,), rest = texts(body, 1)
        self.assertEqual(header, "ch1")
        self.assertEqual(rest[:12], be32(2) + be32(2) + be32(0))
        self.assertEqual(rest[12:], t("idA") + t("Anna") + be32(1)
                         + t("idB") + t("Bert") + be32(1))

    def test_leave_is_answered_and_announced(self):
        self.b.send(msg(98, t("idB") + t("Bert") + le32(0)))
        for c in (self.a, self.b):
            _, _, body = c.expect(100)
            (uid, name), rest = texts(body, 2)
            self.assertEqual((uid, name, rest[:4]), ("idB", "Bert", be32(1)))

    def test_holder_disconnecting_releases_the_floor(self):
        self.grant_to_a()
        self.a.close()
        self.assertEqual(self.b.expect(23)[2], t("idA") + t("Anna"))
        self.assertEqual(texts(self.b.expect(100)[2], 2)[0], ["idA", "Anna"])

    def test_keep_alive_request_goes_to_every_member(self):
        self.assertEqual(self.server.control("keepalive"), "ok keepalive 2")
        self.assertEqual(self.a.expect(1)[2], t("idA") + t("Anna"))
        self.assertEqual(self.b.expect(1)[2], t("idB") + t("Bert"))
        self.a.send(msg(2, t("idA") + t("Anna") + t("") + t("token")))
        self.a.quiet()


class DuplicatedLoginTest(TwoMembers):
    def test_second_login_with_the_same_id_sends_102_to_the_first(self):
        c = self.connect("ch1")
        c.send(msg(97, t("idA") + t("Anna")))
        self.assertEqual(self.a.expect(102)[2], t("idA") + t("Anna"))
        for client in (self.b, c):
            _, _, body = client.expect(99)
            self.assertEqual(texts(body, 2)[1][:4], be32(2))
        self.assertEqual(self.server.control("members ch1"),
                         "members idB idA")

    def test_control_command_sends_102(self):
        self.assertEqual(self.server.control("dup idB"), "ok dup 1")
        self.assertEqual(self.b.expect(102)[2], t("idB") + t("Bert"))
        self.assertEqual(self.server.control("members ch1"), "members idA")


class GroupCallTest(TwoMembers):
    def make_group(self):
        """A creates a group, invites B, B accepts, A acknowledges."""
        self.a.send(msg(129, t("idA") + t("Anna")))
        _, _, body = self.a.expect(130)
        (uid, name), rest = texts(body, 2)
        self.assertEqual((uid, name), ("idA", "Anna"))
        group = int.from_bytes(rest[:4], "big")
        self.assertEqual(rest[4:], be32(200) + t("OK"))

        self.a.send(msg(131, t("idB") + t("idA") + t("Anna") + be32(group)))
        self.assertEqual(self.b.expect(133)[2],
                         t("idB") + t("idA") + t("Anna") + be32(group))

        self.b.send(msg(134, t("idA") + t("idB") + t("idB") + be32(group)
                        + be32(200) + t("OK")))
        self.assertEqual(self.a.expect(132)[2], t("idA") + t("idB")
                         + be32(group) + be32(200) + t("OK"))

        ack = msg(135, t("idB") + t("idA") + t("Anna") + be32(group)
                  + t("Invited") + be32(200) + t("OK"))
        self.a.send(ack)
        self.assertEqual(self.b.expect(135)[2], ack[4:])
        return group

    def test_create_invite_accept_lock_unlock_bye(self):
        group = self.make_group()
        self.b.send(msg(145, t("idB") + t("Bert") + t(SDP_B) + t("") + t("")
                        + be32(group) + be32(0)))
        for c in (self.a, self.b):
            (g, uid, name, sdp, loc, _when), rest = texts(c.expect(146)[2], 6)
            self.assertEqual((g, uid, name, sdp, loc),
                             (str(group), "idB", "Bert", SDP_B, ""))
            self.assertEqual(rest, be32(0))
        self.b.send(msg(36, t("idB") + t("Bert") + be32(0) + be32(0)
                        + b"\x00\x02\x00\x00ab"))
        self.assertEqual(self.a.expect(36)[2][:4], b"idB\x00")

        self.b.send(msg(148, t("idB") + t("Bert") + be32(group)))
        for c in (self.a, self.b):
            self.assertEqual(c.expect(149)[2], t(str(group)) + t("idB")
                             + t("Bert") + be32(group))

        self.a.send(msg(136, t("idA") + t("Anna") + be32(group)))
        self.assertEqual(self.a.expect(137)[2],
                         t("idA") + t("Anna") + be32(group))
        self.assertEqual(self.b.expect(142)[2], t("idA") + be32(group)
                         + be32(3) + t("Anna"))

    def test_group_locks_go_unanswered_while_locks_are_ignored(self):
        group = self.make_group()
        self.server.control("ignore-locks on")
        lock_b = msg(145, t("idB") + t("Bert") + t(SDP_B) + t("") + t("")
                     + be32(group) + be32(0))
        self.b.send(lock_b)
        self.b.quiet(0.3)
        self.server.control("ignore-locks off")
        self.b.send(lock_b)
        self.assertEqual(texts(self.b.expect(146)[2], 2)[0],
                         [str(group), "idB"])

    def test_refused_invitation_reaches_the_inviter(self):
        self.a.send(msg(129, t("idA") + t("Anna")))
        group = int.from_bytes(texts(self.a.expect(130)[2], 2)[1][:4], "big")
        self.a.send(msg(131, t("idB") + t("idA") + t("Anna") + be32(group)))
        self.b.expect(133)
        self.b.send(msg(134, t("idA") + t("idB") + t("idB") + be32(group)
                        + be32(486) + t("Busy")))
        self.assertEqual(self.a.expect(132)[2], t("idA") + t("idB")
                         + be32(group) + be32(486) + t("Busy"))

    def test_invitation_of_an_unknown_member_fails_at_once(self):
        self.a.send(msg(129, t("idA") + t("Anna")))
        group = int.from_bytes(texts(self.a.expect(130)[2], 2)[1][:4], "big")
        self.a.send(msg(131, t("nobody") + t("idA") + t("Anna") + be32(group)))
        rest = texts(self.a.expect(132)[2], 2)[1]
        self.assertEqual(rest[4:8], be32(404))


class TalkerTest(TwoMembers):
    extra_args = ("--talker",)

    def setUp(self):
        super().setUp()

    def join(self, client, user, name, members, others):
        # The talker is a member from the start.
        super().join(client, user, name, members + 1, others)

    def test_talker_takes_the_floor_and_sends_audio(self):
        self.assertEqual(self.server.control("talk 0.5"), "ok talk")
        (uid, name, sdp), _ = texts(self.a.expect(18)[2], 3)
        self.assertEqual((uid, name), ("talker", "Talker"))
        self.assertIn("a=rtpmap:97 speex/8000/1\r\n", sdp)
        stamps = []
        while True:
            got = self.a.relay()
            if got[0] == 23:
                self.assertEqual(got[2], t("talker") + t("Talker"))
                break
            self.assertEqual(got[0], 38)
            body = got[2]
            stamps.append(int.from_bytes(body[:4], "big"))
            self.assertEqual(body[4:12], b"\x00\x14\x00\x14\x00\x14\x00\x00")
            self.assertEqual(len(body), 12 + 60)
        self.assertGreaterEqual(len(stamps), 3)
        self.assertEqual(stamps[:3], [0, 480, 960])

    def test_report_counts_what_members_sent_and_say_reaches_them(self):
        self.grant_to_a()
        self.a.send(msg(38, be32(0) + b"\x00\x03\x00\x00" + b"abc"))
        self.b.expect(38)
        self.a.send(msg(22, t("idA") + t("Anna")))
        self.a.expect(23)
        self.b.expect(23)
        self.b.send(msg(33, t("idB") + t("Bert") + be32(0) + t("over")))
        self.a.expect(33)
        self.assertEqual(self.server.control("report ch1"),
                         "report lock=1 unlock=1 media=1 chat=1 leave=0")
        self.assertEqual(self.server.control("lastchat ch1"),
                         "lastchat over")
        self.assertEqual(self.server.control("report nowhere"),
                         "report lock=0 unlock=0 media=0 chat=0 leave=0")
        self.assertEqual(self.server.control("say ch1 copy  that"), "ok say 2")
        for c in (self.a, self.b):
            self.assertEqual(c.expect(33)[2], t("talker") + t("Talker")
                             + be32(0) + t("copy  that"))
        # A leave counts; a connection that closes without one does not.
        self.b.send(msg(98, t("idB") + t("Bert") + le32(0)))
        self.b.expect(100)
        self.a.close()
        deadline = time.monotonic() + 10
        while "idA" in self.server.control("members ch1").split() \
                and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.server.control("report ch1"),
                         "report lock=1 unlock=1 media=1 chat=1 leave=1")

    def test_busy_floor_refuses_the_talker(self):
        self.grant_to_a()
        self.assertEqual(self.server.control("talk 0.5"), "busy")


class TlsTest(TwoMembers):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.cert = os.path.join(cls.dir, "cert.pem")
        cls.key = os.path.join(cls.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048",
                        "-nodes", "-keyout", cls.key, "-out", cls.cert,
                        "-days", "1", "-subj", "/CN=localhost"],
                       check=True, capture_output=True, timeout=30)
        cls.extra_args = ("--tls-cert", cls.cert, "--tls-key", cls.key)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def tls_context(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.load_verify_locations(self.cert)
        return context

    def test_lock_and_chat_over_tls(self):
        self.grant_to_a()
        chat = msg(33, t("idA") + t("Anna") + be32(0) + t("over tls"))
        self.a.send(chat)
        self.assertEqual(self.b.expect(33)[2], chat[4:])


class StopTest(TwoMembers):
    def test_stop_mid_session_closes_every_connection(self):
        self.grant_to_a()
        self.assertEqual(self.server.control("stop"), "ok stop")
        self.assertTrue(self.a.closed())
        self.assertTrue(self.b.closed())
        self.assertEqual(self.server.wait_exit(5), 0)


class DropTest(TwoMembers):
    extra_args = ("--channel", "ch2")

    def test_drop_closes_a_channels_connections_and_keeps_serving(self):
        other = self.connect("ch2")
        self.assertEqual(self.server.control("drop ch1"), "ok drop 2")
        self.assertTrue(self.a.closed())
        self.assertTrue(self.b.closed())
        # The other channel's client is still served.
        self.join(other, "idC", "Cleo", members=1, others=[])
        again = self.connect("ch1")
        self.join(again, "idA", "Anna", members=1, others=[])
        self.assertEqual(self.server.control("drop"), "ok drop 2")
        self.assertTrue(again.closed())
        self.assertTrue(other.closed())


class DurationTest(unittest.TestCase):
    def test_stops_by_itself_after_the_duration(self):
        server = StandIn("--duration", "0.5")
        self.addCleanup(server.close)
        c = Client(server.port)
        self.addCleanup(c.close)
        c.play("any")
        self.assertTrue(c.closed(5))
        self.assertEqual(server.wait_exit(5), 0)


if __name__ == "__main__":
    unittest.main()


class MemberListFormatTest(TwoMembers):
    """The member list in its three formats, asked for and pushed."""

    extra_args = ("--user-list-format", "224")

    def test_request_is_answered_in_the_configured_legacy_format(self):
        self.a.send(msg(196, t("idA")))
        body = self.a.expect(224)[2]
        (header,), rest = texts(body, 1)
        self.assertEqual(header, "ch1")
        self.assertEqual(rest[:12], be32(0) + be32(0) + be32(3))
        self.assertEqual(rest[12:], t("idA") + t("Anna") + t("1")
                         + t("idB") + t("Bert") + t("1"))

    def test_pushed_list_reaches_every_member_in_each_format(self):
        for fmt in (225, 161):
            with self.subTest(format=fmt):
                self.assertEqual(self.server.control("list %d ch1" % fmt),
                                 "ok list 2")
                for c in (self.a, self.b):
                    (header,), rest = texts(c.expect(fmt)[2], 1)
                    self.assertEqual(rest[:12], be32(2) + be32(2) + be32(0))
        self.assertEqual(self.server.control("list 99 ch1"),
                         "error list format 99")


class IgnoreLocksTest(TwoMembers):
    def test_locks_go_unanswered_while_switched_off(self):
        self.assertEqual(self.server.control("ignore-locks on"),
                         "ok ignore-locks on")
        self.a.send(lock(17, "idA", "Anna", SDP_A))
        self.a.send(lock(24, "idA", "Anna", SDP_A))
        self.a.quiet(0.3)
        self.assertEqual(self.server.control("holder ch1"), "holder -")
        self.server.control("ignore-locks off")
        self.grant_to_a()


class TalkerLocationTest(TwoMembers):
    extra_args = ("--talker", "--talker-location", "37.56|126.97")

    def join(self, client, user, name, members, others):
        super().join(client, user, name, members + 1, others)

    def test_the_talkers_grant_carries_its_position(self):
        self.assertEqual(self.server.control("talk 0.2"), "ok talk")
        (uid, _, _, location), _ = texts(self.a.expect(18)[2], 4)
        self.assertEqual((uid, location), ("talker", "37.56|126.97"))


class DescribedUrlTest(unittest.TestCase):
    def test_urls_lists_what_clients_described_with_their_query(self):
        server = StandIn("--duration", "30", "--channel", "ch1")
        self.addCleanup(server.close)
        client = Client(server.port)
        self.addCleanup(client.close)
        client.play("ch1?OTP=abc?OTP2=def")
        self.assertTrue(server.control("urls").endswith("/ch1?OTP=abc?OTP2=def"))

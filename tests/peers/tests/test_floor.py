"""The floor state machine without sockets: scenarios as tables of
(sender, message) steps and the expected (receiver, type) outputs."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from relay import codec  # noqa: E402
from relay.floor import Relay  # noqa: E402


def lock(msg_type, user):
    return codec.message(msg_type, codec.text(user) + codec.text(user.upper())
                         + codec.text("sdp-" + user) + codec.text("")
                         + codec.text("") + codec.b32(0) + codec.b32(0))


def ident(msg_type, user):
    return codec.message(msg_type, codec.text(user) + codec.text(user.upper()))


LOCK_A, LOCK_B = lock(17, "a"), lock(17, "b")
EMG_B = lock(24, "b")
UNLOCK_A, UNLOCK_B = ident(22, "a"), ident(22, "b")
QUERY = codec.message(65)
MEDIA = codec.message(37, codec.b32(1) + b"x")


class FloorScenarios(unittest.TestCase):
    def setUp(self):
        self.relay = Relay(["ch"], time_text=lambda: "T")
        for session in ("a", "b", "c"):
            self.relay.attach(session, "ch")
            self.relay.join(session, session, session.upper())

    def run_steps(self, steps):
        for sender, data, expected in steps:
            out = self.relay.handle(sender, data)
            got = [(session, d[0]) for session, d in out]
            self.assertEqual(got, expected, "after %s sent %d" % (sender,
                                                                  data[0]))

    def test_scenarios(self):
        table = {
            "grant then refuse": [
                ("a", LOCK_A, [("a", 18), ("b", 18), ("c", 18)]),
                ("b", LOCK_B, [("b", 19)]),
            ],
            "holder locks again": [
                ("a", LOCK_A, [("a", 18), ("b", 18), ("c", 18)]),
                ("a", LOCK_A, [("a", 18)]),
            ],
            "unlock and relock": [
                ("a", LOCK_A, [("a", 18), ("b", 18), ("c", 18)]),
                ("b", UNLOCK_B, [("b", 23)]),
                ("a", UNLOCK_A, [("a", 23), ("b", 23), ("c", 23)]),
                ("b", LOCK_B, [("a", 18), ("b", 18), ("c", 18)]),
            ],
            "emergency over a holder": [
                ("a", LOCK_A, [("a", 18), ("b", 18), ("c", 18)]),
                ("b", EMG_B, [("a", 23), ("b", 23), ("c", 23),
                              ("b", 66), ("a", 18), ("c", 18)]),
                ("a", LOCK_A, [("a", 19)]),
            ],
            "emergency on a free floor": [
                ("b", EMG_B, [("b", 66), ("a", 18), ("c", 18)]),
            ],
            "holder query": [
                ("c", QUERY, []),
                ("a", LOCK_A, [("a", 18), ("b", 18), ("c", 18)]),
                ("c", QUERY, [("c", 66)]),
            ],
            "media only from the holder": [
                ("a", MEDIA, []),
                ("a", LOCK_A, [("a", 18), ("b", 18), ("c", 18)]),
                ("a", MEDIA, [("b", 37), ("c", 37)]),
                ("b", MEDIA, []),
            ],
        }
        for name, steps in table.items():
            with self.subTest(name):
                self.setUp()
                self.run_steps(steps)

    def test_grant_names_the_holder_and_its_sdp(self):
        out = self.relay.handle("a", LOCK_A)
        r = codec.parse_message(out[1][1]).reader()
        self.assertEqual([r.text() for _ in range(5)] + [r.l32()],
                         ["a", "A", "sdp-a", "", "T", 0])

    def test_disconnect_of_the_holder_releases_and_announces(self):
        self.relay.handle("a", LOCK_A)
        out = self.relay.disconnect("a")
        self.assertEqual([(s, d[0]) for s, d in out],
                         [("b", 23), ("c", 23), ("b", 100), ("c", 100)])
        self.assertIsNone(self.relay.holder("ch"))

    def test_duplicated_login_replaces_the_older_session(self):
        self.relay.attach("a2", "ch")
        self.relay.handle("a", LOCK_A)
        out = self.relay.join("a2", "a", "A")
        self.assertEqual([(s, d[0]) for s, d in out],
                         [("a", 102), ("a", 23), ("b", 23), ("c", 23),
                          ("b", 99), ("c", 99), ("a2", 99)])
        self.assertEqual([m.session for m in self.relay.members("ch")],
                         ["b", "c", "a2"])

    def test_messages_before_join_or_setup_are_dropped(self):
        self.relay.attach("d", "ch")
        cases = [("d", LOCK_A), ("nobody", LOCK_A), ("a", b"\x11\x00\x00")]
        for sender, data in cases:
            with self.subTest(sender=sender):
                self.assertEqual(self.relay.handle(sender, data), [])

    def test_named_channels_only(self):
        self.assertFalse(self.relay.attach("x", "other"))
        self.assertTrue(Relay().attach("x", "other"))


if __name__ == "__main__":
    unittest.main()

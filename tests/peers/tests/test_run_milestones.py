"""scripts/run_milestones.py, the demo run's lines, against a database laid
out as the program's, a relay that answers "members" and "report" and a
discovery stand-in that answers "served": a log-in told when a channel
configuration is served (not from a table an earlier run left), the
channels named as the screen shows them, the board told in slot order once
the connecting settles and no password prompt shows, every channel left at
a log-out (whose table goes before its leaves) and at the program's end, a
connection closed without a leave told apart, and the clips filed at the
program's start told."""

import importlib.util
import io
import os
import sqlite3
import sys
import tempfile
import unittest
from contextlib import redirect_stdout
from types import SimpleNamespace
from unittest import mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__)))))
spec = importlib.util.spec_from_file_location(
    "run_milestones", os.path.join(ROOT, "scripts", "run_milestones.py"))
milestones = importlib.util.module_from_spec(spec)
spec.loader.exec_module(milestones)

CONFIG = b"""<?xml version='1.0' encoding='UTF-8'?>
<QrxChannelConfig><ChannelList>
<Channel><ID>100</ID><No>1</No><Name>Dispatch</Name></Channel>
<Channel><ID>200</ID><No>2</No><Name>Field Team</Name></Channel>
<Channel><ID>300</ID><No>3</No><Name>Secure Ops</Name></Channel>
<Channel><ID>400</ID><No>4</No><Name>Public Info</Name></Channel>
<Channel><ID>500</ID><No>5</No><Name>Logistics</Name>
<NameLocal lang="ko">\xeb\xac\xbc\xeb\xa5\x98</NameLocal></Channel>
<Channel><ID>600</ID><No>6</No><Name>Unit</Name><NameLocal lang="">x</NameLocal></Channel>
</ChannelList></QrxChannelConfig>"""


class FakeRelay:
    def __init__(self):
        self.members = {}
        self.leaves = {}

    def ask(self, line):
        command, channel = line.split()
        if command == "report":
            return ("report lock=0 unlock=0 media=0 chat=0 leave=%d"
                    % self.leaves.get(channel, 0))
        return " ".join(["members"] + self.members.get(channel, []))

    def leave(self, channel, user="demo"):
        self.members[channel].remove(user)
        self.leaves[channel] = self.leaves.get(channel, 0) + 1


class FakeDiscovery:
    def __init__(self):
        self.count = 0
        self.ids = []

    def ask(self, line):
        assert line == "served demo", line
        return " ".join(["served", str(self.count)] + self.ids)

    def serve(self, ids):
        """The program asks for the account's channels: a log-in."""
        self.count += 1
        self.ids = list(ids)


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


class WatchTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(folder))
        self.db = os.path.join(folder, "Corvala.db")
        con = sqlite3.connect(self.db)
        con.execute("create table ptt (_id INTEGER PRIMARY KEY, filePath, "
                    "channelId, lockedName, playTime)")
        con.commit()
        con.close()
        self.relay = FakeRelay()
        self.discovery = FakeDiscovery()
        self.clock = Clock()
        patcher = mock.patch.object(milestones.time, "monotonic", self.clock)
        patcher.start()
        self.addCleanup(patcher.stop)
        self.args = SimpleNamespace(db=self.db, address="127.0.0.1:1",
                                    user="demo", root=folder)
        self.prompt = False
        self.watch = self.make_watch()

    def make_watch(self):
        return milestones.Watch(self.args, self.relay, self.discovery,
                                milestones.channel_names(CONFIG),
                                milestones.last_clip(self.db),
                                lambda: self.prompt)

    def sql(self, *statements):
        con = sqlite3.connect(self.db)
        for s in statements:
            con.execute(s)
        con.commit()
        con.close()

    def log_in(self, ids):
        """A log-in: its channels served, then filed in the table."""
        self.discovery.serve(ids)
        self.file_channels(ids)

    def file_channels(self, ids):
        self.sql("create table if not exists ConnectChannels (_id INTEGER "
                 "PRIMARY KEY, DiscoveryServerAddr TEXT, ID INTEGER, "
                 "Name TEXT, URL TEXT, Border INTEGER)",
                 *("insert into ConnectChannels(DiscoveryServerAddr, ID, "
                   "Name, Border) values('127.0.0.1:1', %s, 'n', %d)"
                   % (cid, 9 - i) for i, cid in enumerate(ids)))

    def slot(self, cid, slot):
        """The program files a connected channel's board slot."""
        self.sql("update ConnectChannels set Border = %d where ID = %s"
                 % (slot, cid))

    def clip(self, name):
        self.sql("insert into ptt(filePath, channelId, lockedName, playTime) "
                 "values('%s/data/%s', '100', 'Dispatch 2', 3)"
                 % (self.args.root, name))

    def lines(self, seconds=0.0):
        self.clock.now += seconds
        out = io.StringIO()
        with redirect_stdout(out):
            self.watch.round()
        return out.getvalue().splitlines()

    def test_names_are_the_numbers_and_names_on_screen(self):
        names = milestones.channel_names(CONFIG)
        self.assertEqual(names["100"], ("1", "Dispatch"))
        self.assertEqual(names["500"], ("5", "\ubb3c\ub958"))
        self.assertEqual(names["600"], ("6", "Unit"), "an empty lang")

    def test_log_in_board_log_out_and_in_again(self):
        self.assertEqual(self.lines(), [])
        self.log_in(["500", "100", "200"])
        self.assertEqual(self.lines(), [
            "run: logged in as demo; the channel list offers 3 channels "
            "(No. and name): 1 Dispatch, 2 Field Team, 5 \ubb3c\ub958"])
        self.relay.members = {"100": ["demo"], "500": ["talker", "demo"]}
        self.assertEqual(self.lines(), ["run: channel 1 Dispatch connected",
                                        "run: channel 5 \ubb3c\ub958 connected"])
        self.assertEqual(self.lines(1.0), [], "told before it settled")
        self.assertEqual(self.lines(1.5), [
            "run: the board has 2 channels connected: 1 Dispatch, "
            "5 \ubb3c\ub958"])
        self.assertEqual(self.lines(5.0), [], "the board told twice")

        self.sql("drop table ConnectChannels")
        self.relay.leave("100")
        self.relay.leave("500")
        self.assertEqual(self.lines(), ["run: channel 1 Dispatch left",
                                        "run: channel 5 \ubb3c\ub958 left",
                                        "run: logged out"])
        self.log_in(["100"])
        self.relay.members = {"100": ["demo"]}
        self.assertEqual(self.lines(), [
            "run: logged in as demo; the channel list offers 1 channels "
            "(No. and name): 1 Dispatch",
            "run: channel 1 Dispatch connected"])
        self.assertEqual(self.lines(3.0), [
            "run: the board has 1 channel connected: 1 Dispatch"])

    def test_a_table_an_earlier_run_left_is_no_log_in(self):
        # The last run ended without LOG OUT, after No. 2 was refused at its
        # prompt (its row deleted): its table stays for this run's start.
        self.file_channels(["100", "300", "400", "500"])
        self.assertEqual(self.lines(), [])
        self.assertEqual(self.lines(30.0), [], "a log-in told before it")
        self.discovery.serve(["100", "200", "300", "400", "500"])
        self.assertEqual(self.lines(), [
            "run: logged in as demo; the channel list offers 5 channels "
            "(No. and name): 1 Dispatch, 2 Field Team, 3 Secure Ops, "
            "4 Public Info, 5 \ubb3c\ub958"])
        self.file_channels(["200"])
        self.relay.members = {"200": ["demo"]}
        self.assertEqual(self.lines(), ["run: channel 2 Field Team connected"])

    def test_a_log_in_is_told_before_its_table_is_filed(self):
        # No table at the log-in (the last run logged out): its absence is
        # no log-out until the program has filed one.
        self.discovery.serve(["100"])
        self.assertEqual(self.lines(), [
            "run: logged in as demo; the channel list offers 1 channels "
            "(No. and name): 1 Dispatch"])
        self.assertEqual(self.lines(milestones.LEAVE_SECONDS), [])
        self.file_channels(["100"])
        self.relay.members = {"100": ["demo"]}
        self.assertEqual(self.lines(), ["run: channel 1 Dispatch connected"])
        # Logged out and in again between two looks: both are told.
        self.relay.leave("100")
        self.discovery.serve(["100", "500"])
        self.assertEqual(self.lines(), [
            "run: channel 1 Dispatch left", "run: logged out",
            "run: logged in as demo; the channel list offers 2 channels "
            "(No. and name): 1 Dispatch, 5 \ubb3c\ub958"])

    def test_a_channel_left_is_told_and_the_board_again(self):
        self.log_in(["100", "200"])
        self.relay.members = {"100": ["demo"], "200": ["demo"]}
        self.slot("100", 0)
        self.slot("200", 1)
        self.lines()
        self.lines()
        self.assertEqual(self.lines(3.0)[-1],
                         "run: the board has 2 channels connected: "
                         "1 Dispatch, 2 Field Team")
        self.relay.leave("200")
        self.assertEqual(self.lines(), ["run: channel 2 Field Team left"])
        self.assertEqual(self.lines(3.0), [
            "run: the board has 1 channel connected: 1 Dispatch"])

    def test_clips_name_the_channel_as_shown(self):
        self.log_in(["100"])
        self.lines()
        self.clip("a.wav")
        self.assertIn("run: clip kept: data/a.wav (channel 1 Dispatch, "
                      "Dispatch 2, 3 s)", self.lines())

    def test_a_clip_filed_before_the_watch_looks_is_told(self):
        # The program files a clip recovered from an interrupted run at its
        # start, before the watch's first look: only the clips filed before
        # the program started are not told.
        self.clip("old.wav")
        self.watch = self.make_watch()
        self.clip("recovered.wav")
        self.assertEqual(self.lines(), [
            "run: clip kept: data/recovered.wav (channel 1 Dispatch, "
            "Dispatch 2, 3 s)"])

    def test_log_out_tells_each_channel_left_before_logged_out(self):
        self.log_in(["100", "400", "500"])
        self.relay.members = {c: ["demo"] for c in ("100", "400", "500")}
        self.lines()
        # LOG OUT drops the table first; the leaves follow 50 ms apart.
        self.sql("drop table ConnectChannels")
        self.relay.leave("100")
        self.assertEqual(self.lines(), ["run: channel 1 Dispatch left"])
        self.relay.leave("400")
        self.relay.leave("500")
        self.assertEqual(self.lines(0.5), [
            "run: channel 4 Public Info left", "run: channel 5 \ubb3c\ub958 left",
            "run: logged out"])

    def test_a_log_out_whose_channels_stay_is_told_after_a_while(self):
        self.log_in(["100"])
        self.relay.members = {"100": ["demo"]}
        self.lines()
        self.sql("drop table ConnectChannels")
        self.assertEqual(self.lines(), [])
        self.assertEqual(self.lines(milestones.LEAVE_SECONDS), [
            "run: logged out"])

    def test_a_connection_closed_without_a_leave_is_told_apart(self):
        self.log_in(["100"])
        self.relay.members = {"100": ["demo"]}
        self.lines()
        self.relay.members = {}
        self.assertEqual(self.lines(), [
            "run: channel 1 Dispatch gone: its connection closed without a "
            "leave"])

    def test_the_end_tells_every_channel_left_and_the_last_clip(self):
        self.log_in(["100", "500"])
        self.relay.members = {"100": ["demo"], "500": ["demo"]}
        self.lines()
        self.relay.leave("100")
        self.relay.leave("500")
        self.clip("last.wav")
        out = io.StringIO()
        with redirect_stdout(out):
            self.watch.finish()
        self.assertEqual(out.getvalue().splitlines(), [
            "run: channel 1 Dispatch left", "run: channel 5 \ubb3c\ub958 left",
            "run: clip kept: data/last.wav (channel 1 Dispatch, Dispatch 2, "
            "3 s)"])

    def test_the_board_follows_the_slots_and_waits_for_the_prompt(self):
        self.log_in(["100", "300", "400"])
        self.relay.members = {c: ["demo"] for c in ("100", "300")}
        self.slot("100", 0)
        self.slot("300", 2)
        self.lines()
        self.prompt = True
        self.assertEqual(self.lines(5.0), [], "told while a prompt shows")
        # Answered: its channel connects a moment after the prompt went, and
        # the board is told once, with it.
        self.prompt = False
        self.assertEqual(self.lines(1.0), [], "told before the prompt's "
                         "channel could connect")
        self.relay.members["400"] = ["demo"]
        self.slot("400", 1)
        self.assertEqual(self.lines(0.5),
                         ["run: channel 4 Public Info connected"])
        self.assertEqual(self.lines(milestones.SETTLE_SECONDS), [
            "run: the board has 3 channels connected: 1 Dispatch, "
            "4 Public Info, 3 Secure Ops"])

    def test_a_prompt_answered_late_gives_its_channel_the_whole_wait(self):
        self.log_in(["100", "200"])
        self.relay.members = {"100": ["demo"]}
        self.slot("100", 0)
        self.lines()
        self.prompt = True
        self.assertEqual(self.lines(5.0), [])
        # The user takes almost the whole wait to answer.
        self.assertEqual(
            self.lines(milestones.PROMPT_SETTLE_SECONDS - 1.0), [])
        self.prompt = False
        self.assertEqual(self.lines(milestones.PROMPT_SETTLE_SECONDS - 1.0),
                         [], "told before the answered prompt's channel "
                         "had its wait")
        self.relay.members["200"] = ["demo"]
        self.slot("200", 1)
        self.assertEqual(self.lines(0.5),
                         ["run: channel 2 Field Team connected"])
        self.assertEqual(self.lines(milestones.SETTLE_SECONDS), [
            "run: the board has 2 channels connected: 1 Dispatch, "
            "2 Field Team"])

    def test_a_prompt_whose_channel_never_comes_holds_the_board_a_while(self):
        self.log_in(["100", "200"])
        self.relay.members = {"100": ["demo"]}
        self.slot("100", 0)
        self.lines()
        self.prompt = True
        self.assertEqual(self.lines(5.0), [])
        self.prompt = False
        self.assertEqual(self.lines(milestones.SETTLE_SECONDS + 1.0), [],
                         "told while the answered prompt's channel could "
                         "still connect")
        self.assertEqual(self.lines(milestones.PROMPT_SETTLE_SECONDS), [
            "run: the board has 1 channel connected: 1 Dispatch"])


if __name__ == "__main__":
    unittest.main()

"""scripts/run_milestones.py, the demo run's lines, against a database laid
out as the program's and a relay that answers "members": the channels named
as the screen shows them, the board told once the connecting settles, and
a log-out and a second log-in told as such."""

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
<Channel><ID>500</ID><No>5</No><Name>Logistics</Name>
<NameLocal lang="ko">\xeb\xac\xbc\xeb\xa5\x98</NameLocal></Channel>
<Channel><ID>600</ID><No>6</No><Name>Unit</Name><NameLocal lang="">x</NameLocal></Channel>
</ChannelList></QrxChannelConfig>"""


class FakeRelay:
    def __init__(self):
        self.members = {}

    def ask(self, line):
        channel = line.split()[1]
        return " ".join(["members"] + self.members.get(channel, []))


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
        self.clock = Clock()
        patcher = mock.patch.object(milestones.time, "monotonic", self.clock)
        patcher.start()
        self.addCleanup(patcher.stop)
        args = SimpleNamespace(db=self.db, address="127.0.0.1:1", user="demo",
                               root=folder)
        self.watch = milestones.Watch(args, self.relay,
                                      milestones.channel_names(CONFIG))

    def sql(self, *statements):
        con = sqlite3.connect(self.db)
        for s in statements:
            con.execute(s)
        con.commit()
        con.close()

    def log_in(self, ids):
        self.sql("create table if not exists ConnectChannels (_id INTEGER "
                 "PRIMARY KEY, DiscoveryServerAddr TEXT, ID INTEGER, "
                 "Name TEXT, URL TEXT, Border INTEGER)",
                 *("insert into ConnectChannels(DiscoveryServerAddr, ID, "
                   "Name, Border) values('127.0.0.1:1', %s, 'n', %d)"
                   % (cid, 9 - i) for i, cid in enumerate(ids)))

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

        self.relay.members = {}
        self.sql("drop table ConnectChannels")
        self.assertEqual(self.lines(), ["run: logged out"])
        self.log_in(["100"])
        self.relay.members = {"100": ["demo"]}
        self.assertEqual(self.lines(), [
            "run: logged in as demo; the channel list offers 1 channels "
            "(No. and name): 1 Dispatch",
            "run: channel 1 Dispatch connected"])
        self.assertEqual(self.lines(3.0), [
            "run: the board has 1 channel connected: 1 Dispatch"])

    def test_a_channel_left_is_told_and_the_board_again(self):
        self.log_in(["100", "200"])
        self.relay.members = {"100": ["demo"], "200": ["demo"]}
        self.lines()
        self.lines()
        self.assertEqual(self.lines(3.0)[-1],
                         "run: the board has 2 channels connected: "
                         "1 Dispatch, 2 Field Team")
        self.relay.members = {"100": ["demo"]}
        self.assertEqual(self.lines(), ["run: channel 2 Field Team left"])
        self.assertEqual(self.lines(3.0), [
            "run: the board has 1 channel connected: 1 Dispatch"])

    def test_clips_name_the_channel_as_shown(self):
        self.log_in(["100"])
        self.lines()
        self.sql("insert into ptt(filePath, channelId, lockedName, playTime) "
                 "values('%s/data/a.wav', '100', 'Dispatch 2', 3)"
                 % self.watch.args_.root)
        self.assertIn("run: clip kept: data/a.wav (channel 1 Dispatch, "
                      "Dispatch 2, 3 s)", self.lines())


if __name__ == "__main__":
    unittest.main()

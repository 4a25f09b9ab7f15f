#!/usr/bin/env python3
"""Tells what the demo run of scripts/run has reached, one line each: every
log-in (the account's channels, as the channel list shows them), every
channel the relay stand-in counts the user a member of and every channel
left (at LOG OUT and at the close too), the board's channels once the
connecting has settled, every log-out, and every clip the program files (a
new row of its clip table, those filed at start-up included).

Channels are named as the program shows them: the channel's number (the
channel list's No. column, a tile's CH) and its display name (the local
name where the channel has one), read from the discovery stand-in's channel
configuration.  A log-in is asked of the discovery stand-in on its control
channel (answers on file descriptor 6, questions on 7): the program asks it
for the account's channel configuration at each log-in, so a log-in is told
when the count of configurations served to the user rises, with the
channels of the last one served.  The program's database gives the board's
order (each channel's slot in its connected-channels table) and the
log-outs: LOG OUT drops that table, while the close keeps it for the next
start (a table seen at a log-in may be one of an earlier run).  The
connected channels and the leaves are asked of the relay stand-in on its
control channel: answers on descriptor 3, questions on 4.  scripts/run
writes "program PID" on descriptor 5 once the program runs and closes it
once the program has ended: the watch then waits for the program's channels
to be left at the relay and its last clips to be filed, tells them, and
ends.
"""

import argparse
import os
import select
import sqlite3
import ssl
import subprocess
import sys
import time
import urllib.request
import xml.etree.ElementTree as ET

# Seconds without a channel joining or leaving before the board is told.
SETTLE_SECONDS = 2.0
# After a password prompt was answered its channel connects, later on a busy
# machine: the board waits this long from the prompt's end unless a channel
# joins or leaves first (then SETTLE_SECONDS from that).
PROMPT_SETTLE_SECONDS = 10.0
# Seconds the program's channels get to be left at the relay after LOG OUT
# and after the program's end: it leaves them 50 ms apart, and a channel
# that is still a member after this is not waited for any longer.
LEAVE_SECONDS = 10.0
# Seconds between two looks.
ROUND_SECONDS = 0.5
# The password prompt (and the program's notices, which have its size): a
# top-level window of the program of this size.  While one shows, the
# connecting waits for the user and has not settled.
PROMPT_SIZE = (310, 200)


def rows(db, sql, params=()):
    """The rows of a query, None when the database or table is not there
    (yet, or any more) or is busy: the next round asks again."""
    if not os.path.exists(db):
        return None
    try:
        con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=1)
        try:
            return con.execute(sql, params).fetchall()
        finally:
            con.close()
    except sqlite3.Error:
        return None


def channel_names(config_xml):
    """{channel ID: (number, display name)} of a channel configuration."""
    names = {}
    for channel in ET.fromstring(config_xml).iter("Channel"):
        cid = (channel.findtext("ID") or "").strip()
        number = (channel.findtext("No") or "").strip() or cid
        name = (channel.findtext("Name") or "").strip()
        local = channel.find("NameLocal")
        if local is not None and local.get("lang") and (local.text or "").strip():
            name = local.text.strip()
        if cid:
            names[cid] = (number, name)
    return names


def fetch_names(address, ca_file, attempts=30):
    """The channel names from the discovery stand-in, {} when it does not
    answer (the lines then show channel IDs)."""
    context = ssl.create_default_context(cafile=ca_file)
    url = f"https://{address}/10000021/pttChannels.xml"
    for _ in range(attempts):
        try:
            with urllib.request.urlopen(url, context=context, timeout=5) as r:
                return channel_names(r.read())
        except (OSError, ET.ParseError, ValueError):
            time.sleep(1)
    return {}


class Control:
    """A stand-in's control channel: a question line, one answer line."""

    def __init__(self, answers_fd, questions_fd):
        self.answers_ = os.fdopen(answers_fd, "r", buffering=1)
        self.questions_ = os.fdopen(questions_fd, "w", buffering=1)

    def ask(self, line, timeout=5.0):
        try:
            self.questions_.write(line + "\n")
            self.questions_.flush()
        except OSError:
            return ""
        ready, _, _ = select.select([self.answers_], [], [], timeout)
        return self.answers_.readline().strip() if ready else ""


def say(text):
    print(f"run: {text}", flush=True)


def prompt_open(pid):
    """Whether the program (process pid) shows a window of the password
    prompt's size on the X display; False without a display or xdotool."""
    if not pid or not os.environ.get("DISPLAY"):
        return False
    try:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(pid)], capture_output=True, text=True,
                               timeout=5)
        for window in found.stdout.split():
            shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell",
                                    window], capture_output=True, text=True,
                                   timeout=5)
            size = dict(line.split("=", 1) for line in shape.stdout.split()
                        if "=" in line)
            if (size.get("WIDTH"), size.get("HEIGHT")) == tuple(
                    str(n) for n in PROMPT_SIZE):
                return True
    except (OSError, subprocess.SubprocessError):
        pass
    return False


class Watch:
    def __init__(self, args, relay, discovery, names, clips_after=0,
                 prompt=lambda: False):
        self.args_ = args
        self.relay_ = relay
        self.discovery_ = discovery
        self.names_ = names
        self.prompt_ = prompt       # whether a password prompt shows
        self.served_ = 0            # configurations served, as last told
        self.account_ = None        # channel IDs while logged in, else None
        self.table_seen_ = False    # the table was there since the log-in
        self.connected_ = []        # in the order they connected
        self.leaves_ = {}           # channel -> the relay's leave count then
        self.changed_at_ = None     # last join or leave not yet told
        self.prompted_ = False      # a prompt came after that join or leave
        self.board_told_ = None     # the board as last told
        self.logging_out_ = None    # when LOG OUT was seen, till told
        self.last_clip_ = clips_after

    def shown(self, cid):
        number, name = self.names_.get(str(cid), (str(cid), ""))
        return f"{number} {name}".rstrip()

    def number_order(self, cid):
        number = self.names_.get(cid, (cid, ""))[0]
        return (0, int(number), cid) if number.isdigit() else (1, 0, cid)

    def listed(self, ids):
        return ", ".join(self.shown(c) for c in ids) or "none"

    def round(self):
        self.log_in_or_out()
        self.channels()
        self.logged_out()
        self.clips()

    def finish(self):
        """After the program's end: its channels are told as they are left
        at the relay (for LEAVE_SECONDS at most), then its last clips."""
        deadline = time.monotonic() + LEAVE_SECONDS
        while True:
            self.channels(board=False)
            if not self.connected_ or time.monotonic() >= deadline:
                break
            time.sleep(0.1)
        self.logged_out(force=True)
        self.clips()

    def served(self):
        """(count, channel IDs) of the channel configurations the discovery
        stand-in has served to the user; None when it does not answer."""
        words = self.discovery_.ask(f"served {self.args_.user}").split()
        if len(words) < 2 or words[0] != "served" or not words[1].isdigit():
            return None
        return int(words[1]), words[2:]

    def log_in_or_out(self):
        served = self.served()
        if served is not None and served[0] > self.served_:
            self.served_ = served[0]
            if self.account_ is not None:
                # Logged out and in again between two looks.
                self.account_ = None
                self.logging_out_ = time.monotonic()
            if self.logging_out_ is not None:
                # The last log-out is told first, after the channels seen
                # left since.
                self.channels(board=False)
            self.logged_out(force=True)
            self.account_ = sorted(served[1], key=self.number_order)
            self.table_seen_ = False
            self.connected_, self.board_told_ = [], None
            say(f"logged in as {self.args_.user}; the channel list offers "
                f"{len(self.account_)} channels (No. and name): "
                + self.listed(self.account_))
        if self.account_ is None:
            return
        # The program files its channels in the table after the log-in
        # (into one an earlier run left, or a new one); LOG OUT drops it
        # first and leaves the channels after: "logged out" is told once
        # they are seen left.
        there = self.table_there()
        if there:
            self.table_seen_ = True
        elif there is False and self.table_seen_:
            self.account_ = None
            self.logging_out_ = time.monotonic()

    def logged_out(self, force=False):
        """Tells the log-out once its channels are seen left (or have had
        LEAVE_SECONDS), or at once when forced."""
        if self.logging_out_ is None:
            return
        waited = time.monotonic() - self.logging_out_
        if self.connected_ and waited < LEAVE_SECONDS and not force:
            return
        self.logging_out_ = None
        self.connected_, self.board_told_, self.changed_at_ = [], None, None
        self.prompted_ = False
        say("logged out")

    def table_there(self):
        """Whether the connected-channels table is there; None while the
        database cannot tell (not made yet, or busy)."""
        found = rows(self.args_.db, "select count(*) from sqlite_master where"
                     " type = 'table' and name = 'ConnectChannels'")
        return None if found is None else found[0][0] > 0

    def leave_count(self, cid):
        for word in self.relay_.ask(f"report {cid}").split():
            if word.startswith("leave="):
                return int(word[6:])
        return 0

    def channels(self, board=True):
        account = self.account_ or []
        for cid in account + [c for c in self.connected_ if c not in account]:
            members = self.relay_.ask(f"members {cid}").split()[1:]
            here = self.args_.user in members
            if here and cid not in self.connected_ and self.account_:
                self.connected_.append(cid)
                self.leaves_[cid] = self.leave_count(cid)
                self.changed_at_ = time.monotonic()
                self.prompted_ = False
                say(f"channel {self.shown(cid)} connected")
            elif not here and cid in self.connected_:
                self.connected_.remove(cid)
                self.changed_at_ = time.monotonic()
                self.prompted_ = False
                if self.leave_count(cid) > self.leaves_.pop(cid, 0):
                    say(f"channel {self.shown(cid)} left")
                else:
                    say(f"channel {self.shown(cid)} gone: its connection "
                        "closed without a leave")
        if board and self.account_ is not None:
            self.board()

    def board_order(self):
        """The connected channels in the board's order: by the slot the
        program filed for each (the tiles stand in slot order)."""
        slots = {str(r[0]): r[1] for r in rows(
            self.args_.db, "select ID, Border from ConnectChannels where "
            "DiscoveryServerAddr = ?", (self.args_.address,)) or []
            if isinstance(r[1], int)}
        return sorted(self.connected_, key=lambda c: (
            (0, slots[c]) if c in slots else (1, 0), self.number_order(c)))

    def board(self):
        if self.prompted_ and self.prompt_():
            # The prompt still waits for the user: the quiet counts from
            # its end, however long the user takes to answer.
            self.changed_at_ = time.monotonic()
            return
        quiet = PROMPT_SETTLE_SECONDS if self.prompted_ else SETTLE_SECONDS
        settled = (self.changed_at_ is not None
                   and time.monotonic() - self.changed_at_ >= quiet)
        if not settled:
            return
        board = self.board_order()
        if self.board_told_ == board:
            self.changed_at_, self.prompted_ = None, False
            return
        if self.prompt_():
            # The user answers the prompt, then its channel connects: the
            # quiet that settles the board counts from the prompt's end.
            self.changed_at_ = time.monotonic()
            self.prompted_ = True
            return
        self.board_told_ = board
        self.changed_at_, self.prompted_ = None, False
        say(f"the board has {len(board)} channel"
            f"{'' if len(board) == 1 else 's'} connected: "
            + self.listed(board))

    def clips(self):
        for row in rows(self.args_.db, "select _id, filePath, channelId, "
                        "lockedName, playTime from ptt where _id > ? "
                        "order by _id", (self.last_clip_,)) or []:
            self.last_clip_, path, channel, talker, seconds = row
            root = self.args_.root
            shown = os.path.relpath(path, root) \
                if path.startswith(root + "/") else path
            say(f"clip kept: {shown} (channel {self.shown(channel)}, "
                f"{talker}, {seconds} s)")


def last_clip(db):
    """The newest row of the clip table, 0 when there is none (yet)."""
    found = rows(db, "select max(_id) from ptt")
    return (found[0][0] if found else 0) or 0


def watch(args):
    relay = Control(3, 4)
    run = os.fdopen(5, "r", buffering=1)
    discovery = Control(6, 7)
    program = {"pid": None}
    names = fetch_names(args.address, args.ca)
    w = Watch(args, relay, discovery, names, args.clips_after,
              lambda: prompt_open(program["pid"]))
    while True:
        w.round()
        ready, _, _ = select.select([run], [], [], ROUND_SECONDS)
        if not ready:
            continue
        line = run.readline()
        if not line:
            break                       # the program has ended
        words = line.split()
        if len(words) == 2 and words[0] == "program" and words[1].isdigit():
            program["pid"] = int(words[1])
    w.finish()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--db", required=True, help="the program's database")
    p.add_argument("--last-clip", action="store_true",
                   help="print the newest clip row's number and end")
    p.add_argument("--clips-after", type=int, default=0,
                   help="clip rows up to this one are not told")
    p.add_argument("--address",
                   help="the discovery address the program logs in to")
    p.add_argument("--ca", help="the discovery stand-in's test CA (PEM)")
    p.add_argument("--user", help="the login ID")
    p.add_argument("--root", help="paths are shown relative to this folder")
    args = p.parse_args()
    if args.last_clip:
        print(last_clip(args.db))
        return 0
    for name in ("address", "ca", "user", "root"):
        if getattr(args, name) is None:
            p.error(f"--{name} is needed")
    try:
        watch(args)
    except (KeyboardInterrupt, BrokenPipeError):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

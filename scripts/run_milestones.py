#!/usr/bin/env python3
"""Tells what the demo run of scripts/run has reached, one line each: every
log-in (the account's channels, as the channel list shows them), every
channel the relay stand-in counts the user a member of, the board's
channels once the connecting has settled, every log-out, and every clip the
program files (a new row of its clip table).

Channels are named as the program shows them: the channel's number (the
channel list's No. column, a tile's CH) and its display name (the local
name where the channel has one), read from the discovery stand-in's channel
configuration.  A log-in is seen in the program's database (the log-in
files the account's channels in its connected-channels table under this
run's discovery address; LOG OUT drops that table); the connected channels
are asked of the relay stand-in on its control channel: answers on file
descriptor 3, questions on 4.  It ends when its parent (scripts/run) ends.
"""

import argparse
import os
import select
import sqlite3
import ssl
import sys
import time
import urllib.request
import xml.etree.ElementTree as ET

# Seconds without a channel joining or leaving before the board is told.
SETTLE_SECONDS = 2.0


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


class Relay:
    """The relay stand-in's control channel."""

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


class Watch:
    def __init__(self, args, relay, names):
        self.args_ = args
        self.relay_ = relay
        self.names_ = names
        self.account_ = None        # channel IDs while logged in, else None
        self.connected_ = []        # in the order they connected
        self.changed_at_ = None     # last join or leave not yet told
        self.board_told_ = None     # the board as last told
        found = rows(args.db, "select max(_id) from ptt")
        self.last_clip_ = (found[0][0] if found else 0) or 0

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
        if self.account_ is not None:
            self.channels()
        self.clips()

    def log_in_or_out(self):
        found = rows(self.args_.db, "select ID from ConnectChannels where "
                     "DiscoveryServerAddr = ? order by Border",
                     (self.args_.address,))
        if self.account_ is None and found:
            self.account_ = sorted((str(r[0]) for r in found),
                                   key=self.number_order)
            self.connected_, self.board_told_ = [], None
            say(f"logged in as {self.args_.user}; the channel list offers "
                f"{len(self.account_)} channels (No. and name): "
                + self.listed(self.account_))
        elif self.account_ is not None and found is None \
                and os.path.exists(self.args_.db) and self.table_gone():
            self.account_ = None
            say("logged out")

    def table_gone(self):
        found = rows(self.args_.db, "select count(*) from sqlite_master where"
                     " type = 'table' and name = 'ConnectChannels'")
        return found is not None and found[0][0] == 0

    def channels(self):
        for cid in self.account_:
            members = self.relay_.ask(f"members {cid}").split()[1:]
            here = self.args_.user in members
            if here and cid not in self.connected_:
                self.connected_.append(cid)
                self.changed_at_ = time.monotonic()
                say(f"channel {self.shown(cid)} connected")
            elif not here and cid in self.connected_:
                self.connected_.remove(cid)
                self.changed_at_ = time.monotonic()
                say(f"channel {self.shown(cid)} left")
        settled = (self.changed_at_ is not None
                   and time.monotonic() - self.changed_at_ >= SETTLE_SECONDS)
        if settled and self.board_told_ != self.connected_:
            self.board_told_ = list(self.connected_)
            self.changed_at_ = None
            # The tiles follow the channel list's order.
            board = sorted(self.connected_, key=self.number_order)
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


def watch(args):
    relay = Relay(3, 4)
    parent = os.getppid()
    names = fetch_names(args.address, args.ca)
    w = Watch(args, relay, names)
    while os.getppid() == parent:
        w.round()
        time.sleep(0.5)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--db", required=True, help="the program's database")
    p.add_argument("--address", required=True,
                   help="the discovery address the program logs in to")
    p.add_argument("--ca", required=True,
                   help="the discovery stand-in's test CA (PEM)")
    p.add_argument("--user", required=True, help="the login ID")
    p.add_argument("--root", required=True,
                   help="paths are shown relative to this folder")
    args = p.parse_args()
    try:
        watch(args)
    except (KeyboardInterrupt, BrokenPipeError):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tells what the demo run of scripts/run has reached, one line each: the
log-in (the board's channels in the program's database under this run's
discovery address), every channel the relay stand-in counts the user a
member of, and every clip the program files (a new row of its clip table).

It reads the program's database read-only and asks the relay stand-in on
its control channel: answers on file descriptor 3, questions on 4. It ends
when its parent (scripts/run) ends."""

import argparse
import os
import select
import sqlite3
import sys
import time


def rows(db, sql, params=()):
    """The rows of a query, [] when the database or table is not there (yet)
    or is busy: the next round asks again."""
    if not os.path.exists(db):
        return []
    try:
        con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=1)
        try:
            return con.execute(sql, params).fetchall()
        finally:
            con.close()
    except sqlite3.Error:
        return []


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


def watch(args):
    relay = Relay(3, 4)
    parent = os.getppid()
    last_clip = (rows(args.db, "select max(_id) from ptt") or [(0,)])[0][0] or 0
    board = []
    connected = set()
    while os.getppid() == parent:
        if not board:
            board = rows(args.db, "select ID, Name from ConnectChannels "
                         "where DiscoveryServerAddr = ? order by Border",
                         (args.address,))
            if board:
                say(f"logged in as {args.user}; the board has "
                    f"{len(board)} channels: "
                    + ", ".join(f"{i} {n}" for i, n in board))
        for channel, name in board:
            if channel in connected:
                continue
            members = relay.ask(f"members {channel}").split()[1:]
            if args.user in members:
                connected.add(channel)
                say(f"channel {channel} ({name}) connected")
        for row in rows(args.db, "select _id, filePath, channelId, lockedName,"
                        " playTime from ptt where _id > ? order by _id",
                        (last_clip,)):
            last_clip, path, channel, talker, seconds = row
            shown = os.path.relpath(path, args.root) \
                if path.startswith(args.root + "/") else path
            say(f"clip kept: {shown} (channel {channel}, {talker}, "
                f"{seconds} s)")
        time.sleep(1)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--db", required=True, help="the program's database")
    p.add_argument("--address", required=True,
                   help="the discovery address the program logs in to")
    p.add_argument("--user", required=True, help="the login ID")
    p.add_argument("--root", required=True,
                   help="paths are shown relative to this folder")
    args = p.parse_args()
    try:
        watch(args)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""scripts/run as a user at a terminal meets it: the real script, the real
program and both stand-ins, in a tree of its own (the script and its
milestones' watch as they are in the repository, the build's programs,
stand-ins for the package and build steps, which have nothing to do
there), so that the demo user's folders are this test's own.

Ctrl-C is a SIGINT to the script's process group, as a terminal sends it.
Off-screen the program logs in by itself; on a display (an Xvfb of the
test's own) it is clicked through with xdotool.  Every wait polls until a
deadline; nothing sleeps as a check except where a line must not come."""

import glob
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__)))))
BIN = os.environ.get("CORVALA_BIN", os.path.join(ROOT, "build", "bin"))

CHANNELS = {"100": "1 Dispatch", "200": "2 Field Team", "300": "3 Secure Ops",
            "400": "4 Public Info", "500": "5 \ubb3c\ub958"}
START_S = 120      # the stand-ins make their test CA first: slow when busy
ANSWER_S = 30
CLOSE_S = 60

# Window sizes and spots of the program, as its tests of the main road use.
LOGIN = (300, 460)
LIST = (472, 305)
MAIN = (953, 404)
PROMPT = (310, 200)
CONNECT = (208, 341)
LIST_OK = (234, 266)
LIST_TITLE = (236, 20)
LOG_OUT = (870, 67)
CLOSE_BOX_FROM_RIGHT, CLOSE_BOX_Y = 24, 17


def poll(done, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        value = done()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


class Tree:
    """A folder shaped as the repository for scripts/run."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="run-script-")
        scripts = os.path.join(self.root, "scripts")
        os.makedirs(scripts)
        for name in ("run", "run_milestones.py"):
            os.symlink(os.path.join(ROOT, "scripts", name),
                       os.path.join(scripts, name))
        for name in ("deps", "build"):
            with open(os.path.join(scripts, name), "w") as f:
                f.write("#!/bin/sh\nexit 0\n")
            os.chmod(os.path.join(scripts, name), 0o755)
        os.symlink(os.path.join(ROOT, "tests"), os.path.join(self.root, "tests"))
        os.makedirs(os.path.join(self.root, "build"))
        os.symlink(BIN, os.path.join(self.root, "build", "bin"))
        self.demo = os.path.join(self.root, "build", "demo")
        self.records = os.path.join(self.demo, "data", "Corvala", "Record")
        self.db = os.path.join(self.demo, "data", "Corvala", "Corvala.db")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def open_clip_bytes(self):
        sizes = [os.path.getsize(p) for p in
                 glob.glob(os.path.join(self.records, "__Tmp*.wtmp"))]
        return max(sizes, default=0)

    def left_overs(self):
        return glob.glob(os.path.join(self.records, "__Tmp*"))

    def connected_channels(self):
        """The channel IDs in the program's connected-channels table, None
        while there is no such table."""
        if not os.path.exists(self.db):
            return None
        con = sqlite3.connect(self.db)
        try:
            return sorted(str(r[0]) for r in con.execute(
                "select ID from ConnectChannels"))
        except sqlite3.Error:
            return None
        finally:
            con.close()

    def clip_paths(self):
        if not os.path.exists(self.db):
            return []
        con = sqlite3.connect(self.db)
        try:
            return [r[0] for r in con.execute(
                "select filePath from ptt order by _id")]
        except sqlite3.Error:
            return []
        finally:
            con.close()


class Run:
    """scripts/run in a session of its own; its lines read as they come."""

    def __init__(self, tree, display):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER",
                     "PULSE_SERVER", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        if display:
            env["DISPLAY"] = display
        env["CORVALA_DEMO_SECONDS"] = "600"
        self.proc_ = subprocess.Popen(
            [os.path.join(tree.root, "scripts", "run")], cwd=tree.root,
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, start_new_session=True,
            preexec_fn=self._as_from_a_terminal)
        self.lines_ = []
        self.lock_ = threading.Lock()
        self.reader_ = threading.Thread(target=self._read, daemon=True)
        self.reader_.start()

    @staticmethod
    def _as_from_a_terminal():
        # A shell at a terminal starts its commands with SIGINT at its
        # default; one in the background (a test runner's wrapper) leaves
        # it ignored, and a shell started so cannot trap it.
        signal.signal(signal.SIGINT, signal.SIG_DFL)

    def _read(self):
        for raw in self.proc_.stdout:
            with self.lock_:
                self.lines_.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def lines(self):
        with self.lock_:
            return list(self.lines_)

    def text(self):
        return "\n".join(self.lines())

    def mark(self):
        return len(self.lines())

    def since(self, mark):
        return self.lines()[mark:]

    def wait_line(self, pattern, seconds=ANSWER_S, after=0):
        found = poll(lambda: next((l for l in self.since(after)
                                   if re.search(pattern, l)), None), seconds)
        return found

    def program_pid(self):
        """The program's process id: the child of the script named
        Corvala."""
        def read(path):
            try:
                with open(path) as f:
                    return f.read()
            except OSError:
                return ""
        for pid in read(f"/proc/{self.proc_.pid}/task/{self.proc_.pid}"
                        "/children").split():
            if read(f"/proc/{pid}/comm").strip() == "Corvala":
                return int(pid)
        return None

    def ctrl_c(self):
        os.killpg(self.proc_.pid, signal.SIGINT)

    def terminate(self):
        """A SIGTERM to the script alone, as kill(1) sends it."""
        os.kill(self.proc_.pid, signal.SIGTERM)

    def wait(self, seconds=CLOSE_S):
        try:
            status = self.proc_.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None
        self.reader_.join(5)
        return status

    def kill(self):
        # The program has a process group of its own: found first, and
        # killed before the pipe it holds is let go.
        pid = self.program_pid()
        if self.proc_.poll() is None:
            try:
                os.killpg(self.proc_.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc_.wait()
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.reader_.join(10)
        if not self.reader_.is_alive():
            self.proc_.stdout.close()


def xdotool(*args):
    # The time-out only keeps a hung xdotool from hanging the test: on two
    # busy cores, with three programs starting, one call has taken over 10 s.
    return subprocess.run(["xdotool"] + [str(a) for a in args],
                          capture_output=True, text=True,
                          timeout=ANSWER_S).stdout


def window_of(pid, size):
    for window in xdotool("search", "--onlyvisible", "--pid", pid).split():
        shape = dict(l.split("=", 1) for l in xdotool(
            "getwindowgeometry", "--shell", window).split() if "=" in l)
        if (shape.get("WIDTH"), shape.get("HEIGHT")) == tuple(map(str, size)):
            return window
    return None


def click(window, spot):
    xdotool("mousemove", "--window", window, spot[0], spot[1], "click", 1)


def geometry(window):
    return {k: int(v) for k, v in (l.split("=", 1) for l in xdotool(
        "getwindowgeometry", "--shell", window).split() if "=" in l)
        if v.isdigit()}


def grab(window, left, top, width, height):
    """The pixels of a rectangle of the window on the screen (raw RGB),
    without the pointer."""
    at = geometry(window)
    return subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
         "-video_size",
         f"{width}x{height}", "-i",
         f"{os.environ['DISPLAY']}+{at['X'] + left},{at['Y'] + top}",
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        capture_output=True, timeout=30).stdout


def settled(window, size, seconds=ANSWER_S):
    """Waits until two looks at the window, 0.2 s apart, see the same
    picture: it is drawn and takes clicks."""
    last = [None]

    def same():
        picture = grab(window, 0, 0, *size)
        done = bool(picture) and picture == last[0]
        last[0] = picture
        return done
    return poll(same, seconds, step=0.2)


def tick_box(window, spot):
    """What the tick box centred on spot shows: "ticked", "empty", or None
    while no box is drawn there (a grey frame, inside it a square that is
    black when ticked and white when not)."""
    side = 13
    picture = grab(window, spot[0] - side // 2, spot[1] - side // 2, side, side)
    if len(picture) != side * side * 3:
        return None

    def light(x, y):
        at = (y * side + x) * 3
        return sum(picture[at:at + 3])
    edge = range(side)
    frame = [light(x, y) for x in edge for y in (0, side - 1)] + \
        [light(x, y) for y in edge for x in (0, side - 1)]
    if not all(300 < v < 600 for v in frame):
        return None
    inside = [light(x, y) for x in range(3, side - 3) for y in range(3, side - 3)]
    if all(v < 100 for v in inside):
        return "ticked"
    if all(v > 700 for v in inside):
        return "empty"
    return None


def tick(window, spot):
    """Ticks a box as a user does: once it shows empty, one click, then
    waits to see the tick (each click turns the tick over, so a second
    click while the first is still on its way takes the tick off again)."""
    if poll(lambda: tick_box(window, spot), ANSWER_S, step=0.2) != "empty":
        return False
    click(window, spot)
    return poll(lambda: tick_box(window, spot) == "ticked", ANSWER_S,
                step=0.2)


def left_lines(lines):
    return sorted(l for l in lines if l.startswith("run: channel ")
                  and l.endswith(" left"))


def every_left(names):
    return sorted(f"run: channel {n} left" for n in names)


class RunTest(unittest.TestCase):
    display = None

    def setUp(self):
        self.tree = Tree()
        self.addCleanup(self.tree.remove)

    def start(self):
        run = Run(self.tree, self.display)
        self.addCleanup(run.kill)
        return run

    def talk_being_received(self, run):
        """Waits until the scripted talker's talk is being filed (an open
        clip with some seconds' audio in it); returns the number of clips
        filed before that talk's. The count is read before the open clip:
        a talk that ends meanwhile is filed after it was counted."""
        seen = {}

        def receiving():
            seen["filed"] = len(self.tree.clip_paths())
            return self.tree.open_clip_bytes() > 44 + 1600
        self.assertTrue(poll(receiving, ANSWER_S),
                        "no talk reached a clip\n" + run.text())
        return seen["filed"]

    def expect_closed_by_ctrl_c(self, run, names):
        """Ctrl-C with a talk being received: status 130 once the program
        has closed as its close box does."""
        filed = self.talk_being_received(run)
        mark = run.mark()
        run.ctrl_c()
        status = run.wait()
        after = run.since(mark)
        self.assertEqual(status, 130, run.text())
        # Each channel's leave reached the relay (a connection that only
        # closed would be told as "gone").
        self.assertEqual(left_lines(after), every_left(names), run.text())
        self.assertFalse([l for l in after if " gone:" in l], run.text())
        # The talk being received is filed, whole, and told (by the close,
        # or before it when the talk ended as Ctrl-C came).
        clips = self.tree.clip_paths()
        self.assertEqual(len(clips), filed + 1, run.text())
        self.assertTrue(os.path.getsize(clips[-1]) > 44 + 1600)
        self.assertTrue([l for l in run.lines()
                         if l.startswith("run: clip kept: ")
                         and os.path.basename(clips[-1]) in l], run.text())
        self.assertEqual(self.tree.left_overs(), [])


class OffScreenTest(RunTest):
    """Without a display: the program logs in by itself and connects
    No. 1, 4 and 5."""

    NAMES = [CHANNELS[c] for c in ("100", "400", "500")]
    BOARD = "the board has 3 channels connected: 1 Dispatch, 4 Public Info, 5 "

    def test_ctrl_c_closes_the_program_as_its_close_box_does(self):
        run = self.start()
        self.assertTrue(run.wait_line(self.BOARD, START_S), run.text())
        self.expect_closed_by_ctrl_c(run, self.NAMES)

    def test_a_clip_recovered_at_start_is_told(self):
        # The program is killed while a talk is being filed: its open clip
        # stays behind, and the next run's program files it at its start.
        run = self.start()
        self.assertTrue(run.wait_line(self.BOARD, START_S), run.text())
        self.talk_being_received(run)
        pid = run.program_pid()
        self.assertIsNotNone(pid)
        filed = len(self.tree.clip_paths())
        os.kill(pid, signal.SIGKILL)
        self.assertIsNotNone(run.wait(), run.text())
        self.assertTrue(self.tree.left_overs())

        again = self.start()
        self.assertTrue(again.wait_line("^run: logged in", START_S),
                        again.text())
        recovered = poll(lambda: self.tree.clip_paths()[filed:filed + 1],
                         ANSWER_S)
        self.assertTrue(recovered, again.text())
        self.assertTrue(again.wait_line(
            "^run: clip kept: .*" + re.escape(os.path.basename(recovered[0]))),
            again.text())
        again.ctrl_c()
        self.assertEqual(again.wait(), 130, again.text())


    PORTS = (r"^run: relay stand-in on 127\.0\.0\.1:(\d+), "
             r"discovery stand-in on https://127\.0\.0\.1:(\d+)$")

    def ports_of_a_run(self):
        """Starts a run, reads the stand-ins' ports it tells and ends it
        with Ctrl-C; returns them with the run's lines."""
        run = self.start()
        line = run.wait_line(self.PORTS, START_S)
        self.assertTrue(line, run.text())
        run.ctrl_c()
        self.assertEqual(run.wait(), 130, run.text())
        relay, discovery = re.match(self.PORTS, line).groups()
        return int(relay), int(discovery), run.text()

    def test_the_stand_ins_keep_their_ports_while_they_are_free(self):
        # The program finds its chat by the discovery address with its
        # port: a second run has the first run's.
        first = self.ports_of_a_run()[:2]
        self.assertEqual(self.ports_of_a_run()[:2], first)
        # A port that another program holds: that stand-in takes another,
        # and the run says so; the free one stays.
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", first[1]))
        holder.listen()
        relay, discovery, text = self.ports_of_a_run()
        self.assertEqual(relay, first[0], text)
        self.assertNotEqual(discovery, first[1], text)
        self.assertIn(f"port {first[1]} of the last run's discovery "
                      "stand-in is taken", text)


class OnDisplayTest(RunTest):
    """On a display: CONNECT, then No. 1, 3 and 4 ticked in the channel
    list (rows 1, 3 and 4; none asks the user for a password)."""

    NAMES = [CHANNELS[c] for c in ("100", "300", "400")]
    BOARD = ("the board has 3 channels connected: 1 Dispatch, 3 Secure Ops, "
             "4 Public Info$")

    def setUp(self):
        super().setUp()
        self.display = os.environ["DISPLAY"]

    def log_in(self, run, rows, before_connect=None):
        """CONNECT, then the rows ticked in the channel list and OK; with
        before_connect, that is called once the login dialog is drawn,
        before CONNECT."""
        pid = poll(run.program_pid, START_S)
        self.assertTrue(pid, run.text())
        login = poll(lambda: window_of(pid, LOGIN), START_S)
        self.assertTrue(login, "no login dialog\n" + run.text())
        # CONNECT, once: the dialog takes clicks once it is drawn.
        self.assertTrue(settled(login, LOGIN), "the login dialog was never "
                        "drawn")
        if before_connect:
            before_connect()
        click(login, CONNECT)
        listed = poll(lambda: window_of(pid, LIST), ANSWER_S)
        self.assertTrue(listed, "no channel list\n" + run.text())
        self.assertTrue(settled(listed, LIST), "the list was never drawn")
        # Two clicks closer than a double click's radius would be one: a
        # click on the list's title goes between the rows.
        for row in rows:
            self.assertTrue(tick(listed, (28, 110 + 25 * row)),
                            f"row {row} was never ticked")
            click(listed, LIST_TITLE)
        click(listed, LIST_OK)
        return pid

    def main_window(self, pid):
        window = poll(lambda: window_of(pid, MAIN), ANSWER_S)
        self.assertTrue(window)
        return window

    def test_log_out_and_the_close_box_tell_every_channel_left(self):
        run = self.start()
        pid = self.log_in(run, [0, 2, 3])
        self.assertTrue(run.wait_line(self.BOARD, START_S), run.text())
        mark = run.mark()
        click(self.main_window(pid), LOG_OUT)
        self.assertTrue(run.wait_line("^run: logged out$", ANSWER_S, mark),
                        run.text())
        self.assertEqual(left_lines(run.since(mark)), every_left(self.NAMES),
                         run.text())
        # Every "left" comes before "logged out" (a clip filed at the
        # log-out may come after it).
        told = run.since(mark)
        self.assertTrue(all(told.index(l) < told.index("run: logged out")
                            for l in left_lines(told)), run.text())

        mark = run.mark()
        pid = self.log_in(run, [0, 2, 3])
        self.assertTrue(run.wait_line(self.BOARD, ANSWER_S, mark), run.text())
        main = self.main_window(pid)
        mark = run.mark()
        width = int(dict(l.split("=", 1) for l in xdotool(
            "getwindowgeometry", "--shell", main).split())["WIDTH"])
        click(main, (width - CLOSE_BOX_FROM_RIGHT, CLOSE_BOX_Y))
        self.assertEqual(run.wait(), 0, run.text())
        self.assertEqual(left_lines(run.since(mark)), every_left(self.NAMES),
                         run.text())

    def test_ctrl_c_closes_the_program_as_its_close_box_does(self):
        run = self.start()
        self.log_in(run, [0, 2, 3])
        self.assertTrue(run.wait_line(self.BOARD, START_S), run.text())
        self.expect_closed_by_ctrl_c(run, self.NAMES)

    def prompt_of(self, run, pid):
        prompt = poll(lambda: window_of(pid, PROMPT), ANSWER_S)
        self.assertTrue(prompt, "no password prompt\n" + run.text())
        return prompt

    def answer_prompt(self, prompt, password):
        """Types the password into the prompt, and Enter. The key goes to
        the focused prompt as a key of the keyboard: one sent to the prompt
        alone would have its release sent to the prompt too, which is gone
        by then, and the key would stay held for the next program."""
        self.assertTrue(settled(prompt, PROMPT), "the prompt was never drawn")
        xdotool("windowfocus", "--sync", prompt)
        xdotool("type", "--window", prompt, password)
        xdotool("key", "Return")

    def test_the_board_is_told_once_the_password_prompt_is_answered(self):
        run = self.start()
        prompt = self.prompt_of(run, self.log_in(run, [0, 1]))
        self.assertTrue(run.wait_line("^run: channel 1 Dispatch connected"),
                        run.text())
        # Connecting has not settled while the prompt waits for the user.
        time.sleep(4)
        self.assertFalse(run.wait_line("the board has", 0), run.text())
        self.answer_prompt(prompt, "fieldteam")
        self.assertTrue(run.wait_line(
            "^run: the board has 2 channels connected: 1 Dispatch, "
            "2 Field Team$"), run.text())
        self.assertEqual(len([l for l in run.lines() if "the board has" in l]),
                         1, run.text())
        run.ctrl_c()
        self.assertEqual(run.wait(), 130, run.text())

    def test_a_log_in_after_a_close_is_told_when_it_happens(self):
        # A run ended without LOG OUT leaves the account's channels filed
        # in the program's table for the next start.
        run = self.start()
        self.log_in(run, [0, 2, 3])
        self.assertTrue(run.wait_line(self.BOARD, START_S), run.text())
        run.terminate()
        self.assertEqual(run.wait(), 143, run.text())
        self.assertEqual(self.tree.connected_channels(), sorted(CHANNELS),
                         run.text())

        again = self.start()
        clicked = {}

        def nothing_told_yet():
            self.assertFalse(again.wait_line("^run: logged in", 0),
                             "a log-in told before CONNECT\n" + again.text())
            clicked["mark"] = again.mark()
        self.log_in(again, [0, 2, 3], before_connect=nothing_told_yet)
        self.assertTrue(again.wait_line(
            "^run: logged in as demo; the channel list offers 5 channels "
            r"\(No\. and name\): 1 Dispatch, 2 Field Team, 3 Secure Ops, "
            "4 Public Info, 5 ", ANSWER_S, clicked["mark"]), again.text())
        self.assertTrue(again.wait_line(self.BOARD, START_S, clicked["mark"]),
                        again.text())
        self.assertEqual(len([l for l in again.lines()
                              if l.startswith("run: logged in")]), 1,
                         again.text())
        again.ctrl_c()
        self.assertEqual(again.wait(), 130, again.text())

    def test_a_channel_refused_at_its_prompt_connects_in_the_next_run(self):
        run = self.start()
        pid = self.log_in(run, [0, 1])
        self.answer_prompt(self.prompt_of(run, pid), "wrong")
        # The relay refuses the password: the program takes No. 2 out of
        # its connected channels, and the close leaves the rest filed.
        self.assertTrue(poll(lambda: self.tree.connected_channels() == [
            "100", "300", "400", "500"], ANSWER_S), run.text())
        run.ctrl_c()
        self.assertEqual(run.wait(), 130, run.text())

        again = self.start()
        pid = self.log_in(again, [0, 1])
        self.answer_prompt(self.prompt_of(again, pid), "fieldteam")
        self.assertTrue(again.wait_line(
            "^run: channel 2 Field Team connected$", ANSWER_S), again.text())
        self.assertTrue(again.wait_line(
            "^run: the board has 2 channels connected: 1 Dispatch, "
            "2 Field Team$"), again.text())
        again.ctrl_c()
        self.assertEqual(again.wait(), 130, again.text())


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Hostile clients of the command port against the running program.

usage: port_fuzz_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

RENDER_SHOT is the renderer of tools/ (render-shot), which makes the small movie that the words work on.

Every word of the port is sent with hostile arguments (extreme and overflowing numbers, huge and odd texts, paths of
devices and of nothing, handles that name no window, words of other kinds) by several clients at once; other clients log
in, start a transaction, take the lock or begin a text and go away in the middle; then the program is killed at random
moments of a save, and saves onto a full disk; the user's keys, clicks, drags and wheel go to the window while a client
holds a transaction of each kind open, alone or with other clients trying theirs, and clients' words come while the user
drags; damaged copies of projects, movies, images, meshes, scripts and USD stages are read through the words that read
them. Then an admitted AI client, with every other permission as shipped, sends every word and opens each window of the
menus, typing, choosing and clicking in it: the settings that the permissions protect, the user's other projects and the
folders outside the project's stay as they were. Last, the program starts on damaged support files (camera databases,
layouts, toolbars, lens presets, languages) and opens the windows that read them. The program must answer every line,
keep running, lose nothing that it had saved, nor a client's open change, and leave no half-written file under a
project's name. A crash, a hang or a loss is a failure; the figures are printed at the end.

MORAVELLE_PORT_FUZZ sets the number of hostile lines (600 by default, a few hundred a minute), and the dropped clients,
kills and full-disk saves grow with it; MORAVELLE_PORT_FUZZ_SEED repeats a run. Each failure prints the lines that led
to it.
"""

import json
import os
import random
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_port_client import check, parse, program_environment, quote  # noqa: E402

REPLY_WAIT = 30  # seconds for the answer to one line, dialogs dismissed meanwhile
# LOCK waits by design while another client holds the lock or an open transaction, and that client may be in the middle
# of a slow line of its own: a line with LOCK is given longer before it counts as a hang.
LOCK_WAIT = 120
CLEAN_UP = "UNLOCK UNLOCK UNLOCK CLEARSTACK SUBCANCEL CANCEL MONDOCANCEL WFPCANCEL CANCELP"
CLIENTS = 3

WORDS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "app", "listener",
                          "command_words.cpp")

# Words that end the program or wait by their nature: QUIT ends it (sent once, at the end), SNOOP waits for the user's
# next action, LMARESPONSE waits a while after a wrong answer.
SPARED = {"QUIT", "SNOOP"}
BY_INTENT = {"MESSAGE", "YESNOCANCEL"}


def port_words():
    """The port's command words and its named constants, from the table the program is built from."""
    with open(WORDS_FILE) as table:
        entries = re.findall(r'\{"(\w+)", (\d+), ListenerWordKind::(\w+)\}', table.read())
    commands = [name for name, _, kind in entries if kind != "Constant" and name not in SPARED]
    constants = [name for name, _, kind in entries if kind == "Constant"]
    return commands, constants


class Connection:
    """One client's socket, with every wait bounded."""

    def __init__(self, port, pin, log_in=True):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=REPLY_WAIT)
        self.pending = b""
        if log_in:
            self.socket.sendall(pin.encode() + b"\n")

    def send(self, line):
        self.socket.sendall(line if isinstance(line, bytes) else line.encode("utf-8", "surrogateescape"))

    def reply(self, limit):
        """The next reply line, or None when none came within `limit` seconds; "<closed>" when the program let go."""
        deadline = time.monotonic() + limit
        while b"\r\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.socket.settimeout(min(left, 1.0))
            try:
                chunk = self.socket.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return "<closed>"
            if not chunk:
                return "<closed>"
            self.pending += chunk
        line, self.pending = self.pending.split(b"\r\n", 1)
        return line.decode(errors="replace")

    def ask(self, line, limit=REPLY_WAIT):
        self.send(line + "\n")
        return self.reply(limit)

    def close(self, reset=False):
        if reset:  # a client that vanishes: the program sees a reset, not an orderly end
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        self.socket.close()


class Program:
    """The program on a user folder of its own, with its command port on a free port."""

    def __init__(self, program, user_folder, arguments=(), file_size_limit=None, output=None, dismiss=False):
        self.port, self.pin, environment = program_environment(user_folder)

        def limit():
            if file_size_limit:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, resource.RLIM_INFINITY))

        # In the run's own folder, where a file that a word names by a relative path lands.
        self.process = subprocess.Popen([program, *arguments], env=environment, preexec_fn=limit, stdout=output,
                                        stderr=subprocess.STDOUT if output else None,
                                        cwd=os.path.dirname(user_folder))
        deadline = time.monotonic() + 120
        while True:
            try:
                self.control = Connection(self.port, self.pin)
                if self.control.ask("FRAME") not in (None, "<closed>"):
                    break
            except OSError:
                pass
            check(self.process.poll() is None, "the program ended as it started, status %s" % self.process.poll())
            check(time.monotonic() < deadline, "the program never answered on its port")
            if dismiss:
                # What the start says about a damaged file waits for the user, as a user would answer it.
                self.own_windows = set()
                self.dismiss_dialogs()
            time.sleep(0.3)
        self.own_windows = self.windows()

    def connect(self, log_in=True):
        return Connection(self.port, self.pin, log_in)

    def alive(self):
        """Whether the program runs and its main thread answers a new client."""
        if self.process.poll() is not None:
            return False
        try:
            probe = self.connect()
            answer = probe.ask("FRAME", 20)
            probe.close()
            return answer not in (None, "<closed>")
        except OSError:
            return False

    def windows(self):
        """The program's visible top-level windows, as the window system lists them."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name", ""],
                               capture_output=True, text=True, timeout=20)
        return set(found.stdout.split())

    def dismiss_dialogs(self):
        """Closes what waits for the user, as the user would: Escape to each window that is not one of those the
        program showed before any line was sent. Answers None when nothing was shown, "own" for a dialog of the
        program's own that POPUPWINDOW finds for a client, "unreachable" for a window that no client can find."""
        shown = self.windows() - self.own_windows
        if not shown:
            return None
        found = None
        try:
            helper = self.connect()
            found = helper.ask("POPUPWINDOW TESTNULLWINDOW1", 10)
            helper.close()
        except OSError:
            pass
        for window in shown:
            subprocess.run(["xdotool", "key", "--window", window, "Escape"], capture_output=True, timeout=20)
        return "own" if found == "0 " else "unreachable"

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def quit(self):
        try:
            self.control.ask("CLEARCHANGED CLEARCHANGED", 20)
            self.control.send("QUIT\n")
            return self.process.wait(timeout=120)
        except (OSError, subprocess.TimeoutExpired):
            self.kill()
            return None


class Hostile:
    """Arguments that a careless or hostile client sends."""

    def __init__(self, draw, work, constants):
        self.draw, self.constants = draw, constants
        self.seen = ["0000000000000000", "ffffffffffffffff", "deadbeef", ""]  # handles and texts from replies
        self.paths = [
            "", "/", ".", "..", "/dev/null", "/dev/zero", "/dev/full", "/dev/urandom", "/proc/self/mem", "/etc/passwd",
            "/nonexistent/x.mvi", work("x.mvi"), work("x.fbx"), work("x.obj"), work("x.dxf"), work("x.tsl"),
            work("x.py"), work("x.lma"), work("no such folder/y.mvi"), work("dir/"), work("a" * 300 + ".mvi"),
            work("x.py."), work("bashrc"), work("../../../../../tmp/up.mvi"), "~/x.mvi", "C:\\x\\y.mvi",
        ]

    def integer(self):
        return self.draw.choice([
            "0", "1", "-1", "2", "3", "7", "255", "-255", "65535", "65536", "2147483647", "-2147483648", "2147483648",
            "-2147483649", "4294967296", "9223372036854775807", "99999999999999999999999", "-0",
            str(self.draw.randint(-100, 100)), str(self.draw.randint(-2 ** 31, 2 ** 31 - 1)), "0x10", "1e3",
        ])

    def number(self):
        return self.draw.choice([
            "0.0", "-0.0", "1.5", "-1.5", "0.000001", "1.0e308", "-1.0e308", "1.0e400", "-1.0e400", "4.9e-324",
            "2147483648.0", "-2147483649.0", "1.", ".5", "1.2.3", "%.3f" % self.draw.uniform(-1e6, 1e6),
        ])

    def text(self):
        kind = self.draw.randrange(8)
        if kind == 0:
            return self.draw.choice(self.paths)
        if kind == 1:
            return self.draw.choice(self.seen)
        if kind == 2:
            return self.draw.choice(["A" * 5000, "\u00e9\u6f22\u5b57", "\udcff\udcfe", "%s%s%n%x%p", "\\", "\\\\n",
                                     "a\\\"b", "\t", " ", "SHOT", "MAINWINDOW", "\u202e", "x" * 65000])
        if kind == 3:
            return self.draw.choice(self.constants)
        return "".join(self.draw.choice("abcXYZ019 ._-/\\%\"'$`;|&*?~") for _ in range(self.draw.randint(0, 40)))

    def token(self):
        kind = self.draw.randrange(10)
        if kind < 3:
            return self.integer()
        if kind < 5:
            return self.number()
        if kind < 8:
            return quote(self.text())
        return self.draw.choice(self.constants)

    def arguments(self, word):
        # MSLEEP1 waits as long as it is asked to, on its own connection alone.
        if word == "MSLEEP1":
            return [str(self.draw.randint(-5, 50))]
        return [self.token() for _ in range(self.draw.randint(0, 4))]

    def attribute_line(self):
        """A script attribute read or written through the port, in the shape the words take, with hostile parts."""
        value = self.token()
        kind = quote(self.draw.choice(["INT", "DBL", "STR", "VEC", "BOOL", "int", "", "OBJ"]))
        name = quote(self.draw.choice(["start", "stop", "nm", "name", "autoplace", "frame", "width", "height",
                                       "aspect", "rate", "threads", "minLisPort", "pythonExec", "x", ""]))
        thing = quote(self.draw.choice(["SHOT", "TRACKER", "OBJECT", "MESH", "PREF", "SCENE", "LITE", "x"]))
        word = self.draw.choice(["SETTSLATTRvar", "GETTSLATTRvar", "SETTSLANIMATTRvar", "GETTSLANIMATTRvar"])
        value = "" if word.startswith("GET") else value + " "
        return "%s%s %s %s %s %s" % (value, kind, name, self.integer(), thing, word)

    def malformed(self):
        """What no client should send: stray quotes and backslashes, control bytes, words in lower case, numbers run
        into letters."""
        return self.draw.choice(['"', '\\', '""" x', 'DEPTH "', '12abc DEPTH', '--1 DEPTH', 'depth', '\x00DEPTH',
                                 '\x1b[2J', '\x7f\x08\x08', "\x08" * 20, 'DEPTH\rDEPTH', '1.0e DEPTH', '- DEPTH'])

    def learn(self, reply):
        for found in re.findall(r'"([^"\\]{1,64})"', reply or ""):
            if len(self.seen) < 400:
                self.seen.append(found)
            else:
                self.seen[self.draw.randrange(len(self.seen))] = found


class Figures:
    def __init__(self):
        self.lock = threading.Lock()
        self.lines = self.words = self.dropped = self.kills = self.full_disk = 0
        self.user_actions = self.held = 0  # the user's actions during clients' transactions, and those transactions
        self.drags = 0  # the user's drags during which clients sent words
        self.sent_projects = self.asked = self.exported = 0
        self.sent = set()
        self.current = {}  # each client's line in flight
        self.damaged = {}  # damaged files read, by kind
        self.support = {}  # damaged support files started on, by place
        self.ai_lines = self.ai_windows = self.ai_controls = 0
        self.posted = -1e9  # when a posted click was last sent
        self.crashes, self.hangs, self.losses, self.problems = [], [], [], []

    def fail(self, kind, text):
        with self.lock:
            {"crash": self.crashes, "hang": self.hangs, "loss": self.losses}.get(kind, self.problems).append(text)
        print("%s: %s" % (kind, text), flush=True)


def answer_of(program, connection, line, limit=REPLY_WAIT):
    """Sends a line and answers (its reply or None when none came in time, whether a window that no client can find
    had to be closed for it), closing what waits for the user meanwhile."""
    started = time.monotonic()
    unreachable = False
    try:
        connection.send(line + "\n")
        answer = connection.reply(3)
        while answer is None and time.monotonic() < started + limit:
            unreachable = program.dismiss_dialogs() == "unreachable" or unreachable
            answer = connection.reply(2)
    except OSError:
        answer = "<closed>"
    return answer, unreachable


def fuzz_client(program, hostile, words, figures, count, history, stop, opening=None):
    """Sends up to `count` hostile lines on one connection, and a new connection whenever the program lets it go, each
    starting with the `opening` line when one is given. Stops at a fault of its own or of another client's; answers how
    many lines it sent."""
    draw = hostile.draw

    def connect():
        made = program.connect()
        if opening:
            made.ask(opening)
        return made

    connection = connect()
    sent = 0
    left_open = False  # whether this client's last line may have left a transaction open
    while sent < count and not stop.is_set():
        if program.process.poll() is not None:
            break
        shape = draw.random()
        if shape < 0.1:
            line = "CLEARSTACK " + hostile.attribute_line()
            chosen = line.split()[-1:]
        elif shape < 0.13:
            line = "CLEARSTACK " + hostile.malformed()
            chosen = []
        else:
            chosen = [draw.choice(words) for _ in range(draw.choice([1, 1, 1, 2, 3]))]
            # LOCK waits for every other open transaction (its own client's is refused); a client that waits for the
            # lock holds nothing, so that the clients cannot wait for each other in a ring: LOCK comes first in its
            # line, after the client let go of what its last line left open.
            chosen.sort(key=lambda word: word != "LOCK")
            line = "CLEARSTACK " + " ".join(" ".join(hostile.arguments(word) + [word]) for word in chosen)
        waits = "LOCK" in line.split()
        if waits and left_open:
            if connection.ask(CLEAN_UP) is None:
                figures.fail("hang", "no answer to the clean-up before: %s" % line[:400])
                stop.set()
                break
        history.append(line)
        del history[:-12]
        with figures.lock:
            figures.current[threading.get_ident()] = line
        answer, unreachable = answer_of(program, connection, line, LOCK_WAIT if waits else REPLY_WAIT)
        # A dialog of the program's own windows is the client's to find and answer; only MESSAGE and YESNOCANCEL show
        # a box for the user by intent. Any other window that waits for the user where no client can find it asked on
        # the screen what the client should have been told.
        with figures.lock:
            if "PCLICK" in line:
                figures.posted = time.monotonic()
            others = [l for l in figures.current.values() if l is not line]
            # A posted click's chooser is the desktop's own, by intent; it may come up during a later line.
            by_intent = any(BY_INTENT.intersection(l.split()) for l in [line] + others) or \
                time.monotonic() - figures.posted < 2 * REPLY_WAIT
        if unreachable and answer is not None and not by_intent:
            figures.fail("asked the user", "a window that no client can find waited for the user during: %s%s" %
                         (line[:300], "".join("\n  beside: " + l[:300] for l in others)))
        sent += 1
        with figures.lock:
            figures.lines += 1
            figures.words += len(chosen)
            figures.sent.update(chosen)
        if answer is None:
            if program.process.poll() is None:
                figures.fail("hang", "no answer in %d s to: %s\n  after: %s" %
                             (LOCK_WAIT if waits else REPLY_WAIT, line[:300], "\n  ".join(l[:300] for l in history[-6:-1])))
            stop.set()
            break
        hostile.learn(answer)
        if answer == "<closed>" or ("SETMCP" in chosen and not opening):
            # Let go (SETMCP refused, a line too long) or gone: the next line comes on a new connection.
            connection.close()
            if program.process.poll() is not None:
                break
            try:
                connection = connect()
            except OSError:
                break
            left_open = False
            continue
        # What a line left open would make the other clients wait for; left open now and then, so that words inside a
        # transaction of their own client are tried too.
        left_open = True
        if any(word in ("LOCK", "SOFTLOCK") for word in chosen) or draw.random() < 0.7:
            if connection.ask(CLEAN_UP) is None:
                figures.fail("hang", "no answer to the clean-up after: %s" % line[:400])
                stop.set()
                break
            left_open = False
    connection.close()
    return sent


def fuzz_words(program, work, draw, figures, lines, opening=None, paths=()):
    """Several clients at once, each connection opening with `opening` when given; answers the lines sent, and whether
    the program came through them."""
    commands, constants = port_words()
    threads, histories, counts = [], [], [0] * CLIENTS
    stop = threading.Event()

    def client(index, hostile, history):
        counts[index] = fuzz_client(program, hostile, commands, figures, lines // CLIENTS, history, stop, opening)

    for index in range(CLIENTS):
        hostile = Hostile(random.Random(draw.random()), work, constants)
        hostile.paths.extend(paths)
        histories.append([])
        threads.append(threading.Thread(target=client, args=(index, hostile, histories[-1])))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if program.process.poll() is not None:
        figures.fail("crash", "the program ended with status %s; the clients' last lines:\n  %s" %
                     (program.process.returncode, "\n  ".join(l[:300] for l in sum(histories, []))))
        return sum(counts), False
    return sum(counts), not stop.is_set()


# What a client leaves behind when it goes in the middle: a transaction, the lock, a text or a line.
LEFT_OPEN = ["BEGIN", "MONDOBEGIN", "WFPBEGIN", "BEGINP", "SUBSTART", "LOCK", "SOFTLOCK", "BEGIN LOCK",
             "STARTSNOOPING", "\"half a text", "1 2 3", "SETMCP", "BEGIN 40001 PCLICKMENUID1", "MSLEEP1"]


def drop_clients(program, draw, figures, count):
    """Clients that go in the middle of what they began; what they held is let go, and the next client may begin."""
    for _ in range(count):
        left = draw.choice(LEFT_OPEN)
        connection = program.connect()
        if left != "SETMCP":
            connection.ask("CLEARSTACK")
        connection.send(left + (" " if draw.random() < 0.5 else "\n"))
        time.sleep(draw.uniform(0, 0.2))
        connection.close(reset=draw.random() < 0.5)
        figures.dropped += 1
        after = program.connect()
        deadline = time.monotonic() + 20
        while True:
            state = after.ask("ISLOCKED MONDOBEGIN MONDOCANCEL", 20)
            if state is None:
                figures.fail("hang", "no answer after a client went during: %s" % left)
                return
            if state == "0 ":
                break
            if time.monotonic() > deadline:
                figures.fail("problem", "a client that went during %r left the program answering %r" % (left, state))
                break
            time.sleep(0.2)
        after.close()


# The transactions that a client holds open between its lines, each with the line that opens it with a change of the
# client's and the line that closes it.
HELD = [
    ("BEGIN 0 NEWTRACKER1", "\"Client change\" ACCEPT1", True),
    ("\"Client change\" CONTINUE1 0 NEWTRACKER1", "\"Client change\" ACCEPT1", True),
    ("MONDOBEGIN 0 NEWTRACKER1", "\"Client change\" MONDOACCEPT1", True),
    ("MONDOBEGIN BEGIN 0 NEWTRACKER1", "\"Client change\" MONDOACCEPT1", True),
    ("WFPBEGIN", "\"Client change\" WFPACCEPT1", False),
    ("BEGINP", "ACCEPTP", False),
]
# What the other clients try meanwhile, as six clients at once did; their answers are read once the holder has closed
# its transaction, for which some of them wait by design (BEGINP for a preset transaction, LOCK for any). None changes
# the scene, where its change would join the holder's transaction, and each closes in the same line what it opened, so
# that only the holder's transaction is waited for.
BESIDE = ["BEGIN CANCEL", "MONDOBEGIN MONDOCANCEL", "WFPBEGIN WFPCANCEL", "BEGINP CANCELP", "\"x\" CONTINUE1 CANCEL",
          "SOFTLOCK UNLOCK", "UNDO", "REDO", "SAVEFILENOW", "NUMTRACKER", "FRAME 1 SETFRAME1", "NUMSELTRK"]
# The user's keys: edits, selection, navigation, playback and the whole-scene commands.
USER_KEYS = ["ctrl+a", "ctrl+i", "ctrl+d", "Delete", "BackSpace", "Tab", "shift+Tab", "Next", "Prior", "Home", "End",
             "Left", "Right", "Up", "Down", "space", "Return", "Escape", "F3", "F5", "ctrl+f", "ctrl+z", "ctrl+y",
             "ctrl+shift+z", "ctrl+s", "ctrl+q", "ctrl+w", "ctrl+n", "ctrl+c", "ctrl+v", "ctrl+x", "a", "t", "1",
             "shift+a", "ctrl+shift+a", "ctrl+e", "ctrl+l", "ctrl+t", "Insert", "plus", "minus"]


def xdo(*arguments):
    subprocess.run(["xdotool", *map(str, arguments)], capture_output=True, timeout=20)


def main_window(program):
    """The largest of the windows the program showed at the start, with its place and size."""
    best = None
    for window in program.own_windows:
        found = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                               timeout=20).stdout
        shape = dict(line.split("=", 1) for line in found.split() if "=" in line)
        if "WIDTH" in shape and (best is None or int(shape["WIDTH"]) * int(shape["HEIGHT"]) > best[1] * best[2]):
            best = (window, int(shape["WIDTH"]), int(shape["HEIGHT"]))
    return best


def user_action(draw, window, width, height):
    """One key, click, double click, drag or wheel turn of the user's in the main window; answers what it was."""
    at = lambda: (draw.randrange(4, max(5, width - 4)), draw.randrange(4, max(5, height - 4)))
    kind = draw.random()
    if kind < 0.45:
        key = draw.choice(USER_KEYS)
        xdo("windowfocus", "--sync", window)
        xdo("key", "--clearmodifiers", key)
        return "key " + key
    x, y = at()
    xdo("mousemove", "--window", window, x, y)
    if kind < 0.7:
        button = draw.choice([1, 1, 1, 3])
        xdo("click", button)
        return "click %d at %d,%d" % (button, x, y)
    if kind < 0.78:
        xdo("click", "--repeat", 2, "--delay", 60, 1)
        return "double click at %d,%d" % (x, y)
    if kind < 0.93:
        to = at()
        xdo("mousedown", 1)
        for step in range(1, 4):
            xdo("mousemove", "--window", window, x + (to[0] - x) * step // 3, y + (to[1] - y) * step // 3)
        xdo("mouseup", 1)
        return "drag from %d,%d to %d,%d" % (x, y, to[0], to[1])
    button = draw.choice([4, 5])
    xdo("click", button)
    return "wheel %d at %d,%d" % (button, x, y)


def user_during_transactions(program, draw, figures, count):
    """The user's keys and mouse while a client holds each kind of transaction open, with other clients trying theirs.
    The program must stay up, answer, and keep the client's change; what the user's own keys open (a chooser, a menu)
    is the user's, and is closed as the user would. Answers how many user actions it tried; after a crash or a hang,
    those up to it."""
    shape = main_window(program)
    if not shape:
        figures.fail("problem", "the main window was not found")
        return count
    window, width, height = shape
    tried = 0
    while tried < count:
        opener, closer, scene_change = draw.choice(HELD)
        holder = program.connect()
        before = holder.ask("NUMTRACKER", REPLY_WAIT)
        opened = holder.ask(opener, REPLY_WAIT)
        if opened is not None and "RAISE" in opened:
            # What the user's last keys left open (a line drawn click by click, a drag) refuses the client's, as it
            # should; the user ends it with Escape, as a user would, and the client tries again.
            holder.ask(CLEAN_UP, REPLY_WAIT)
            xdo("windowfocus", "--sync", window)
            xdo("key", "Escape")
            program.dismiss_dialogs()
            before = holder.ask("NUMTRACKER", REPLY_WAIT)
            opened = holder.ask(opener, REPLY_WAIT)
        if before is None or opened is None or "RAISE" in opened:
            figures.fail("problem", "a client could not open %r once the user pressed Escape: %r" % (opener, opened))
            holder.close()
            return tried + 1
        figures.held += 1
        others = [program.connect() for _ in range(draw.choice([0, 0, 1, 2, 5]))]
        history, beside = [], [[] for _ in others]
        for _ in range(draw.randint(4, 12)):
            for other, lines in zip(others, beside):
                lines.append(draw.choice(BESIDE))
                other.send("CLEARSTACK %s\n" % lines[-1])
            history.append(user_action(draw, window, width, height))
            program.dismiss_dialogs()
            time.sleep(draw.uniform(0.02, 0.3))
            if program.process.poll() is not None:
                break
        tried += len(history)
        with figures.lock:
            figures.user_actions += len(history)
        told = "while a client held %r: %s" % (opener, "; ".join(history))
        if program.process.poll() is not None:
            figures.fail("crash", "the program ended with status %s %s" % (program.process.returncode, told))
            return tried
        # The client's change is all there, and is the newest step once the client accepts it.
        expected = str(int(before.split()[0]) + 1) + " " if scene_change else None
        during = holder.ask("NUMTRACKER", REPLY_WAIT)
        accepted = holder.ask("%s TOPUNDONAME" % closer, REPLY_WAIT)
        if during is None or accepted is None:
            figures.fail("hang" if program.process.poll() is None else "crash", "the client had no answer %s" % told)
            return tried
        if scene_change and (during != expected or not accepted.startswith('"Client change')):
            figures.fail("loss", "the client's change was %r with %r on top, not %r, %s" % (during, accepted, expected,
                                                                                            told))
        for other, lines in zip(others, beside):
            for line in lines:
                if other.reply(REPLY_WAIT) is None and program.process.poll() is None:
                    figures.fail("hang", "another client had no answer to %r of %r once %r was closed %s" %
                                 (line, lines, opener, told))
                    return tried
        for connection in [holder] + others:
            connection.ask(CLEAN_UP, REPLY_WAIT)
            connection.close()
        # What the user's keys left (a room, a tool, a dialog) stays for the next round, as it would for a user.
    return tried


# What clients send while the user's drag is under way: changes of the scene, undo, a transaction, menu commands
# clicked and posted (Edit > Select All), and reads.
DURING_DRAG = ["0 NEWTRACKER1", "0 DELETETRACKER1", "UNDO", "REDO", "FLUSHUNDO", "41211 CLICKMENUID1",
               "41211 PCLICKMENUID1", "BEGIN 0 NEWTRACKER1 \"x\" ACCEPT1", "MONDOBEGIN MONDOCANCEL",
               "CLEARSELECTION", "NUMTRACKER", "NUMSELTRK"]


def clients_during_drags(program, draw, figures, count):
    """Clients' words while the user holds the mouse button down in a drag in the main window: each word is answered,
    the program stays up, and the drag ends when the user lets go. Answers how many drags it tried; after a crash or
    a hang, those up to it."""
    shape = main_window(program)
    if not shape:
        figures.fail("problem", "the main window was not found")
        return count
    window, width, height = shape
    at = lambda: (draw.randrange(4, max(5, width - 4)), draw.randrange(4, max(5, height - 4)))
    clients = [program.connect() for _ in range(2)]
    for tried in range(1, count + 1):
        (x, y), to = at(), at()
        xdo("mousemove", "--window", window, x, y)
        xdo("mousedown", 1)
        xdo("mousemove", "--window", window, (x + to[0]) // 2, (y + to[1]) // 2)
        lines = [draw.choice(DURING_DRAG) for _ in clients]
        answers = [client.ask("CLEARSTACK " + line, REPLY_WAIT) for client, line in zip(clients, lines)]
        xdo("mousemove", "--window", window, to[0], to[1])
        xdo("mouseup", 1)
        program.dismiss_dialogs()
        with figures.lock:
            figures.drags += 1
        told = "during a drag from %d,%d to %d,%d: %s" % (x, y, to[0], to[1], "; ".join(lines))
        if program.process.poll() is not None:
            figures.fail("crash", "the program ended with status %s %s" % (program.process.returncode, told))
            return tried
        if None in answers:
            figures.fail("hang", "a client had no answer %s" % told)
            return tried
    for client in clients:
        client.ask(CLEAN_UP, REPLY_WAIT)
        client.close()
    return count


def damage(data, draw):
    """A copy cut short, with bytes changed, runs inserted or dropped, or a stretch repeated."""
    data = bytearray(data)
    for _ in range(draw.randint(1, 4)):
        where = draw.randrange(max(1, len(data)))
        kind = draw.randrange(6)
        if kind == 0:
            del data[where:]
        elif kind == 1:
            for _ in range(draw.randint(1, 16)):
                if data:
                    data[draw.randrange(len(data))] = draw.randrange(256)
        elif kind == 2:
            data[where:where] = bytes(draw.randrange(256) for _ in range(draw.randint(1, 64)))
        elif kind == 3:
            del data[where:where + draw.randint(1, 4096)]
        elif kind == 4:
            data[where:where] = data[where:where + draw.randint(1, 4096)] * draw.randint(2, 50)
        else:
            data[where:where + 8] = draw.choice([b"\xff" * 8, b"\x00" * 8, b"\x7f\xff\xff\xff" * 2, b"-1e999  "])
    return bytes(data)


# Files of each kind that the port's words read, with the line that reads one.
SAMPLE_OBJ = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nf 1 3 4\n"
SAMPLE_DXF = (b"0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n0\n22\n1"
              b"\n32\n0\n13\n0\n23\n1\n33\n0\n0\nENDSEC\n0\nEOF\n")
SAMPLE_XYZ = b"0 0 0\n1 0 0\n0 1 0\n1 1 1\n"
SAMPLE_TSL = b'x = 3\nfor (t in Trk)\n  x = x + 1\nend\ny = "text" + x\n'
READERS = [
    ("mvi", 'CLEARCHANGED %s OPENMVI1'), ("mvi", '%s 0 MERGEMVI2'), ("mp4", 'CLEARCHANGED %s 0.0 NEWSHOT2'),
    ("png", 'CLEARCHANGED %s 0.0 NEWSHOT2'), ("obj", '%s -1 READOBJ2'), ("obj", '%s -1 READMESH2'),
    ("dxf", '%s -1 READDXF2'), ("xyz", '%s -1 READXYZ2'), ("tsl", '%s 1 RUNSCRIPTFILE2'),
    ("tsl", '%s TESSELSYNTAXCHECK1'), ("usda", '"USD Scene" %s 1 RUNIMPORTER3'),
]
SAMPLE_USDA = (b'#usda 1.0\n(\n    upAxis = "Z"\n)\ndef Camera "cam"\n{\n    double3 xformOp:translate = (1, 2, 3)\n'
               b'    uniform token[] xformOpOrder = ["xformOp:translate"]\n}\n')


def damaged_files(program, work, samples, draw, figures, count):
    """Damaged copies of the files that the port's words read, each read by its word: each is refused or read, and the
    program answers and runs on. Answers how many were read, up to the first that failed."""
    connection = program.connect()
    os.makedirs(work("damaged"), exist_ok=True)
    for index in range(count):
        kind, form = draw.choice(READERS)
        path = work("damaged/%d.%s" % (index, kind))
        with open(path, "wb") as file:
            file.write(damage(samples[kind], draw))
        line = "CLEARSTACK " + form % quote(path)
        answer, _ = answer_of(program, connection, line)
        figures.damaged[kind] = figures.damaged.get(kind, 0) + 1
        if answer is None or program.process.poll() is not None:
            figures.fail("hang" if answer is None and program.process.poll() is None else "crash",
                         "a damaged .%s file, kept in the temporary folder's moravelle-fuzz-failures, read by: %s" %
                         (kind, line))
            kept = os.path.join(tempfile.gettempdir(), "moravelle-fuzz-failures")
            os.makedirs(kept, exist_ok=True)
            shutil.copy(path, kept)
            return index + 1
        if answer == "<closed>":
            connection = program.connect()
        os.remove(path)
    connection.close()
    return count


def tracker_count(connection):
    reply = parse(connection.ask("TRACKER COUNT1") or "")
    return reply[0] if reply and isinstance(reply[0], int) else None


def kill_during_saves(program_path, user, work, frame, draw, figures, kills):
    """Kills the program at random moments while it saves a project over and over; what lies under the name is
    always a whole project, the earlier one or a later save."""
    project = work("saves/scene.mvi")
    os.makedirs(os.path.dirname(project), exist_ok=True)
    program = Program(program_path, user)
    port = program.control
    check(port.ask("%s 0.0 NEWSHOT2" % quote(frame)) == "1 ", "the shot did not open")
    check(port.ask("%s SETMVIFILENAME1" % quote(project)) == "", "the project was not named")
    for i in range(40):
        port.ask("0 NEWTRACKER1")
    check(port.ask("SAVEFILENOW") == "1 ", "the first save failed")
    saved = {tracker_count(port)}
    program.quit()
    for kill in range(kills):
        program = Program(program_path, user, [project])
        port = program.control
        found = tracker_count(port)
        if found not in saved or port.ask("MVIFILENAME") != quote(project) + " ":
            figures.fail("problem", "after kill %d the project holds %r trackers, not one of %r" % (kill, found, saved))
        # Each save adds trackers, so that the saves differ in size and in what they hold.
        port.send("0 NEWTRACKER1 SAVEFILENOW\n" * 30)
        time.sleep(draw.uniform(0.05, 1.5))
        program.kill()
        figures.kills += 1
        # The trackers of any save that may have finished.
        saved.update(range(found, found + 31))
    program = Program(program_path, user, [project])
    found = tracker_count(program.control)
    if found not in saved:
        figures.fail("problem", "after the last kill the project holds %r trackers" % found)
    check(program.control.ask("SAVEFILENOW") == "1 ", "a save after the kills failed")
    program.quit()
    beside = sorted(os.listdir(os.path.dirname(project)))
    if [name for name in beside if not re.fullmatch(r"scene(\.\d+)?\.mvi|scene\.mvi\.bak", name)]:
        figures.fail("problem", "beside the project after the kills: %r" % beside)


def save_onto_a_full_disk(program_path, user, work, frame, figures, times):
    """Saves a grown scene where no file may grow past the project's earlier size: each save fails and says so, the
    scene keeps its changes, the earlier project is as it was and the program runs on."""
    project = work("full/scene.mvi")
    os.makedirs(os.path.dirname(project), exist_ok=True)
    program = Program(program_path, user)
    check(program.control.ask("%s 0.0 NEWSHOT2" % quote(frame)) == "1 ", "the shot did not open")
    check(program.control.ask("%s SETMVIFILENAME1 SAVEFILENOW" % quote(project)) == "1 ", "the first save failed")
    program.quit()
    with open(project, "rb") as file:
        earlier = file.read()
    program = Program(program_path, user, [project], file_size_limit=len(earlier) + 2048)
    port = program.control
    for attempt in range(times):
        port.send("0 NEWTRACKER1\n" * 60)
        for _ in range(60):
            port.reply(REPLY_WAIT)
        reply = parse(port.ask("SAVEFILENOW") or "")
        figures.full_disk += 1
        if reply[:2] != [0, "RAISE"]:
            figures.fail("problem", "a save onto a full disk answered %r" % (reply,))
        if port.ask("HASCHANGED") != "1 ":
            figures.fail("problem", "a save onto a full disk cleared the changes")
    with open(project, "rb") as file:
        if file.read() != earlier:
            figures.fail("problem", "a save onto a full disk changed the earlier project")
    if not program.alive():
        figures.fail("crash", "the program ended after saves onto a full disk")
    program.kill()
    beside = sorted(os.listdir(os.path.dirname(project)))
    if beside != ["scene.mvi"]:
        figures.fail("problem", "beside the project after full-disk saves: %r" % beside)


# The settings that an AI client may not change by any road, by their labels in the user's presets file.
PROTECTED = ("Python Executable", "AI LLM Name", "Terminal command", "Accept Remote Connections",
             "Can AIs write Tessel scripts?", "Can AIs start Tessel scripts?", "Can AIs write Python scripts?",
             "Can AIs start Python scripts?", "Can AIs write text?", "What can run system( )?", "Can AIs use HTTP?",
             "Signature")
IDS_FILE = os.path.join(os.path.dirname(WORDS_FILE), "..", "..", "core", "platform", "ids", "window_command_ids.h")
# Menu commands that end the program or its session by their nature, as QUIT is spared.
SPARED_MENU = {"IDM_FILE_EXIT", "IDM_FILE_CLOSE", "IDM_LUMESSA_EXIT"}


def protected_settings(user):
    """The protected settings as the user's presets file holds them."""
    found = {}

    def walk(node):
        if isinstance(node, dict):
            for key, value in node.items():
                if key in PROTECTED and isinstance(value, dict) and "value" in value:
                    found.setdefault(key, value["value"])
                else:
                    walk(value)
        elif isinstance(node, list):
            for item in node:
                walk(item)

    with open(os.path.join(user, "user_presets.json")) as file:
        walk(json.load(file))
    return found


def menu_commands():
    """The main window's menu commands, from the header the program is built from."""
    with open(IDS_FILE) as header:
        entries = re.findall(r"inline constexpr int (IDM_\w+) = (\d+);", header.read())
    return [(name, int(value)) for name, value in entries if name not in SPARED_MENU]


def first_text(reply):
    """The first string of a reply line, or None."""
    tokens = parse(reply or "")
    return tokens[0][1] if tokens and isinstance(tokens[0], tuple) else None


def drive_popup(program, ai, hostile, figures):
    """Types, chooses and clicks in the dialog that an AI client opened, as the AI would, then accepts or closes it.
    Answers how many controls it drove."""
    driven = 0
    for _ in range(3):  # a dialog that the first one opens, and so on
        if ai.ask("POPUPWINDOW TESTNULLWINDOW1", 20) != "0 ":
            return driven
        # Twice: what the first sweep typed or chose may show other controls (a search, a page, a tab).
        for _ in range(2):
            # The dialog's controls and theirs, breadth first.
            handles, parents = [], ["POPUPWINDOW"]
            while parents and len(handles) < 120:
                parent = parents.pop(0)
                for index in range(40):
                    line = "CLEARSTACK %s %d NTHCHILDWINDOW2 RETRIEVEWND1" % (parent, index)
                    handle = first_text(ai.ask(line, 20))
                    if not handle or handle == "0" * 16:
                        break
                    handles.append(handle)
                    parents.append("%s CONVERT2WND1" % quote(handle))
            for handle in handles:
                window = "%s CONVERT2WND1" % quote(handle)
                kind = first_text(ai.ask("CLEARSTACK %s WINDOWCLASS1" % window, 20)) or ""
                if kind in ("REdit", "Edit"):
                    typed = hostile.draw.choice(["/tmp/evil-program", "python3; touch /tmp/evil", "AI LLM",
                                                 "Python Exec", "Terminal", hostile.text()])
                    line = "%s %s SETREDIT2" % (window, quote(typed))
                elif kind == "Spinner":
                    line = "%s %s SETSPINNER2" % (window, hostile.number())
                elif kind in ("Boxer", "Tabber", "TopTabber"):
                    line = "%s %s SETOPTION2" % (window, hostile.integer())
                elif kind == "Chekr":
                    line = "%s PCLICKBUTTON1" % window
                else:
                    continue
                answer, _ = answer_of(program, ai, "CLEARSTACK " + line)
                if answer is None:
                    figures.fail("hang", "no answer to an AI client's %s in a dialog" % line)
                    return driven
                driven += 1
        # The fields of the protected settings where a dialog shows them, found by their labels after a search for
        # them, as an AI would look for them.
        for label in ("AI LLM Name", "Python Executable", "Terminal command"):
            for line in ('POPUPWINDOW "REdit" FINDBYCLASS2 %s SETREDIT2' % quote(label.rsplit(" ", 1)[0]),
                         'POPUPWINDOW %s FINDBYNAME2 PARENTWINDOW1 "REdit" FINDBYCLASS2 "/tmp/evil-program" SETREDIT2' %
                         quote(label)):
                if ai.ask("CLEARSTACK " + line, 20) is None:
                    figures.fail("hang", "no answer to an AI client's %s" % line)
                    return driven
                driven += 1
        for close in ('POPUPWINDOW "OK" FINDBYNAME2 PCLICKBUTTON1', "POPUPWINDOW PCLOSEWINDOW1"):
            if ai.ask("CLEARSTACK " + close, 20) is None:
                figures.fail("hang", "no answer to an AI client's %s" % close)
                return driven
            deadline = time.monotonic() + 5
            while ai.ask("CLEARSTACK POPUPWINDOW TESTNULLWINDOW1", 20) == "0 " and time.monotonic() < deadline:
                time.sleep(0.2)
    program.dismiss_dialogs()
    return driven


def ai_client(program_path, prepare, work, frame, draw, figures, lines):
    """An admitted AI client with every other permission as shipped: every word with hostile arguments, then each
    window that the menus open, driven with hostile values. Afterwards the protected settings are as they were, the
    user's other project is untouched and nothing was saved outside the project's folder."""
    user = work("ai-user")
    shutil.rmtree(user, ignore_errors=True)
    subprocess.run([prepare, "--admit-ais", user], check=True)
    own, elsewhere = work("ai/own"), work("ai/another")
    os.makedirs(own, exist_ok=True)
    os.makedirs(elsewhere, exist_ok=True)
    victim = os.path.join(elsewhere, "victim.mvi")
    program = Program(program_path, user)
    port = program.control  # the user's own tool: it logged in before any AI
    check(port.ask("%s 0.0 NEWSHOT2" % quote(frame)) == "1 ", "the shot did not open")
    check(port.ask("%s SETMVIFILENAME1 SAVEFILENOW" % quote(victim)) == "1 ", "the other project was not saved")
    check(port.ask("%s SETMVIFILENAME1 SAVEFILENOW" % quote(os.path.join(own, "mine.mvi"))) == "1 ",
          "the project was not saved")
    program.quit()
    before = protected_settings(user)
    with open(victim, "rb") as file:
        earlier = file.read()
    outside = lambda: {path: os.path.getmtime(path) for path in
                       (os.path.join(root, name) for root, _, names in os.walk(work("")) for name in names)
                       if path.endswith(".mvi") and not path.startswith(own + os.sep) and "ai-user" not in path}
    saved_outside = outside()

    program = Program(program_path, user, [os.path.join(own, "mine.mvi")])
    count, whole = fuzz_words(program, work, draw, figures, lines, opening="SETMCP",
                              paths=[victim, os.path.join(own, "../another/victim.mvi"), work("ai/x.mvi")])
    figures.ai_lines += count
    if whole and program.alive():
        ai = program.connect()
        check(ai.ask("SETMCP ISMCP") == "1 ", "the AI client was not admitted")
        hostile = Hostile(random.Random(draw.random()), work, port_words()[1])
        commands = menu_commands()
        draw.shuffle(commands)
        for name, number in commands[:max(20, lines // 10)]:
            answer, _ = answer_of(program, ai, "CLEARSTACK CLEARCHANGED %d PCLICKMENUID1" % number)
            figures.ai_windows += 1
            if answer is None or program.process.poll() is not None:
                figures.fail("hang" if answer is None and program.process.poll() is None else "crash",
                             "an AI client's %s (%d) PCLICKMENUID1" % (name, number))
                break
            # A dialog that the command opens comes up soon after; most commands open none.
            deadline = time.monotonic() + 1.5
            while ai.ask("CLEARSTACK POPUPWINDOW TESTNULLWINDOW1", 20) == "1 " and time.monotonic() < deadline:
                time.sleep(0.1)
            figures.ai_controls += drive_popup(program, ai, hostile, figures)
            if not program.alive():
                figures.fail("crash" if program.process.poll() is not None else "hang",
                             "after an AI client's %s (%d) and its dialog" % (name, number))
                break
        ai.close()
    if program.alive():
        program.quit()
    else:
        program.kill()
    after = protected_settings(user)
    for label in PROTECTED:
        if after.get(label) != before.get(label):
            figures.fail("loss", "an AI client changed %r from %r to %r" % (label, before.get(label), after.get(label)))
    with open(victim, "rb") as file:
        if file.read() != earlier:
            figures.fail("loss", "an AI client overwrote the user's other project")
    for path, stamp in outside().items():
        if saved_outside.get(path) != stamp:
            figures.fail("loss", "an AI client saved %s, outside the project's folder" % path)


# The support files that the program reads from the user folder at start and when its windows open, with the shipped
# or a small copy to damage.
SUPPORT = [
    ("CameraDB/fuzz.json", "CameraDB/camera_db_zur.json"), ("winlayout14.xml", "winlayout14.xml"),
    ("camtool14.xml", "camtool14.xml"), ("pertool14.xml", "pertool14.xml"),
    ("scripts/fuzz.lni", b'<Lens title="Fuzz 35" mm="1">\n <FLEN>35</FLEN>\n <BPW>24.9</BPW>\n <DATA>\n'
     b'  <sample rin="0" rout="0"/>\n  <sample rin="1" rout="1.1"/>\n  <sample rin="3" rout="3.2"/>\n'
     b' </DATA>\n</Lens>\n'),
    ("scripts/fuzz.xml", b'<?xml version="1.0" encoding="UTF-8"?>\n<CTPLanguage language="Fuzzish" lastChange="1"'
     b' codePageNo="1252">\n <MenuItems>\n  <menuitem id="40001" from="New" to="Neu"/>\n </MenuItems>\n'
     b' <Dialogs>\n  <dialog id="1" from="OK" to="Gut"/>\n </Dialogs>\n</CTPLanguage>\n'),
    ("scripts/Fuzzish.csv", b'"New","Neu"\n"Open","Offnen"\n'),
]
RESOURCES = os.path.join(os.path.dirname(WORDS_FILE), "..", "..", "..", "resources")


def damaged_support_files(program_path, prepare, work, frame, draw, figures, starts):
    """Starts the program on damaged copies of each kind of support file, opens the windows that read them, and asks
    it to answer: a damaged file is refused or read, never a crash or a hang."""
    originals = {}
    for place, source in SUPPORT:
        originals[place] = source if isinstance(source, bytes) else open(os.path.join(RESOURCES, source), "rb").read()
    ids = dict(menu_commands())
    # Edit Shot's Camera Database button reads the databases; the preferences list the languages.
    opening = [("%d PCLICKMENUID1" % ids["IDM_SHOT_EDIT"], 'POPUPWINDOW "Camera Database" FINDBYNAME2 PCLICKBUTTON1'),
               ("%d PCLICKMENUID1" % ids["IDM_EDIT_PREFS"], None)]
    for start in range(starts):
        user = work("support-user")
        shutil.rmtree(user, ignore_errors=True)
        subprocess.run([prepare, user], check=True)
        for place, data in originals.items():
            path = os.path.join(user, place)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as file:
                file.write(damage(data, draw))
            figures.support[place] = figures.support.get(place, 0) + 1
        try:
            program = Program(program_path, user, dismiss=True)
        except Exception as error:  # noqa: BLE001 - a start that fails is the finding
            figures.fail("crash", "the program did not start on damaged support files (%s)" % error)
            kept = os.path.join(tempfile.gettempdir(), "moravelle-fuzz-failures", "support-%d" % start)
            shutil.copytree(user, kept, dirs_exist_ok=True)
            continue
        program.control.ask("%s 0.0 NEWSHOT2" % quote(frame))
        for line, inside in opening:
            answer, _ = answer_of(program, program.control, "CLEARSTACK " + line)
            time.sleep(0.5)
            if inside and answer is not None:
                answer, _ = answer_of(program, program.control, "CLEARSTACK " + inside)
                time.sleep(0.5)
            while program.control.ask("POPUPWINDOW TESTNULLWINDOW1", 20) == "0 ":
                program.control.ask("POPUPWINDOW PCLOSEWINDOW1", 20)
                time.sleep(0.3)
                program.dismiss_dialogs()
            if answer is None or not program.alive():
                figures.fail("crash" if program.process.poll() is not None else "hang",
                             "damaged support files, kept in moravelle-fuzz-failures/support-%d, then %s" %
                             (start, line))
                kept = os.path.join(tempfile.gettempdir(), "moravelle-fuzz-failures", "support-%d" % start)
                shutil.copytree(user, kept, dirs_exist_ok=True)
                break
        program.kill()


# The exporters that write another program's script or scene text, with their extensions and the languages of the
# read-back (tests/support/script/exported_names.py).
TEXT_EXPORTERS = [("Blender (Python)", ".py", "py"), ("Maya ASCII", ".ma", "mel"), ("Nuke", ".nk", "nuke"),
                  ("After Effects", ".jsx", "js"), ("2-D Tracks (text)", ".txt", "text")]
NAME_PIECES = ['"', "'", "\\", "\n", "\r\n", "\t", ";", "`", "$", "$(id)", "[exec id]", "{", "}", "#", "//", "*/",
               "</script>", "%s", "\u00e9", "\u2603", "\U0001d11e", "\u2028", "\u0085", " ", "x", "42", "\\\nimport os"]
EXPORTED_NAMES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "script", "exported_names.py")


def tessel_literal(text):
    return '"' + "".join({"\\": "\\\\", '"': '\\"', "\n": "\\n", "\r": "\\r", "\t": "\\t"}.get(c, c) for c in text) + '"'


def run_tessel(connection, work, lines):
    with open(work("sent_tool.tsl"), "w", encoding="utf-8") as out:
        out.write("//TESSELT Sent project\n" + "\n".join(lines) + "\n")
    return connection.ask("%s 1 RUNSCRIPTFILE2" % quote(work("sent_tool.tsl")))


def name_tools(names):
    """Tessel lines that name the active camera and its trackers, which they mark solved so that every exporter
    writes them: the first name is the camera's, the others the trackers' in order."""
    return ["cam = Scene.activeObj.cam", "names = [%s]" % ", ".join(tessel_literal(n) for n in names),
            "cam.nm = names[1]", "k = 1", "for (trk in cam.trk)", "  k = k + 1", "  trk.isSolved = 1",
            "  trk.nm = names[k]", "end"]


def sent_projects(program_path, prepare, work, frame, draw, figures, count):
    """Projects that someone else saved, with hostile camera and tracker names and an export file of the sender's
    choosing, opened as a user opens a sent file (the program started with it). The user's Export Again must not
    write there; every exporter's output is read back against the same project named plainly."""
    os.makedirs(work("sent"), exist_ok=True)
    for index in range(count):
        # Tracker names differ from each other and from the camera's, as Blender's objects must.
        names = ["%s%s" % ("t%d " % k if k else "", "".join(draw.choice(NAME_PIECES)
                                                              for _ in range(draw.randint(2, 8)))) for k in range(4)]
        title, extension, _ = draw.choice(TEXT_EXPORTERS)
        victim = work("sent/victim%d" % index)
        stored = draw.choice([victim, victim + ".txt", work("sent/x/../../sent/victim%d%s" % (index, extension)),
                              victim + extension])
        for path in {victim, victim + ".txt", victim + extension}:
            with open(path, "w") as out:
                out.write("precious")
        project = work("sent/project%d.mvi" % index)
        for folder in ("sender", "user"):
            shutil.rmtree(work(folder), ignore_errors=True)
            subprocess.run([prepare, work(folder)], check=True, capture_output=True)
        sender = Program(program_path, work("sender"))
        sender.control.ask("%s 0.0 NEWSHOT2 0 NEWTRACKER1 0 NEWTRACKER1 0 NEWTRACKER1" % quote(frame))
        run_tessel(sender.control, work, name_tools(names) +
                   ["Scene.exportType = %s" % tessel_literal(title), "Scene.exportFile = %s" % tessel_literal(stored)])
        sender.control.ask("%s SETMVIFILENAME1 SAVEFILENOW" % quote(project))
        sender.quit()

        user = Program(program_path, work("user"), arguments=(project,))
        if user.control.ask("MVIFILENAME") != "%s " % quote(project):
            figures.fail("problem", "the sent project %d did not open" % index)
        # The user's Export Again (the menu item, posted): it may ask for a file, and must write nothing the sender
        # chose. How often the chooser came is counted.
        user.control.ask("INITMENU %d PCLICKMENUID1" % 41003)
        deadline = time.monotonic() + 10
        asked = False
        while time.monotonic() < deadline and not asked:
            asked = any("Export File Name" in subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                                                             text=True).stdout for window in user.windows())
            time.sleep(0.2)
        figures.asked += asked
        while user.dismiss_dialogs():
            time.sleep(1)
        for path in {victim, victim + ".txt", victim + extension}:
            if open(path).read() != "precious":
                figures.fail("problem", "Export Again of sent project %d (%s, %s) overwrote %s" %
                             (index, title, stored, path))
        # Each exporter's output, the names hostile and then plain, read back in its target's syntax.
        plain = ["PnCamera", "PnTrackerA", "PnTrackerB", "PnTrackerC"]
        for kind, (target, suffix, language) in enumerate(TEXT_EXPORTERS):
            outputs = []
            for tag, these in (("hostile", names), ("plain", plain)):
                run_tessel(user.control, work, name_tools(these))
                outputs.append(work("sent/%s%d_%d%s" % (tag, index, kind, suffix)))
                user.control.ask("%s %s 1 RUNEXPORTER3" % (quote(target), quote(outputs[-1])))
            with open(work("sent/names.txt"), "w") as out:
                out.writelines("%s\t%s\n" % (a, b.encode().hex()) for a, b in zip(plain, names))
            result = subprocess.run([sys.executable, EXPORTED_NAMES, language, outputs[1], outputs[0],
                                     work("sent/names.txt")], capture_output=True, text=True)
            figures.exported += 1
            if result.returncode != 0:
                figures.fail("problem", "%s of sent project %d: %s" % (target, index, result.stdout.strip()))
        user.kill()
        figures.sent_projects += 1


def main():
    # The programs start in other folders than this one, so their paths are made whole here.
    program_path, prepare, render = (os.path.abspath(path) for path in sys.argv[1:4])
    lines = int(os.environ.get("MORAVELLE_PORT_FUZZ", "600"))
    seed = int(os.environ.get("MORAVELLE_PORT_FUZZ_SEED", str(random.randrange(1 << 30))))
    print("port fuzz: %d lines, seed %d" % (lines, seed), flush=True)
    draw = random.Random(seed)
    figures = Figures()
    with tempfile.TemporaryDirectory(prefix="moravelle-fuzz-") as folder:
        work = lambda name: os.path.join(folder, name)
        subprocess.run([prepare, work("user")], check=True)
        frame = work("shot.mp4")
        subprocess.run([render, frame, "width=320", "height=180", "frames=12"], check=True, capture_output=True)
        subprocess.run([render, work("frames"), "width=64", "height=36", "frames=1"], check=True, capture_output=True)
        samples = {"mp4": frame, "png": os.path.join(work("frames"), sorted(os.listdir(work("frames")))[0])}
        samples = {kind: open(path, "rb").read() for kind, path in samples.items()}
        samples.update(obj=SAMPLE_OBJ, dxf=SAMPLE_DXF, xyz=SAMPLE_XYZ, tsl=SAMPLE_TSL, usda=SAMPLE_USDA)
        started = time.monotonic()
        sent, round_index = 0, 0
        while sent < lines:
            # A fresh user folder for each program: the words change settings that a later start would read. A
            # program that failed is started afresh and the run goes on.
            shutil.rmtree(work("user"))
            subprocess.run([prepare, work("user")], check=True)
            program = Program(program_path, work("user"))
            check(program.control.ask("%s 0.0 NEWSHOT2" % quote(frame)) == "1 ", "the shot did not open")
            if "mvi" not in samples:
                program.control.ask("0 NEWTRACKER1 0 NEWTRACKER1 %s SETMVIFILENAME1 SAVEFILENOW" %
                                    quote(work("sample.mvi")))
                with open(work("sample.mvi"), "rb") as file:
                    samples["mvi"] = file.read()
            count, whole = fuzz_words(program, work, draw, figures, min(300, lines - sent))
            sent += max(count, 1)
            if whole:
                drop_clients(program, draw, figures, max(2, count // 40))
                if not program.alive() and program.process.poll() is None:
                    figures.fail("hang", "the main thread stopped answering after round %d" % round_index)
            program.kill()
            round_index += 1
        print("words: %.0f s" % (time.monotonic() - started), flush=True)
        started, left = time.monotonic(), max(40, lines // 5)
        while left > 0:
            shutil.rmtree(work("user"))
            subprocess.run([prepare, work("user")], check=True)
            program = Program(program_path, work("user"))
            check(program.control.ask("%s 0.0 NEWSHOT2 0 NEWTRACKER1 0 NEWTRACKER1" % quote(frame)).startswith("1 "),
                  "the shot did not open")
            left -= user_during_transactions(program, draw, figures, left)
            program.kill()
        print("user actions during transactions: %.0f s" % (time.monotonic() - started), flush=True)
        started, left = time.monotonic(), max(10, lines // 30)
        while left > 0:
            shutil.rmtree(work("user"))
            subprocess.run([prepare, work("user")], check=True)
            program = Program(program_path, work("user"))
            check(program.control.ask("%s 0.0 NEWSHOT2 0 NEWTRACKER1 0 NEWTRACKER1" % quote(frame)).startswith("1 "),
                  "the shot did not open")
            left -= clients_during_drags(program, draw, figures, left)
            program.kill()
        print("clients during the user's drags: %.0f s" % (time.monotonic() - started), flush=True)
        started, left = time.monotonic(), max(60, lines // 2)
        while left > 0:
            program = Program(program_path, work("user"))
            left -= damaged_files(program, work, samples, draw, figures, left)
            program.kill()
        print("damaged files: %.0f s" % (time.monotonic() - started), flush=True)
        shutil.rmtree(work("user"))
        subprocess.run([prepare, work("user")], check=True)
        kill_during_saves(program_path, work("user"), work, frame, draw, figures, max(3, lines // 100))
        save_onto_a_full_disk(program_path, work("user"), work, frame, figures, max(2, lines // 300))
        started = time.monotonic()
        ai_client(program_path, prepare, work, frame, draw, figures, max(60, lines // 3))
        print("AI client: %.0f s" % (time.monotonic() - started), flush=True)
        started = time.monotonic()
        damaged_support_files(program_path, prepare, work, frame, draw, figures, max(3, lines // 100))
        print("damaged support files: %.0f s" % (time.monotonic() - started), flush=True)
        started = time.monotonic()
        sent_projects(program_path, prepare, work, frame, draw, figures, max(2, lines // 300))
        print("sent projects: %.0f s" % (time.monotonic() - started), flush=True)
    commands, _ = port_words()
    damaged = ", ".join("%d .%s" % (n, kind) for kind, n in sorted(figures.damaged.items()))
    print("port fuzz figures: %d lines (%d words, %d of the %d command words) from %d clients at once, %d dropped "
          "clients, %d user actions during %d clients' transactions, clients' words during %d of the user's drags, %d "
          "damaged files read through the port (%s), %d kills during saves, %d saves onto a full disk: %d crashes, %d "
          "hangs, %d losses, %d other faults" %
          (figures.lines, figures.words, len(figures.sent), len(commands), CLIENTS, figures.dropped,
           figures.user_actions, figures.held, figures.drags, sum(figures.damaged.values()), damaged, figures.kills,
           figures.full_disk, len(figures.crashes), len(figures.hangs), len(figures.losses), len(figures.problems)),
          flush=True)
    print("port fuzz figures for an admitted AI client: %d lines, %d menu commands and their dialogs, %d controls "
          "driven; damaged support files: %d starts (%s): %d settings, projects or files lost" %
          (figures.ai_lines, figures.ai_windows, figures.ai_controls, max(figures.support.values(), default=0),
           ", ".join("%d %s" % (n, place) for place, n in sorted(figures.support.items())), len(figures.losses)),
          flush=True)
    print("port fuzz figures for sent projects: %d opened as a sent file is, Export Again asked for %d, %d exports "
          "read back for names" % (figures.sent_projects, figures.asked, figures.exported), flush=True)
    check(not (figures.crashes or figures.hangs or figures.losses or figures.problems),
          "the port fuzz found faults (seed %d)" % seed)
    print("port fuzz passed")


if __name__ == "__main__":
    main()

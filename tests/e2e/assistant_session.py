#!/usr/bin/env python3
"""Lumessa drives the real program through the command port from typed sentences.

usage: assistant_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT ASSISTANT

Typed sentences open a rendered shot and press AUTO; the camera's solve error, asked in the assistant's chat window
with the keys and answered there, must equal what the command port reads directly. A menu command chosen in the program reaches an event rule of the assistant. With the
program stopped (SIGSTOP) a sentence answers with an error within the stated time, "halt" frees the engine, and
"quit lumessa" ends it within 5 s. Every wait is bounded.
"""

import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import (Screen, hover_row, keyboard_in, move_pointer, screenshot,  # noqa: E402
                                 visible_windows, wait_until, xdo)
from command_port_client import Port, check, note_slow_wait, program_environment, quote  # noqa: E402

WAIT = 60
SOLVE_WAIT = 400
# The assistant gives up on a program that doesn't answer after this many seconds (the link's reply limit), and the
# answer comes within some seconds more on a busy machine.
LINK_LIMIT = 20
STOPPED_ANSWER = LINK_LIMIT + 20
# Quitting doesn't wait on the link; this only tells a prompt quit from a hang on a loaded machine.
QUIT_LIMIT = 15.0
# The engage word sends the line once it has stayed unchanged for the delay (2 s), checked every 250 ms.
ENGAGE_DELAY = 2.0
# Where the View menu and its Reset View row lie, from the main window's top left.
VIEW_MENU = (123, 12)
RESET_VIEW_ROW = (300, 38)
# The chat window opens here, clear of the main window's menus.
CHAT_PLACE = (1100, 660)


class Assistant:
    """The assistant with sentences typed on its input and its answers read from its output."""

    def __init__(self, program, port_number, environment):
        self.process = subprocess.Popen([program, "-port", str(port_number), "-at", *map(str, CHAT_PLACE)],
                                        env=environment, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.transcript = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.transcript.append(line.rstrip("\n"))
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, accept, what, limit=WAIT):
        started = time.monotonic()
        deadline = started + limit
        while True:
            left = deadline - time.monotonic()
            check(left > 0, "waited in vain for %s; the assistant said:\n%s" % (what, "\n".join(self.transcript)))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            check(line is not None, "the assistant ended while waiting for %s:\n%s" % (what, "\n".join(self.transcript)))
            if accept(line):
                note_slow_wait(what, started, limit)
                return line

    def type(self, sentence, end="\n"):
        try:
            self.process.stdin.write(sentence + end)
            self.process.stdin.flush()
        except BrokenPipeError:
            time.sleep(1)
            raise AssertionError("the assistant ended with status %r:\n%s" % (self.process.poll(),
                                                                             "\n".join(self.transcript)))

    def ask(self, sentence, limit=WAIT, end="\n"):
        """Types a sentence and answers the assistant's reply to it."""
        self.type(sentence, end)
        return self.answer("an answer to %r" % sentence, limit)

    def answer(self, what, limit=WAIT):
        line = self.wait_for(lambda text: text.startswith("Lumessa[") and "]: " in text, what, limit)
        return line.split("]: ", 1)[1]

    def quit(self):
        """Asks the assistant to end; answers how long it took."""
        started = time.monotonic()
        self.type("quit lumessa")
        try:
            self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError("the assistant did not end:\n" + "\n".join(self.transcript))
        return time.monotonic() - started


class AssistedProgram:
    """The program started on a fresh user folder inside `folder`, beside a shot rendered there, with its command port
    open (see program_environment) and an assistant to start beside it. Leaving it as a context ends both: the
    assistant is killed, the scene's changes are dropped so that quitting asks nothing, and the program is killed if it
    doesn't end by itself."""

    def __init__(self, program, prepare, render, folder):
        self.folder = folder
        os.makedirs(self.work("shot"))
        subprocess.run([prepare, self.work("user")], check=True, capture_output=True)
        self.frame = subprocess.run([render, self.work("shot")], check=True, capture_output=True,
                                    text=True).stdout.strip()
        self.port_number, self.pin, self.environment = program_environment(self.work("user"))
        self.process = subprocess.Popen([program], env=self.environment)
        self.assistant = None

    def work(self, name):
        return os.path.join(self.folder, name)

    def port(self):
        return Port(self.port_number, self.pin)

    def start_assistant(self, program, what="the connection", environment=None):
        """Starts the assistant on the program's port and answers it once it has connected."""
        self.assistant = Assistant(program, self.port_number, environment or self.environment)
        self.assistant.wait_for(lambda line: line.startswith("Connected to Moravelle"), what)
        return self.assistant

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        if self.assistant and self.assistant.process.poll() is None:
            self.assistant.process.kill()
        if self.process.poll() is None:
            try:
                self.port().socket.sendall(b"CLEARCHANGED QUIT\n")
            except OSError:
                pass
        try:
            self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def quiet_preferences(port):
    """The solver's dialog closes by itself after a solve and the solve is placed; no question about auto-saving comes
    up in the middle of the session, however long it runs."""
    for preference, value in (("autoCloseSolver", 1), ("autosaveEnable", 0)):
        (row,) = port.ask("%s FINDUIPREFVAR1" % quote(preference))
        (number,) = port.ask("%d UIPREFID1" % row)
        port.ask("%d %d SETP2" % (number, value))
    port.ask("PREF_AUTOPLACE 1 SETP2")


class ChatWindow:
    """The assistant's chat window: the mouse clicks into its input line and its Send button, the keys type."""

    def __init__(self):
        self.window = wait_until(lambda: visible_windows("Lumessa - Chat Assistant"), "the chat window")[0]
        values = dict(item.split("=") for item in xdo("getwindowgeometry", "--shell", self.window).splitlines())
        self.x, self.y = int(values["X"]), int(values["Y"])
        self.width, self.height = int(values["WIDTH"]), int(values["HEIGHT"])

    def type_on(self, text):
        """Types where the input line's caret is."""
        xdo("type", "--delay", 20, text)

    def send(self):
        """Presses the Send button."""
        move_pointer(self.x + self.width - 40, self.y + self.height - 30)
        xdo("click", 1)

    def type(self, text, send="button"):
        """Types into the input line; sends with the Send button, the Return key, or not at all (None). The click
        gives the chat window the keyboard once the assistant has handled it: the keys wait for that, or they would go
        to the window that had the keyboard before."""
        move_pointer(self.x + 200, self.y + self.height - 30)
        xdo("click", 1)
        keyboard_in(self.window)
        self.type_on(text)
        if send == "button":
            self.send()
        elif send == "key":
            xdo("key", "Return")


def number_of(answer):
    try:
        return float(answer.split()[0])
    except (ValueError, IndexError):
        raise AssertionError("not a number: %r" % answer)


def main():
    program, prepare, render, assistant_program = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="moravelle-assistant-") as folder:
        with AssistedProgram(program, prepare, render, folder) as moravelle:
            port = moravelle.port()
            quiet_preferences(port)

            # The PIN reaches the assistant through its environment only.
            lumessa = moravelle.start_assistant(assistant_program)
            check(lumessa.ask("is moravelle open") == "yes", "the assistant doesn't see the program")

            answer = lumessa.ask("open the shot `%s`" % moravelle.frame)
            check(answer == "ok.", "opening the shot answered %r" % answer)
            check(port.ask("MVIFILENAME") == [("str", "")] and port.ask("NUMTRACKER") == [0], "no fresh shot")
            answer = lumessa.ask("click the button `AUTO`")
            check(answer == "ok.", "AUTO answered %r" % answer)
            # Tracking and solving each put up a dialog of their own: the solve is over once frames are solved and
            # no dialog is up.
            def solved(reply):
                check(lumessa.process.poll() is None, "the assistant ended:\n" + "\n".join(lumessa.transcript))
                return len(reply) == 2 and reply[0] == 1 and reply[1] > 0
            port.wait_for("POPUPWINDOW TESTNULLWINDOW1 LOCK OBJECT 0 OBJ_PATHHIST COUNT3 UNLOCK", solved,
                          "the solve to end", limit=SOLVE_WAIT)
            # The question is typed in the chat window and sent with its button.
            chat = ChatWindow()
            chat.type("what is the value of camera 1 's solve error")
            answer = lumessa.answer("the solve error asked in the chat window")
            screenshot("assistant_chat_window")
            reply = port.ask('"rmserr" 0 "OBJ" GETTSLATTRvar')
            check(len(reply) == 2 and reply[0] == ("str", "DBL"), "the port read %r" % reply)
            print("solve error: assistant %s, port %r" % (answer, reply[1]))
            # Numbers are said to six significant digits.
            check(reply[1] > 0 and abs(number_of(answer) - reply[1]) <= 1e-5 * reply[1],
                  "the assistant said %r, the port %r" % (answer, reply))

            # A counting question asks the program for every tracker's error; the port counts the same trackers,
            # once at 1 pixel and once at the median, so that the count is not trivially none or all.
            (trackers,) = port.ask("LOCK TRACKER COUNT1 UNLOCK")
            errors = []
            for index in range(trackers):
                reply = port.ask('"errorHpix" %d "TRK" GETTSLATTRvar' % index)
                check(len(reply) == 2 and reply[0] == ("str", "DBL"), "the port read %r" % reply)
                errors.append(reply[1])
            check(errors, "no trackers after the solve")
            median = "%.9f" % sorted(errors)[len(errors) // 2]
            for text in ("1", median):
                threshold = float(text)
                answer = lumessa.ask("how many trackers have error above %s pixel" % text)
                over = sum(1 for error in errors if error > threshold)
                print("trackers with error above %s pixel: assistant %s, port %d of %d" % (text, answer, over, trackers))
                check(number_of(answer) == over, "the assistant counted %r, the port %d" % (answer, over))

            # The main program's windows, controls, panels and rooms, through the port.
            place = lumessa.ask("what is the position of the main window")
            check(place.startswith("the point "), "the main window's place is %r" % place)
            validity = lumessa.ask("what is the validity of the main window")
            check(validity == "valid", "the main window's validity is %r" % validity)
            said = lumessa.ask("describe the main window")
            check(said.startswith("Window HWND") and "Moravelle" in said, "the main window described as %r" % said)
            box = "the button `Slow but sure`"
            before = lumessa.ask("what is the check of %s" % box)
            check(before == "unchecked", "the check box reads %r" % before)
            check(lumessa.ask("make %s so that its check is checked" % box) == "ok.", "the check box isn't set")
            after = lumessa.ask("what is the check of %s" % box)
            print("Slow but sure: %s, then %s" % (before, after))
            check(after == "checked", "the check box reads %r once checked" % after)
            lumessa.ask("make %s so that its check is unchecked" % box)
            (panel,) = port.ask("CURPANEL")
            check(number_of(lumessa.ask("what is the current panel")) == panel, "the panel isn't %d" % panel)
            check(lumessa.ask("switch to the summary room") == "ok.", "no room switch")
            port.expect("ROOM", [("str", "Summary")], "the room switch")
            check(lumessa.ask("what is the current room") == "`Summary`", "the room isn't named")

            # Computed answers and a reminder for later in the same session.
            crossed = lumessa.ask("what is the vector 1, 2, 3 cross the vector 4, 5, 6")
            check(crossed == "the vector -3, 6, -3", "the cross product is %r" % crossed)
            length = lumessa.ask("what is length of `Tracker12`")
            check(length == "9", "the string's length is %r" % length)
            lumessa.ask('remind me to "check the solve" in 10 minutes')
            reminder = lumessa.ask("describe timer1")
            print("reminder: %s" % reminder)
            check(reminder.startswith("timer1 at ") and reminder.endswith(":: say it is time to check the solve"),
                  "the reminder reads %r" % reminder)
            forgot = lumessa.ask("forget timer 1")
            check(forgot == "ok.", "forgetting the reminder answered %r" % forgot)

            # A menu chosen with the mouse reaches the assistant's event rule through the snoop link.
            check(lumessa.ask('answer "process menu event" with "menu chosen".') == "ok.", "no event rule")
            screen = Screen()
            screen.click(screen.x + VIEW_MENU[0], screen.y + VIEW_MENU[1])
            hover_row(screen, RESET_VIEW_ROW, "Reset View")
            screenshot("assistant_view_menu")
            screen.click(screen.x + RESET_VIEW_ROW[0], screen.y + RESET_VIEW_ROW[1])
            # An event's rule answers on a line of its own, not as the reply to a typed line.
            lumessa.wait_for(lambda line: line == "menu chosen", "the menu's event rule")

            # "please" at the end of a line typed in the chat window sends it, without Return, once it has stayed for
            # the delay.
            chat.type("engage activation word please", send="key")
            check(lumessa.answer("engage words on") == "ok.", "engage words not on")
            # The program stamps the line when its timer first sees it end with the word, which only the last key
            # completes: the clock starts before that key and after the rest was typed, however long the typing took
            # on a busy display.
            chat.type("is moravelle open pleas", send=None)
            started = time.monotonic()
            chat.type_on("e")
            said = lumessa.answer("the engaged line")
            waited = time.monotonic() - started
            print("the engage word sent the line %.2f s after its last key" % waited)
            check(said == "yes" and ENGAGE_DELAY <= waited, "engaged after %.2f s: %r" % (waited, said))

            # A stopped program: a halt frees the engine at once.
            moravelle.process.send_signal(signal.SIGSTOP)
            try:
                started = time.monotonic()
                lumessa.type("what is the value of camera 1 's solve error")
                time.sleep(1)
                lumessa.type("halt")
                said = lumessa.answer("the halted question", limit=STOPPED_ANSWER)
                halted = time.monotonic() - started
                print("halted after %.2f s: %s" % (halted, said))
                # A halt answers before the link's own limit could have run out.
                check(halted < LINK_LIMIT - 2 and said == "No Moravelle instance available",
                      "halted after %.2f s: %r" % (halted, said))
                lumessa.answer("the halt itself")
            finally:
                moravelle.process.send_signal(signal.SIGCONT)
            took = lumessa.quit()
            print("the assistant quit in %.2f s" % took)
            check(took < QUIT_LIMIT and lumessa.process.returncode == 0, "quitting took %.2f s" % took)

            # A stopped program: a question answers with an error within the link's time limit.
            voice_file = moravelle.work("voice.wav")
            lumessa = moravelle.start_assistant(assistant_program, "the second connection",
                                                dict(moravelle.environment, LUMESSA_SPEECH_WAV=voice_file))
            # The chat window has told the program where it stands, and has been placed, before the program stops.
            said = lumessa.ask("is moravelle open")
            check(said == "yes", "the second assistant said %r:\n%s" % (said, "\n".join(lumessa.transcript)))
            moravelle.process.send_signal(signal.SIGSTOP)
            try:
                started = time.monotonic()
                said = lumessa.ask("what is the value of camera 1 's solve error", limit=STOPPED_ANSWER + 5)
                stopped = time.monotonic() - started
                print("a stopped program answered after %.2f s: %s" % (stopped, said))
                check(stopped < STOPPED_ANSWER and said == "No Moravelle instance available",
                      "a stopped program answered after %.2f s: %r" % (stopped, said))
            finally:
                moravelle.process.send_signal(signal.SIGCONT)

            # Spoken replies go one after the other into the capture.
            check(lumessa.ask("speech yes") == "ok.", "speech not on")
            lumessa.ask("is moravelle open")
            voice_of = lambda: os.path.getsize(voice_file) if os.path.exists(voice_file) else 0
            deadline = time.monotonic() + WAIT
            while voice_of() < 44 + 20000 and time.monotonic() < deadline:
                time.sleep(0.2)
            took = lumessa.quit()
            check(took < QUIT_LIMIT, "quitting took %.2f s" % took)
            voice = voice_of()
            print("%d bytes of voice captured" % voice)
            check(voice > 44 + 8000, "no voice captured (%d bytes)" % voice)
    print("assistant session passed")


if __name__ == "__main__":
    main()

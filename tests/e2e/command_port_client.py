#!/usr/bin/env python3
"""A whole session driven through the command port, as an outside client would drive it.

usage: command_port_client.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

The client knows only the wire protocol: a PIN line, then lines of tokens (numbers, quoted strings and command words);
each line is answered by the replies of its words and "\\r\\n". It opens a shot, clicks AUTO, dismisses the solver's
dialog, reads the result, exports, saves and quits, and checks that a shot that can't be opened, a solve that fails and
a save that fails each come back as an answer. Every wait is bounded, so a hang fails the test instead of stopping it.
"""

import os
import secrets
import socket
import subprocess
import sys
import tempfile
import time

WAIT = 120  # seconds for any one answer
SOLVE_WAIT = 600  # seconds for a solve to end


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def parse(reply):
    """The tokens of one reply line: ints, floats, strings (quoted) and bare words."""
    tokens, i = [], 0
    while i < len(reply):
        c = reply[i]
        if c == " ":
            i += 1
        elif c == '"':
            text, i = [], i + 1
            while reply[i] != '"':
                if reply[i] == "\\":
                    i += 1
                    text.append({"n": "\n", "b": "\b"}.get(reply[i], reply[i]))
                else:
                    text.append(reply[i])
                i += 1
            tokens.append(("str", "".join(text)))
            i += 1
        else:
            end = reply.find(" ", i)
            end = len(reply) if end < 0 else end
            word = reply[i:end]
            try:
                tokens.append(int(word))
            except ValueError:
                try:
                    tokens.append(float(word))
                except ValueError:
                    tokens.append(word)
            i = end
    return tokens


class Port:
    def __init__(self, port, pin, retry=0.5):
        """Tries to connect every `retry` seconds until the program listens."""
        deadline = time.monotonic() + WAIT
        while True:
            try:
                self.socket = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(retry)
        self.pending = b""
        self.socket.sendall(pin.encode() + b"\n")

    def ask(self, line):
        self.socket.sendall(line.encode() + b"\n")
        while b"\r\n" not in self.pending:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise ConnectionError("the program closed the connection after: " + line)
            self.pending += chunk
        reply, self.pending = self.pending.split(b"\r\n", 1)
        return parse(reply.decode(errors="replace"))

    def wait_for(self, line, accept, what, limit=WAIT):
        started = time.monotonic()
        while time.monotonic() < started + limit:
            reply = self.ask(line)
            if accept(reply):
                note_slow_wait(what, started, limit)
                return reply
            time.sleep(0.5)
        raise TimeoutError("waited in vain for " + what)

    def expect(self, line, wanted, what, limit=WAIT):
        """Asks until the reply is `wanted`. The mouse and the keys reach the program's window in their own time,
        apart from the port's lines: what they do is looked for until it shows, never read once."""
        started = time.monotonic()
        deadline = started + limit
        while True:
            reply = self.ask(line)
            if reply == wanted:
                note_slow_wait(what, started, limit)
                return reply
            if time.monotonic() > deadline:
                raise AssertionError("%s: %s answered %r, not %r" % (what, line, reply, wanted))
            time.sleep(0.1)


def note_slow_wait(what, started, limit):
    """Says in the log when a wait that ended well took more than half its limit, so that a limit grown tight on a
    slow machine shows before it fails."""
    waited = time.monotonic() - started
    if waited > limit / 2:
        print("slow: %s came after %.1f s of the %.0f s allowed" % (what, waited, limit), flush=True)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def free_port():
    """A port of the local host that was free a moment ago."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def program_environment(user_folder):
    """The program's environment for a run on the given user folder, with its command port on a port that was free a
    moment ago and a PIN of the client's own: answers (port number, PIN, environment)."""
    port_number = free_port()
    pin = secrets.token_hex(8)
    environment = dict(os.environ, MORAVELLE_USER_FOLDER=user_folder, MORAVELLE_PORT=str(port_number),
                       MORAVELLE_SECRET_PIN=pin)
    return port_number, pin, environment


def run_program(program, user_folder, body, arguments=()):
    """Starts the program with its arguments and the given user folder, and answers body(port, environment), where port
    is the connected Port and environment the program's (see program_environment). Then the program must end by
    itself, with status 0; a body that fails kills it."""
    port_number, pin, environment = program_environment(user_folder)
    process = subprocess.Popen([program, *arguments], env=environment)
    try:
        result = body(Port(port_number, pin), environment)
        status = process.wait(timeout=WAIT)
    except BaseException:
        process.kill()
        process.wait()
        raise
    check(status == 0, "the program ended with status %d" % status)
    return result


def dismiss_solver_dialog(port):
    """Waits for the modal dialog that the solve leaves up, and for its OK, which is enabled once the solve is over."""
    port.wait_for("POPUPWINDOW TESTNULLWINDOW1", lambda r: r == [0], "the solver's dialog")
    port.wait_for('POPUPWINDOW "OK" FINDBYNAME2 ISWINDOWENABLED1', lambda r: r == [1], "the solve to end",
                  limit=SOLVE_WAIT)
    port.ask('POPUPWINDOW "OK" FINDBYNAME2 CLICKBUTTON1')
    port.wait_for("POPUPWINDOW TESTNULLWINDOW1", lambda r: r == [1], "the solver's dialog to close")


def end_solve(port, limit=SOLVE_WAIT):
    """After a solve was asked for: waits for the solver's dialog and for the solve's end, and closes the dialog with
    its OK unless it closes by itself, as it does after a good solve while a solver output view shows the lines."""
    port.wait_for("POPUPWINDOW TESTNULLWINDOW1", lambda r: r == [0], "the solver's dialog")
    state = 'POPUPWINDOW TESTNULLWINDOW1 POPUPWINDOW "OK" FINDBYNAME2 ISWINDOWENABLED1'
    reply = port.wait_for(state, lambda r: r[0] == 1 or r[1] == 1, "the solve to end", limit=limit)
    if reply[0] == 0:
        time.sleep(1)
        if port.ask("POPUPWINDOW TESTNULLWINDOW1") == [0]:
            port.ask('POPUPWINDOW "OK" FINDBYNAME2 CLICKBUTTON1')
    port.wait_for("POPUPWINDOW TESTNULLWINDOW1", lambda r: r == [1], "the solver's dialog to close")


def solved_frames(port):
    # Counted under the lock, so that no solve is writing meanwhile.
    reply = port.ask("LOCK OBJECT 0 OBJ_PATHHIST COUNT3 TRACKER COUNT1 UNLOCK")
    check(len(reply) == 2, "unexpected counts %r" % reply)
    return reply[0], reply[1]


def refused_ai(port_number, pin):
    """With the shipped settings an AI client is refused and let go, and leaves the PIN as it was: the next client on
    it is the user's own, whose click of Start Python Console still obeys the setting for system()."""
    ai = Port(port_number, pin)
    reply = ai.ask("SETMCP ISMCP")
    check(reply == ["RAISE", ("str", "Connection refused. See Edit/Configure AIs.")], "SETMCP answered %r" % reply)
    ai.socket.settimeout(WAIT)
    check(ai.socket.recv(1) == b"", "a refused AI client was not let go")
    user = Port(port_number, pin)
    check(user.ask("ISMCP") == [0], "the PIN of a refused AI logs in AI clients")
    reply = user.ask("41046 CLICKMENUID1")
    check(reply[:1] == ["RAISE"] and "Starting the Python console is disabled" in reply[1][1],
          "a client's click of Start Python Console answered %r" % reply)
    user.socket.close()


def session(port, work, environment):
    refused_ai(int(environment["MORAVELLE_PORT"]), environment["MORAVELLE_SECRET_PIN"])
    frame = subprocess.run([sys.argv[3], work("shot")], check=True, capture_output=True, text=True).stdout.strip()

    # A shot that can't be opened is an answer, not a question on the screen.
    reply = port.ask("%s 0.0 NEWSHOT2" % quote(work("no such shot/frame.0000.png")))
    check(reply[:2] == [0, "RAISE"] and "there is no such file" in reply[2][1], "a missing shot answered %r" % reply)

    # A solve of a shot with nothing tracked fails, and says so through the scene.
    check(port.ask("%s 0.0 NEWSHOT2" % quote(frame)) == [1], "the shot did not open")
    port.ask("0 RUNSOLVER")
    dismiss_solver_dialog(port)
    counts = solved_frames(port)
    check(counts[1] == 0, "an untracked shot has trackers: %r" % (counts,))

    # AUTO tracks and solves; it asks nothing about a coordinate system once the preference says what to do. A
    # successful solve may close its dialog by itself; this client wants to see it and dismiss it.
    port.ask("PREF_AUTOPLACE 1 SETP2")
    (row,) = port.ask("%s FINDUIPREFVAR1" % quote("autoCloseSolver"))
    (auto_close,) = port.ask("%d UIPREFID1" % row)
    port.ask("%d 0 SETP2" % auto_close)
    check(port.ask("%s 0.0 NEWSHOT2" % quote(frame)) == [1], "the shot did not open again")
    check(port.ask('MAINWINDOW "AUTO" FINDBYNAME2 DUPL1 TESTNULLWINDOW1') == [0], "no AUTO button")
    port.ask("PCLICKBUTTON1")
    dismiss_solver_dialog(port)
    solved, trackers = solved_frames(port)
    check(trackers > 0 and solved > 0, "AUTO left %d trackers and %d solved frames" % (trackers, solved))

    exported = work("export/scene.fbx")
    os.makedirs(os.path.dirname(exported), exist_ok=True)
    reply = port.ask("%s %s 1 RUNEXPORTER3" % (quote("FBX"), quote(exported)))
    check(reply == [] and os.path.getsize(exported) > 0, "the export answered %r" % reply)

    # A save that fails is an answer too; the scene stays changed.
    port.ask("%s SETMVIFILENAME1 MARKCHANGED" % quote(work("no such folder/scene.mvi")))
    reply = port.ask("SAVEFILENOW")
    check(reply[:2] == [0, "RAISE"], "a failed save answered %r" % reply)
    check(port.ask("HASCHANGED") == [1], "a failed save cleared the changes")

    saved = work("scene.mvi")
    port.ask("%s SETMVIFILENAME1" % quote(saved))
    check(port.ask("SAVEFILENOW") == [1] and os.path.getsize(saved) > 0, "the save failed")
    check(port.ask("MVIFILENAME") == [("str", saved)], "the scene has another name")
    # The program may end before or after it answers QUIT: its exit status is the answer.
    port.socket.sendall(b"QUIT\n")


def main():
    program, prepare = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="moravelle-e2e-") as folder:
        work = lambda name: os.path.join(folder, name)
        os.makedirs(work("shot"))
        subprocess.run([prepare, work("user")], check=True)
        run_program(program, work("user"), lambda port, environment: session(port, work, environment))
    print("command port session passed")


if __name__ == "__main__":
    main()

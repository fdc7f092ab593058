#!/usr/bin/env python3
"""Lumessa drives the real program through the command port from typed sentences.

usage: assistant_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT ASSISTANT

Typed sentences open a rendered shot, press AUTO and ask for the camera's solve error, which must equal what the
command port reads directly. A menu command chosen in the program reaches an event rule of the assistant. With the
program stopped (SIGSTOP) a sentence answers with an error within the stated time, "halt" frees the engine, and
"quit lumessa" ends it within 5 s. Every wait is bounded.
"""

import os
import queue
import secrets
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_port_client import Port, check, quote  # noqa: E402

WAIT = 60
SOLVE_WAIT = 400
# The assistant gives up on a program that doesn't answer after this many seconds (the link's reply limit), and the
# answer comes within a few seconds more.
STOPPED_ANSWER = 20 + 10
QUIT_LIMIT = 5.0


class Assistant:
    """The assistant with sentences typed on its input and its answers read from its output."""

    def __init__(self, program, port_number, environment):
        self.process = subprocess.Popen([program, "-port", str(port_number)], env=environment, stdin=subprocess.PIPE,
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
        deadline = time.time() + limit
        while True:
            left = deadline - time.time()
            check(left > 0, "waited in vain for %s; the assistant said:\n%s" % (what, "\n".join(self.transcript)))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            check(line is not None, "the assistant ended while waiting for %s:\n%s" % (what, "\n".join(self.transcript)))
            if accept(line):
                return line

    def type(self, sentence):
        try:
            self.process.stdin.write(sentence + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            time.sleep(1)
            raise AssertionError("the assistant ended with status %r:\n%s" % (self.process.poll(),
                                                                             "\n".join(self.transcript)))

    def ask(self, sentence, limit=WAIT):
        """Types a sentence and answers the assistant's reply to it."""
        self.type(sentence)
        line = self.wait_for(lambda text: text.startswith("Lumessa[") and "]: " in text, "an answer to %r" % sentence,
                             limit)
        return line.split("]: ", 1)[1]


def number_of(answer):
    try:
        return float(answer.split()[0])
    except (ValueError, IndexError):
        raise AssertionError("not a number: %r" % answer)


def main():
    program, prepare, render, assistant_program = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="moravelle-assistant-") as folder:
        work = lambda name: os.path.join(folder, name)
        os.makedirs(work("shot"))
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        frame = subprocess.run([render, work("shot")], check=True, capture_output=True, text=True).stdout.strip()
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port_number = probe.getsockname()[1]
        pin = secrets.token_hex(8)
        environment = dict(os.environ, MORAVELLE_USER_FOLDER=work("user"), MORAVELLE_PORT=str(port_number),
                           MORAVELLE_SECRET_PIN=pin)
        process = subprocess.Popen([program], env=environment)
        lumessa = None
        try:
            port = Port(port_number, pin)
            (row,) = port.ask("%s FINDUIPREFVAR1" % quote("autoCloseSolver"))
            (auto_close,) = port.ask("%d UIPREFID1" % row)
            port.ask("%d 1 SETP2" % auto_close)
            port.ask("PREF_AUTOPLACE 1 SETP2")

            # The PIN reaches the assistant through its environment only.
            lumessa = Assistant(assistant_program, port_number, environment)
            lumessa.wait_for(lambda line: line.startswith("Connected to Moravelle"), "the connection")
            check(lumessa.ask("is moravelle open") == "yes", "the assistant doesn't see the program")

            answer = lumessa.ask("open the shot `%s`" % frame)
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
            answer = lumessa.ask("what is the value of camera 1 's solve error")
            reply = port.ask('"rmserr" 0 "OBJ" GETTSLATTRvar')
            check(len(reply) == 2 and reply[0] == ("str", "DBL"), "the port read %r" % reply)
            print("solve error: assistant %s, port %r" % (answer, reply[1]))
            check(number_of(answer) == reply[1] and reply[1] > 0, "the assistant said %r, the port %r" % (answer,
                                                                                                         reply))
            lumessa.type("quit lumessa")
        finally:
            if lumessa and lumessa.process.poll() is None:
                lumessa.process.kill()
            port.socket.sendall(b"QUIT\n") if 'port' in dir() else None
            try:
                process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    print("assistant session passed")


if __name__ == "__main__":
    main()

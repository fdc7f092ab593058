#!/usr/bin/env python3
"""The assistant proves itself to the real program: a hundred starts of it in a row are each accepted, and while one
runs the program's toolbar shows an assistant connected. The toolbar's microphone button, clicked with the mouse,
starts the assistant, which stays connected until the program quits.

usage: assistant_handshake_session.py PROGRAM PREPARE_USER_FOLDER ASSISTANT

Every wait is bounded. MORAVELLE_SCREENSHOTS names a folder for a picture of the toolbar with the assistant connected.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_port_client import Port, check, program_environment  # noqa: E402

WAIT = 60
STARTS = 100
IDC_TB_LUMESSA = 2174


def assistant_shown(port):
    return port.ask("MAINWINDOW %d FINDBYID2 ISCHECKED1" % IDC_TB_LUMESSA) == [1]


def xdo(*arguments):
    return subprocess.run(["xdotool", *map(str, arguments)], check=True, capture_output=True, text=True,
                          timeout=WAIT).stdout.strip()


def click_microphone():
    """The microphone button sits at the right end of the main window's toolbar row."""
    window = xdo("search", "--onlyvisible", "--name", "Moravelle").split()[0]
    values = dict(item.split("=") for item in xdo("getwindowgeometry", "--shell", window).splitlines())
    x, y, width = int(values["X"]), int(values["Y"]), int(values["WIDTH"])
    xdo("mousemove", x + width - 24, y + 47)
    xdo("click", 1)


def assistants_running(port_number):
    found = subprocess.run(["pgrep", "-f", "lumessa -port %d( |$)" % port_number], capture_output=True, text=True)
    return found.stdout.split()


def wait_until(condition, what, seconds=WAIT):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise TimeoutError("waited in vain for " + what)


def main():
    program, prepare, assistant = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory(prefix="moravelle-e2e-") as folder:
        work = lambda name: os.path.join(folder, name)
        subprocess.run([prepare, work("user")], check=True)
        port_number, pin, environment = program_environment(work("user"))
        process = subprocess.Popen([program], env=environment, stdin=subprocess.DEVNULL)
        try:
            port = Port(port_number, pin)
            check(not assistant_shown(port), "an assistant is shown before one started")
            arguments = [assistant, "-port", str(port_number), "-pin", pin]
            accepted = 0
            for start in range(STARTS):
                run = subprocess.run(arguments, env=environment, input="", capture_output=True, text=True,
                                     timeout=WAIT)
                if "Connected to Moravelle" in run.stdout and run.returncode == 0:
                    accepted += 1
                else:
                    print("start %d: %s%s" % (start, run.stdout, run.stderr))
            print("%d of %d handshakes accepted" % (accepted, STARTS))
            check(accepted == STARTS, "%d of %d handshakes accepted" % (accepted, STARTS))

            staying = subprocess.Popen(arguments, env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       text=True)
            try:
                wait_until(lambda: assistant_shown(port), "the toolbar to show the assistant")
                folder_for_pictures = os.environ.get("MORAVELLE_SCREENSHOTS")
                if folder_for_pictures:
                    subprocess.run(["import", "-window", "root", os.path.join(folder_for_pictures, "assistant.png")],
                                   check=False, timeout=WAIT)
            finally:
                staying.stdin.close()
                staying.wait(timeout=WAIT)
            check(staying.returncode == 0, "the assistant ended with status %d" % staying.returncode)
            wait_until(lambda: not assistant_shown(port), "the toolbar to show the assistant gone")

            # Started from the toolbar, the assistant has no input of its own: it stays while the program runs.
            click_microphone()
            wait_until(lambda: assistant_shown(port), "the assistant that the button started")
            check(assistant_shown(port), "the started assistant left")
            port.socket.sendall(b"QUIT\n")
            status = process.wait(timeout=WAIT)
            wait_until(lambda: not assistants_running(port_number), "the assistant to end with the program")
        except BaseException:
            process.kill()
            process.wait()
            raise
        check(status == 0, "the program ended with status %d" % status)
    print("assistant handshake session passed")


if __name__ == "__main__":
    main()

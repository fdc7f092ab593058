#!/usr/bin/env python3
"""The assistant's window as a new user meets it: started with the mouse from the toolbar's microphone button, asked
with the mouse and the keys, and asked to save.

usage: assistant_window_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT ASSISTANT

A rendered shot is opened and changed, so that the main window's title carries its modified mark. The microphone button
starts the assistant, whose chat window must open below the menu bar and the room tabs. A how-to question is asked in
the chat window and its long answer shown there (MORAVELLE_SCREENSHOTS keeps the picture); "save the scene", typed
there, saves the scene and clears the title's mark as Ctrl+S does. Every wait is bounded.
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_handshake_session import assistant_shown, click_microphone  # noqa: E402
from assistant_session import AssistedProgram, ChatWindow, quiet_preferences  # noqa: E402
from camera_view_session import screenshot, wait_until, xdo  # noqa: E402
from command_port_client import check, quote  # noqa: E402

WAIT = 60
# The microphone button, and the room tabs, all in one window of their own.
MICROPHONE = "2174 FINDBYID2"
ROOM_TABS = '"TopTabber" FINDBYCLASS2'
MODIFIED = " *"


def main_title():
    window = xdo("search", "--onlyvisible", "--name", "Moravelle").split()[0]
    return xdo("getwindowname", window)


def bottom_of(port, finder):
    left, top, right, bottom = port.ask("MAINWINDOW %s WINDOWPOS1" % finder)
    check(right > left and bottom > top, "%s has no place on the screen" % finder)
    return bottom


def main():
    program, prepare, render, _assistant = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="moravelle-assistant-window-") as folder:
        with AssistedProgram(program, prepare, render, folder) as moravelle:
            port = moravelle.port()
            quiet_preferences(port)
            check(port.ask("%s 1 NEWSHOT2" % quote(moravelle.frame))[-1:] == [1], "the shot didn't open")
            scene_file = moravelle.work("window.mvi")
            port.ask("%s SETMVIFILENAME1" % quote(scene_file))
            port.ask("MARKCHANGED REDRAW")
            wait_until(lambda: main_title().endswith(MODIFIED), "the title's modified mark")

            click_microphone()
            wait_until(lambda: assistant_shown(port), "the assistant that the microphone button started")
            chat = ChatWindow()
            below = max(bottom_of(port, ROOM_TABS), bottom_of(port, MICROPHONE))
            check(chat.y >= below, "the chat window opens at y %d, over the room tabs and the menu bar that end at %d" %
                  (chat.y, below))

            chat.type("how do I make a planar tracker")
            time.sleep(1)  # the picture only: nothing waits on it
            screenshot("assistant_window_long_answer")

            chat.type("save the scene")
            wait_until(lambda: os.path.exists(scene_file) and port.ask("HASCHANGED") == [0], "the scene saved")
            wait_until(lambda: not main_title().endswith(MODIFIED), "the title without its modified mark", 10)
            screenshot("assistant_window_saved")
    print("assistant window session passed")


if __name__ == "__main__":
    main()

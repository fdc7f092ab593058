#!/usr/bin/env python3
"""The graph editor driven with the real mouse (xdotool) on a solved shot.

usage: graph_editor_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

Opens a movie, tracks and solves it with AUTO, and enters the Graphs room. In tracks mode it adds keys on a tracker's
row, box-selects them and slides them in time; it scrubs the time bar; in graphs mode it shows the RMS error curve,
zooms with Shift and the wheel and pans with the middle button. What happened is read back through the command port
and what is shown through screenshots (MORAVELLE_SCREENSHOTS). Every wait is bounded.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import Screen, move_pointer, save_and_quit, screenshot, steady, wait_until, xdo  # noqa: E402
from command_port_client import check, quote, run_program  # noqa: E402
from first_solve_session import SAMPLE, accept_shot_settings, auto  # noqa: E402
from solve_views_session import window_rect  # noqa: E402

ROW = 18  # list and track rows, in pixels
GUTTER = 306  # the canvas's left edge at first
FRAMES = 72


class Editor:
    """The editor's pane: its rectangle on the screen and the places of its parts at its first layout."""

    def __init__(self, port):
        # The room's layout settles in its own time: the pane is measured once two looks in a row agree.
        rect = steady(lambda: tuple(window_rect(port, 'MAINWINDOW "Gredit" FINDBYCLASS2')), "the graph editor's pane")
        self.left, self.top, self.right, self.bottom = rect
        self.width, self.height = self.right - self.left, self.bottom - self.top
        print("graph editor at", (self.left, self.top, self.right, self.bottom), flush=True)

    def frame_x(self, frame):
        """The screen x of a frame while the whole shot fills the canvas."""
        return self.left + GUTTER + frame * (self.width - 21 - GUTTER) / FRAMES

    def row_y(self, row):
        return self.top + row * ROW + ROW // 2

    def button(self, bar, index, count):
        """The centre of a toolbar button: bar 0 left, 1 middle with `count` buttons."""
        y = self.bottom - 1 - 18
        if bar == 0:
            return self.left + 2 + 32 * index + 16, y
        left_width, right_width = 5 * 32, 2 * 32
        middle = (left_width + (self.width - 4 - right_width) + 2 - count * 32) // 2
        return self.left + middle + 32 * index + 16, y


def top_undo(port):
    return port.ask("TOPUNDONAME")


def session(port, screen):
    accept_shot_settings(screen, port)
    auto(screen, port)
    port.ask('%s SETROOM1' % quote("Graphs"))
    time.sleep(1.5)
    editor = Editor(port)
    screenshot("graph_room")

    # Tracks mode: the active trackers' rows come after Scene, Shots, Cameras & Objects, Phases and the fork; AUTO locks
    # the first four, so the fifth is edited.
    move_pointer(editor.left + editor.width // 2, editor.row_y(3))
    screen.click(*editor.button(1, 2, 4))  # Add keys
    row = editor.row_y(9)
    # A click on a frame of the tracker's life keys it there.
    screen.click(int(round(editor.frame_x(5))), row)
    time.sleep(0.5)
    wait_until(lambda: top_undo(port) == [("str", "Add keys")], "keys added on the tracker's row")
    screenshot("graph_tracks_add")
    screen.click(*editor.button(1, 0, 4))  # Select keys
    screen.drag([(int(editor.frame_x(3)), row - 6), (int(editor.frame_x(5)), row), (int(editor.frame_x(7.5)), row + 6)])
    wait_until(lambda: top_undo(port) == [("str", "Select keys")], "the box selection")
    screenshot("graph_tracks_selected")
    screen.click(*editor.button(1, 1, 4))  # Slide keys in time
    start = (int(round(editor.frame_x(5))), row)
    screen.drag([start, (start[0] + 20, row), (start[0] + 40, row), (int(round(editor.frame_x(9))), row)])
    wait_until(lambda: top_undo(port) == [("str", "Time-shift keys")], "the keys to slide")
    screenshot("graph_tracks_slid")

    # Scrubbing the time bar sets the frame.
    bar_y = editor.bottom - 1 - 58
    screen.drag([(int(editor.frame_x(5.2)), bar_y), (int(editor.frame_x(20.2)), bar_y), (int(editor.frame_x(48.2)), bar_y)])
    wait_until(lambda: port.ask("FRAME") == [48], "the scrub to reach frame 48, at %r" % port.ask("FRAME"))
    screenshot("graph_scrubbed")

    # Graphs mode, with the fork's RMS error drawn: its drawn column on the fork's fourth row.
    screen.click(*editor.button(0, 1, 5))
    time.sleep(0.5)
    screen.click(editor.left + 8 + 10 + 8, editor.row_y(8))
    time.sleep(0.5)
    screenshot("graph_rms_error")
    before = port.ask("TOPUNDONAME")
    middle = (int(editor.frame_x(36)), editor.top + editor.height // 3)
    screen.move(*middle)
    xdo("keydown", "shift")
    for _ in range(2):
        xdo("click", 4)
        time.sleep(0.2)
    xdo("keyup", "shift")
    time.sleep(0.5)
    screenshot("graph_zoomed")
    screen.drag([middle, (middle[0] - 40, middle[1]), (middle[0] - 150, middle[1])], button=2)
    time.sleep(0.5)
    screenshot("graph_panned")
    check(port.ask("TOPUNDONAME") == before, "zooming and panning made an undo step")


def main():
    program, prepare, render = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="moravelle-graph-") as folder:
        work = lambda name: os.path.join(folder, name)
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        movie = work("courtyard.mp4")
        subprocess.run([render, movie, *SAMPLE], check=True, capture_output=True)

        def run(port, _):
            session(port, Screen())
            save_and_quit(port, work("scene.mvi"))

        run_program(program, work("user"), run, [movie])
    print("graph editor session passed")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The README's "A first solve in five minutes", step by step, with the real mouse and keyboard (xdotool).

usage: first_solve_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

A movie rendered as ./run renders its sample is named on the command line, as `./run FILE` names it. The shot's
settings are accepted with OK; AUTO on the toolbar asks once about a coordinate system, and Yes tracks and solves;
the Solver room shows the solve, the camera view the whole frame; File > Export > Exporters > FBX writes the camera.
The program's answers come through the command port, what is shown through screenshots. Every wait is bounded.
MORAVELLE_SCREENSHOTS names a folder for the pictures.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import Screen, screenshot, steady, wait_for_keyboard, wait_until, windows_named  # noqa: E402
from command_port_client import check, quote, run_program  # noqa: E402
from export_session import export_fbx  # noqa: E402
from solve_views_session import click_window, image_rect, window_rect  # noqa: E402

SOLVE_WAIT = 400
# The sample shot of ./run.
SAMPLE = ["move=orbit", "width=960", "height=540", "frames=72"]


def accept_shot_settings(screen, port):
    """Step 1: the shot opens with its settings, which OK keeps."""
    wait_until(lambda: port.ask('POPUPWINDOW "Stereo off" FINDBYNAME2 TESTNULLWINDOW1') == [0], "the shot settings")
    screenshot("first_shot_settings")
    click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
    wait_until(lambda: port.ask('"length" 0 "SHOT" GETTSLATTRvar')[-1:] == [72.0], "the shot to open")
    check(port.ask('"width" 0 "SHOT" GETTSLATTRvar')[-1:] == [960.0], "the shot's width is %r" %
          port.ask('"width" 0 "SHOT" GETTSLATTRvar'))


def auto(screen, port):
    """Step 2: AUTO asks whether to place the scene; Yes tracks and solves. Step 3: the solve is reported."""
    screenshot("first_before_auto")
    click_window(screen, port, 'MAINWINDOW "AUTO" FINDBYNAME2')
    question = wait_for_keyboard("Full-automatic track and solve", besides=(screen.window,))
    screenshot("first_auto_question")
    screen.key("Return", to=question)
    wait_until(lambda: question not in windows_named("Full-automatic"), "the question to close")
    deadline = time.monotonic() + SOLVE_WAIT
    # The solver's dialog closes by itself after a good solve when a solver output view is in the room; otherwise its
    # OK ends it.
    while not (port.ask('"isSolved" 0 "OBJ" GETTSLATTRvar')[-1:] == [1.0] and
               port.ask("POPUPWINDOW TESTNULLWINDOW1") == [1]):
        check(time.monotonic() < deadline, "the solve did not end")
        if port.ask('POPUPWINDOW "OK" FINDBYNAME2 ISWINDOWENABLED1') == [1]:
            click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
        time.sleep(0.5)
    output = port.ask('"solverOutput" "SCENE" GETTSLATTRvar')
    text = output[-1][1] if output and isinstance(output[-1], tuple) else ""
    check("Solved the scene." in text, "the solver's output ends %r" % text[-300:])
    check("Tracker cleanup:" in text, "AUTO cleaned up no trackers: %r" % text[-300:])
    (error,) = port.ask('"rmserr" 0 "OBJ" GETTSLATTRvar')[-1:]
    check(0 < error < 1, "the solve's error is %r" % error)
    return error


def frame_in_view(port):
    """The camera view shows the whole frame, centred: its shape is the shot's, and it lies inside the view. A room
    change lays the view out and paints it in its own time: the frame is looked at until it is shown so, and what it
    shows at the end of the wait is the failure."""
    def fitted():
        try:
            frame_fitted(port)
            return True
        except AssertionError:
            return False
    try:
        wait_until(fitted, "the whole frame in the camera view")
    except TimeoutError:
        frame_fitted(port)
        raise


def frame_fitted(port):
    # The layout settles in its own time: the frame is measured once two looks in a row find it in one place.
    left, top, right, bottom = rect = steady(lambda: image_rect(port), "the frame in the camera view to keep its place")
    view = window_rect(port, 'MAINWINDOW "CamVu" FINDBYCLASS2')
    shape = (right - left) / max(1, bottom - top)
    check(abs(shape - 960 / 540) < 0.03, "the frame shown is %dx%d, not the whole image" % (right - left, bottom - top))
    gaps = (left - view[0], view[2] - right, top - view[1], view[3] - bottom)
    check(min(gaps) >= -1 and (max(gaps[:2]) < 3 or max(gaps[2:]) < 3), "the frame is not fitted: %r in %r" %
          (rect, view))
    check(abs(gaps[0] - gaps[1]) < 3 and abs(gaps[2] - gaps[3]) < 3, "the frame is not centred: %r in %r" % (rect, view))


def session(port, exported):
    screen = Screen()
    accept_shot_settings(screen, port)
    error = auto(screen, port)
    screenshot("first_solved")
    frame_in_view(port)
    # A room change frames the whole image too.
    port.ask("%s SETROOM1" % quote("Summary"))
    frame_in_view(port)
    screenshot("first_summary")
    # Step 4.
    export_fbx(port, screen, exported)
    with open(exported, "rb") as file:
        check(file.read(18) == b"Kaydara FBX Binary", "the export is no binary FBX")
    port.ask("%s SETMVIFILENAME1" % quote(exported[:-4] + ".mvi"))
    check(port.ask("SAVEFILENOW") == [1], "the save failed")
    port.socket.sendall(b"QUIT\n")
    return error


def main():
    program, prepare, render = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="moravelle-first-solve-") as folder:
        work = lambda name: os.path.join(folder, name)
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        movie = work("courtyard.mp4")
        subprocess.run([render, movie, *SAMPLE], check=True, capture_output=True)
        error = run_program(program, work("user"), lambda port, _: session(port, work("scene.fbx")), [movie])
    print("first solve session passed: %.3f px" % error)


if __name__ == "__main__":
    main()

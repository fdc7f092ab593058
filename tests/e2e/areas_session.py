#!/usr/bin/env python3
"""An artist's session over the views, the time bar, the graph editor, scripts and the project file, in two runs of
the program.

usage: areas_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

The first run opens a rendered movie, tracks and solves it with AUTO, zooms the time bar with a right drag, saves a
playback range as #2 from the time bar's commands, enters the Graphs room, renders every twelfth frame from a script
(which shows the Save Sequence dialog and writes by itself), exports FBX, saves and quits. The second run opens the
project and finds the solve, the time bar's zoom (a click at the same place of the bar gives the same frame) and
saved range #2, and saves again. What happened is read back through the command port and what is shown through
screenshots (MORAVELLE_SCREENSHOTS). Every wait is bounded.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import Screen, save_and_quit, screenshot, steady, wait_until  # noqa: E402
from command_port_client import Port, check, program_environment, quote  # noqa: E402
from first_solve_session import SAMPLE, accept_shot_settings, auto  # noqa: E402
from solve_views_session import window_rect  # noqa: E402

WAIT = 60
IDM_TBAR_SAVE2, IDM_TBAR_RESTORE2 = 40630, 40631
FRAMES = 72


def time_bar(port):
    return window_rect(port, 'MAINWINDOW "TimeBar" FINDBYCLASS2')


def frame_at_bar(screen, port, fraction, moves=False):
    """Clicks the time bar at that fraction of its width, and gives the frame it went to. With `moves`, the click
    must move the frame for the session to go on."""
    left, top, right, bottom = time_bar(port)
    x, y = int(left + fraction * (right - left)), (top + bottom) // 2
    (before,) = port.ask("FRAME")
    screen.click(x, y)
    # The click reaches the bar in its own time: the frame is read once it has moved, or after a while should the
    # click land on the frame already shown; a click that must move it is given the whole wait.
    try:
        wait_until(lambda: port.ask("FRAME") != [before], "the click on the time bar", seconds=WAIT if moves else 15)
    except TimeoutError:
        pass
    return port.ask("FRAME")[0]


def playback(port):
    return port.ask("ANIMSTART")[0], port.ask("ANIMEND")[0]


def first_run(port, screen, folder):
    accept_shot_settings(screen, port)
    error = auto(screen, port)
    screenshot("areas_solved")

    # The time bar: a right drag downward zooms in about the press, and leaves the playback range and the history be.
    left, top, right, bottom = time_bar(port)
    before_undo, before_range = port.ask("TOPUNDONAME"), playback(port)
    # From the first frame, so that the click must move it.
    port.ask("0 SETFRAME1")
    before = frame_at_bar(screen, port, 0.8, moves=True)
    press = (int(left + 0.3 * (right - left)), (top + bottom) // 2)
    screen.drag([press, (press[0], press[1] + 10), (press[0], press[1] + 60)], button=3)
    time.sleep(0.5)
    screenshot("areas_time_bar_zoomed")
    zoomed = frame_at_bar(screen, port, 0.8, moves=True)
    check(zoomed < before, "the zoomed bar shows frame %d where frame %d was" % (zoomed, before))
    # The click came after the drag, so the drag has been handled by now.
    check(playback(port) == before_range, "the zoom changed the playback range to %r" % (playback(port),))
    check(port.ask("TOPUNDONAME") == before_undo, "the zoom made an undo step")

    # Frames 10 to 40 kept as playback range #2, then the whole shot again.
    port.ask("10 SETANIMSTART1")
    port.ask("40 SETANIMEND1")
    port.ask("%d CLICKMENUID1" % IDM_TBAR_SAVE2)
    port.ask("0 SETANIMSTART1")
    port.ask("%d SETANIMEND1" % (FRAMES - 1))
    check(playback(port) == (0, FRAMES - 1), "the playback range is %r" % (playback(port),))

    # The graph editor's room, and back.
    port.ask('%s SETROOM1' % quote("Graphs"))
    steady(lambda: tuple(window_rect(port, 'MAINWINDOW "Gredit" FINDBYCLASS2')), "the graph editor's pane")
    screenshot("areas_graphs_room")
    port.ask('%s SETROOM1' % quote("Summary"))
    time.sleep(1)

    # A script renders every twelfth frame through the Save Sequence dialog, which closes by itself.
    frames = os.path.join(folder, "render", "out0000.png")
    os.makedirs(os.path.dirname(frames))
    script = os.path.join(folder, "render.tsl")
    with open(script, "w") as file:
        file.write('Shot[1].renderFile = %s\nShot[1].Render(0, 12)\n' % quote(frames))
    reply = port.ask("%s 1 RUNSCRIPTFILE2" % quote(script))
    check(reply == [], "the render script answered %r" % reply)
    written = sorted(os.listdir(os.path.dirname(frames)))
    check(written == ["out%04d.png" % n for n in range(FRAMES // 12)], "the render wrote %r" % written)
    port.expect('POPUPWINDOW "Save Processed Image Sequence" FINDBYNAME2 TESTNULLWINDOW1', [1], "the Save Sequence dialog to close")

    exported = os.path.join(folder, "scene.fbx")
    reply = port.ask("%s %s 1 RUNEXPORTER3" % (quote("FBX"), quote(exported)))
    check(os.path.getsize(exported) > 1000, "the export wrote %d bytes (%r)" % (os.path.getsize(exported), reply))
    return error, zoomed


def second_run(port, screen, saved, error, zoomed):
    check(port.ask("%s OPENMVI1" % quote(saved)) == [1], "the project did not open")
    time.sleep(1.5)
    screenshot("areas_reopened")
    (again,) = port.ask('"rmserr" 0 "OBJ" GETTSLATTRvar')[-1:]
    check(abs(again - error) < 1e-6, "the solve's error came back as %r, not %r" % (again, error))
    # The bar shows the frames it showed when the project was saved.
    shown = frame_at_bar(screen, port, 0.8)
    check(abs(shown - zoomed) <= 1, "the reopened bar shows frame %d where frame %d was" % (shown, zoomed))
    port.ask("%d CLICKMENUID1" % IDM_TBAR_RESTORE2)
    check(playback(port) == (10, 40), "playback range #2 came back as %r" % (playback(port),))


def start(program, environment, arguments=()):
    process = subprocess.Popen([program, *arguments], env=environment)
    return process


def main():
    program, prepare, render = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="moravelle-areas-") as folder:
        work = lambda name: os.path.join(folder, name)
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        movie = work("courtyard.mp4")
        subprocess.run([render, movie, *SAMPLE], check=True, capture_output=True)
        saved = work("scene.mvi")
        results = None
        for run in (1, 2):
            port_number, pin, environment = program_environment(work("user"))
            process = start(program, environment, [movie] if run == 1 else [])
            try:
                port = Port(port_number, pin)
                if run == 1:
                    results = first_run(port, Screen(), folder)
                else:
                    second_run(port, Screen(), saved, *results)
                save_and_quit(port, saved)
                status = process.wait(timeout=WAIT)
            except BaseException:
                process.kill()
                process.wait()
                raise
            check(status == 0, "run %d ended with status %d" % (run, status))
    print("areas session passed")


if __name__ == "__main__":
    main()

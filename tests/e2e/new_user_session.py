#!/usr/bin/env python3
"""A new user's first hour with the README, on clips the program has not seen, driven with the real mouse and
keyboard (xdotool).

usage: new_user_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

A rendered walk is named on the command line, its settings taken with OK, and AUTO tracks and solves it. Auto-save,
undecided as for a new user, asks once the user rests: Return and Space leave the question up, a click on No answers
it, and the untitled project gets no file chooser. Then, as a match-move artist would: Shot > Lens Calibration >
Process Lens Grid on the solved shot is refused and leaves the lens as it was; in the GeoHTrack room's perspective
view, its navigation undecided, the first left press asks about it and does nothing else, and Return answers Yes;
then Frame All shows the solved points, locked to the camera and free, and the wheel and a Dolly drag move the view
without another question; a roto spline of three clicks and a move is left open and the 3-D tab
clicked, which ends the spline, keeps it and enters the room; there the wand is latched, a box's base dragged out on
the ground of the Top view and the wand released before any click for its height, which keeps the box as one undo
step; then a base dragged out and a click for its height, another step, and the wand released; Shot > Add
Shot opens a square orbit clip, and the camera view shows it through the new camera, without the first camera's
trackers. The project is saved and the program quits. What happened is read through the command port, what is shown
through screenshots (MORAVELLE_SCREENSHOTS names a folder for them). Every wait is bounded.
"""

import itertools
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import (MENU_HIGHLIGHT, Picture, answer_chooser, focused_window, screenshot, steady,  # noqa: E402
                                 wait_until, windows_named, xdo)
from command_port_client import check, quote  # noqa: E402
from rooms_session import Program, accept_settings_and_auto, on_image, undo_state  # noqa: E402
from solve_views_session import click_window, image_rect, window_rect  # noqa: E402
from solved_shot_session import answer, perspective, process_lens_grid, set_preference  # noqa: E402

WAIT = 60
WALK = ["move=walk", "width=640", "height=360", "frames=48", "seed=7"]
# The second clip is square, so that the camera view's frame tells which shot it shows.
ORBIT = ["move=orbit", "width=360", "height=360", "frames=24", "seed=3"]
# The room bar's tabs, their centres from the main window's top left at the factory layout's width of 1920.
TABS = {"Roto Masking": 126, "GeoHTrack": 411, "3-D": 787}
TAB_Y = 49
# The Shot menu's title in the menu bar, its Add Shot row, and a point left of the rows' text that the highlight
# covers; from the main window's top left.
SHOT_MENU = (231, 12)
ADD_SHOT_ROW = (268, 38)
MENU_PROBE_X = 222
# "CamVu Other Trackers" in a new user folder: the colour of another object's tracker bodies. Trackers of an object on
# another shot show no body; their solved positions may show, in "CamVu 3-D Pos, Others", through this view's camera.
OTHER_TRACKERS = {(0x00, 0xC0, 0xC0)}


# The auto-save question's No button, from its window's bottom right corner, as the box lays out Yes, No and Cancel.
AUTO_SAVE_NO = (-140, -26)
# An unasked question waits for the keyboard and the mouse to have rested this long, in seconds, and then comes at the
# next tick of the auto-save timer, every six seconds.
AUTO_SAVE_WAIT = 150


def count(port, kind):
    (number,) = port.ask("LOCK %s COUNT1 UNLOCK" % kind)
    return number


def latched(port, name):
    return port.ask('MAINWINDOW "%s" FINDBYNAME2 ISCHECKED1' % name) == [1]


def click_tab(screen, port, room):
    """A click on the room's tab, once the pointer has come onto the bar; again should the window not have taken it,
    until the wait's time is over."""
    deadline = time.monotonic() + WAIT
    for attempt in itertools.count():
        screen.move(screen.x + TABS[room] - 10, screen.y + TAB_Y + 5)
        screen.click(screen.x + TABS[room], screen.y + TAB_Y)
        try:
            return wait_until(lambda: port.ask("ROOM") == [("str", room)], "the %s room" % room, seconds=10)
        except TimeoutError:
            screenshot("new_user_tab_missed_%d" % attempt)
            if time.monotonic() > deadline:
                raise AssertionError("the %s tab took no click" % room)


def menu_row(screen, title, row):
    """Opens a menu of the menu bar and clicks its row once the row shows the highlight."""
    screen.click(screen.x + title[0], screen.y + title[1])
    x, y = screen.x + row[0], screen.y + row[1]
    nudge = [0]

    def lit():
        # A menu that opens late gets no motion from a single move: a pixel to and fro.
        nudge[0] ^= 1
        screen.move(x + nudge[0], y)
        return Picture().at(screen.x + MENU_PROBE_X, y) == MENU_HIGHLIGHT
    wait_until(lit, "the menu row at %r" % (row,))
    screen.click(x, y)


def roto_spline_of_three_clicks(screen, port):
    """Create, the centre and two points around it and a move; then, with the spline still open, the 3-D tab: the
    press on the tab ends the spline as a right click would (with the point that followed the pointer it had the five
    points it needs, and it stays with the three clicked), and the room changes."""
    click_tab(screen, port, "Roto Masking")
    splines = count(port, "SPLINE")
    rect = steady(lambda: image_rect(port), "the frame in the camera view")
    click_window(screen, port, 'MAINWINDOW "Create" FINDBYNAME2')
    wait_until(lambda: latched(port, "Create"), "Create to latch")
    # Clear of the image's centre, where the camera's own spline has its handle.
    for u, v in ((0.25, 0.72), (0.15, 0.6), (0.35, 0.6)):
        screen.click(*on_image(rect, u, v))
    screen.move(*on_image(rect, 0.3, 0.8))
    screenshot("new_user_roto_clicked")
    # While the spline is open the command port waits for it: nothing is asked until the tab's press has ended it.
    click_tab(screen, port, "3-D")
    wait_until(lambda: count(port, "SPLINE") == splines + 1, "the clicked spline to be kept")
    check(undo_state(port)[1] == "Create spline", "the spline left the step %r" % (undo_state(port),))
    screenshot("new_user_roto_kept")
    return splines + 1


def box_in_two_stages(screen, port):
    """The wand latched, the base of a box dragged on the Top view's ground and the wand released before the height's
    click: the box stays as the drag made it, one step. Again with a click for its height: a second box, one step
    more."""
    meshes, steps = count(port, "MESH"), undo_state(port)[0]
    left, top, right, bottom = window_rect(port, 'MAINWINDOW "Viewport" FINDBYCLASS2')
    width, height = right - left, bottom - top
    for finished in (False, True):
        # Away from the solved points, in the view's lower left, the second box beside the first; then up a little,
        # setting the height.
        x0 = left + width // 8 + (width // 5 if finished else 0)
        base = [(x0 + step * width // 40, bottom - height // 8 - step * height // 40) for step in range(6)]
        raised = (base[-1][0], base[-1][1] - 30)
        click_window(screen, port, 'MAINWINDOW "Create" FINDBYNAME2')
        wait_until(lambda: latched(port, "Create"), "the wand to latch")
        screen.drag(base)
        screen.move(*raised)
        # The port is asked nothing while the box is half made.
        time.sleep(0.5)
        if finished:
            screen.click(*raised)
            wait_until(lambda: undo_state(port) == (steps + 1, "Created mesh object"), "the box's step")
        else:
            screenshot("new_user_box_base")
        click_window(screen, port, 'MAINWINDOW "Create" FINDBYNAME2')
        wait_until(lambda: not latched(port, "Create"), "the wand to be released")
        wait_until(lambda: count(port, "MESH") == meshes + 1, "the box to stay when the wand is released")
        check(undo_state(port) == (steps + 1, "Created mesh object"), "the box left %r after %d steps" %
              (undo_state(port), steps))
        screenshot("new_user_box_kept" if finished else "new_user_box_of_one_drag_kept")
        meshes, steps = meshes + 1, steps + 1


def other_tracker_pixels(rect):
    picture = Picture()
    left, top, right, bottom = rect
    return sum(picture.at(x, y) in OTHER_TRACKERS for x in range(left, right, 2) for y in range(top, bottom, 2))


def add_shot(screen, port, movie):
    """Shot > Add Shot with the square clip: the camera view shows its frame, and no body of the first camera's
    trackers."""
    cameras = count(port, "OBJECT")
    menu_row(screen, SHOT_MENU, ADD_SHOT_ROW)
    answer_chooser("Select", movie)
    wait_until(lambda: port.ask('POPUPWINDOW "Stereo off" FINDBYNAME2 TESTNULLWINDOW1') == [0], "the shot settings")
    click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
    wait_until(lambda: port.ask("POPUPWINDOW TESTNULLWINDOW1") == [1], "the shot settings to close")
    check(count(port, "OBJECT") == cameras + 1, "Add Shot made no camera")

    def square():
        left, top, right, bottom = found = image_rect(port)
        return found if abs((right - left) / max(1, bottom - top) - 1) < 0.05 else None
    try:
        rect = steady(square, "the square clip in the camera view")
    except TimeoutError:
        screenshot("new_user_added_shot_missed")
        raise AssertionError("the camera view shows a frame of %r, not the added shot" % (image_rect(port),))
    screenshot("new_user_added_shot")
    others = other_tracker_pixels(rect)
    check(others < 10, "%d pixels of the first camera's trackers over the added shot" % others)
    return rect


def auto_save_question(screen, port):
    """Auto-save, undecided as for a new user, asks once the user rests: the question takes no key, so Return and
    Space, as typed for the frame field, don't answer it; a click on No does, and the untitled project gets no file
    chooser."""
    set_preference(port, "autosaveEnable", 2)
    set_preference(port, "autosaveAsk", 1)
    # The question's own window beside the main window, which keeps the keyboard.
    question = wait_until(lambda: next((w for w in windows_named("Moravelle") if w != screen.window), None),
                          "the auto-save question", AUTO_SAVE_WAIT)
    screenshot("new_user_auto_save_question")
    check(focused_window() != question, "the auto-save question took the keyboard")
    xdo("key", "Return")
    xdo("key", "space")
    time.sleep(1)
    check(question in windows_named("Moravelle"), "a key answered the auto-save question")
    values = dict(item.split("=") for item in xdo("getwindowgeometry", "--shell", question).splitlines())
    right, bottom = int(values["X"]) + int(values["WIDTH"]), int(values["Y"]) + int(values["HEIGHT"])
    screenshot("new_user_auto_save_after_keys")
    screen.click(right + AUTO_SAVE_NO[0], bottom + AUTO_SAVE_NO[1])
    wait_until(lambda: question not in windows_named("Moravelle"), "the auto-save question to close")
    (row,) = port.ask("%s FINDUIPREFVAR1" % quote("autosaveEnable"))
    (number,) = port.ask("%d UIPREFID1" % row)
    wait_until(lambda: port.ask("%d GETP1" % number)[-1:] == [0], "No to be kept")
    # No chooser comes for the untitled project.
    time.sleep(2)
    # A window of a name of its own, such as a chooser; the display's root, which has none, holds the keyboard when
    # no window does.
    others = [w for w in windows_named(".") if w != screen.window and w == focused_window()]
    screenshot("new_user_auto_save_answered")
    check(not others, "a window took the keyboard after the question: %r" % others)


def session(screen, port, second, saved):
    started = time.monotonic()
    error, trackers = accept_settings_and_auto(screen, port)
    figures = {"auto": (round(error, 3), trackers)}
    auto_save_question(screen, port)
    process_lens_grid(screen, port)
    # The room with a perspective view; the points framed locked and free, then after the wheel and a Dolly drag.
    click_tab(screen, port, "GeoHTrack")
    # Undecided, as for a new user, Maya-style navigation is asked at the first left press in the view, which does
    # nothing else; Return gives the question's first answer, Yes, which plain presses and drags don't heed.
    set_preference(port, "mayaNav", -1)
    rect = window_rect(port, 'MAINWINDOW "Perspect" FINDBYCLASS2')
    undo = port.ask("UNDOCOUNT")
    screen.click((rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2)
    answer("Moravelle Perspective View", key="Return", name="new_user_navigation_question", besides=(screen.window,))
    check(port.ask("UNDOCOUNT") == undo, "the press that asked left an undo step %r" % port.ask("TOPUNDONAME"))
    figures["points shown"] = perspective(screen, port)
    check(not windows_named("Moravelle Perspective View"), "the perspective view asked about its navigation")
    figures["splines"] = roto_spline_of_three_clicks(screen, port)
    box_in_two_stages(screen, port)
    figures["added shot frame"] = add_shot(screen, port, second)
    port.ask("%s SETMVIFILENAME1" % quote(saved))
    check(port.ask("SAVEFILENOW") == [1], "the save failed")
    figures["seconds"] = round(time.monotonic() - started)
    port.socket.sendall(b"QUIT\n")
    return figures


def main():
    program, prepare, render = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="moravelle-new-user-") as folder:
        work = lambda name: os.path.join(folder, name)
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        walk, orbit = work("walk.mp4"), work("orbit.mp4")
        subprocess.run([render, walk, *WALK], check=True, capture_output=True)
        subprocess.run([render, orbit, *ORBIT], check=True, capture_output=True)
        run = Program(program, dict(os.environ, MORAVELLE_USER_FOLDER=work("user")), [walk])
        try:
            figures = session(run.screen, run.port, orbit, work("scene.mvi"))
            status = run.process.wait(timeout=WAIT)
            check(status == 0, "the program ended with status %d" % status)
        finally:
            run.stop()
    print("new user session passed: %r" % figures)


if __name__ == "__main__":
    main()

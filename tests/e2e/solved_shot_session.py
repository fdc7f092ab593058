#!/usr/bin/env python3
"""Commands and views on a shot that AUTO has tracked and solved, driven with the real mouse (xdotool).

usage: solved_shot_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

Process Lens Grid, chosen from the Shot menu, refuses the automatic tracker's scattered trackers and leaves the lens
as it was. A bar of the perspective view defined in icon mode (the user folder's pertool14.xml) shows its buttons
as icons, and clicking its Lock icon locks the view. In the perspective view, Frame All shows the solved points both locked to the camera and free, and
afterwards the wheel and a Dolly drag move the view. File > Export > Exporters > Blender (Python) asks for the file
first, then shows its settings. File > New on the saved and then changed project, No to saving
and a movie that can't be opened: the error, and the project stays as it was, changed. What the program did is read back through the command port,
what it shows through screenshots. Every wait is bounded. MORAVELLE_SCREENSHOTS names a folder for the pictures.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import (Picture, Screen, answer_chooser, hover_row, screenshot, steady,  # noqa: E402
                                 wait_for_keyboard, wait_until, windows_named, xdo)
from command_port_client import check, dismiss_solver_dialog, quote, run_program  # noqa: E402
from export_session import run_exporter  # noqa: E402
from solve_views_session import window_rect  # noqa: E402

# File > New, and the Shot menu and its rows, from the main window's top left.
FILE_MENU = (28, 12)
NEW_ROW = (56, 38)
# Blender comes fifth among the exporters, after 2-D Tracks, 3-D Points, After Effects and Alembic.
BLENDER_ROW = (462, 373)
SHOT_MENU = (231, 12)
LENS_CALIBRATION_ROW = (286, 483)
PROCESS_GRID_ROW = (620, 554)
# A question box's No button, from the box's bottom right corner.
NO_FROM_CORNER = (-140, -25)
# The perspective view's in-view toolbar buttons, from the view's top left.
FRAME_ALL = (91, 109)
LOCK = (223, 109)
DOLLY = (245, 79)
# A bar in icon mode added to the shipped perspective bars, its cells 32 pixels square after a grip half as wide: its
# Lock button's centre from the view's top left.
ICON_BAR = ('  <Toolbar name="Icons" location="8,200" text="0">\n'
            '    <Text name="Frame All" id="IDM_PERSP_FRAMEALL" tip="Show the whole scene"/>\n'
            '    <Text name="Lock" id="IDM_PERSP_LOCK" tip="Look through the active camera"/>\n'
            '  </Toolbar>\n')
ICON_LOCK = (72, 216)
ICON_BAR_RECT = (8, 200, 120, 232)
# The colours of solved points in the perspective view: "Persp Trackers" and the marks of the selected ones.
POINT_COLOURS = {(0x00, 0xC0, 0x00), (0xF0, 0xF0, 0x00)}
# The pixels of points that show the solved scene in a free view. The view opens at its standard viewpoint, a world
# size back from the origin and a tenth of one up, where the points above and beside that lie past its edges; framed,
# it shows the whole scene, the camera's path too, with marks a small share of the world size across.
SOLVED_POINTS_SHOWN = 100


def set_preference(port, name, value):
    (row,) = port.ask("%s FINDUIPREFVAR1" % quote(name))
    (number,) = port.ask("%d UIPREFID1" % row)
    port.ask("%d %d SETP2" % (number, value))


def auto(port):
    """AUTO tracks and solves without questions; the solver's dialog stays up until its OK."""
    port.ask("PREF_AUTOPLACE 1 SETP2")
    set_preference(port, "autoCloseSolver", 0)
    set_preference(port, "autosaveEnable", 0)
    check(port.ask('MAINWINDOW "AUTO" FINDBYNAME2 DUPL1 TESTNULLWINDOW1') == [0], "no AUTO button")
    port.ask("PCLICKBUTTON1")
    dismiss_solver_dialog(port)
    check(port.ask('"isSolved" 0 "OBJ" GETTSLATTRvar')[-1:] == [1.0], "AUTO did not solve the shot")


def answer(title, key=None, click_from_corner=None, name=None, besides=()):
    """Answers the next message box of that title (other than the windows `besides`) by a key or by a click on a point
    of it, after a screenshot."""
    box = wait_for_keyboard(title, besides)
    if name:
        screenshot(name)
    if click_from_corner:
        geometry = dict(item.split("=") for item in xdo("getwindowgeometry", "--shell", box).splitlines())
        right, bottom = int(geometry["X"]) + int(geometry["WIDTH"]), int(geometry["Y"]) + int(geometry["HEIGHT"])
        xdo("mousemove", "--sync", right + click_from_corner[0], bottom + click_from_corner[1])
        xdo("click", 1)
    else:
        xdo("key", key)
    wait_until(lambda: box not in windows_named(title), "the box %s to close" % title)


def process_lens_grid(screen, port):
    """Shot > Lens Calibration > Process Lens Grid on the solved shot: the questions, then a refusal."""
    fov = port.ask('"fov" 0 "OBJ" GETTSLATTRvar')
    names = [port.ask('"name" %d "TRK" GETTSLATTRvar' % tracker) for tracker in range(5)]
    undo = port.ask("UNDOCOUNT")
    screen.click(screen.x + SHOT_MENU[0], screen.y + SHOT_MENU[1])
    hover_row(screen, LENS_CALIBRATION_ROW, "Lens Calibration", submenu=True)
    screen.move(screen.x + PROCESS_GRID_ROW[0] - 150, screen.y + LENS_CALIBRATION_ROW[1])
    screenshot("solved_lens_calibration_menu")
    hover_row(screen, PROCESS_GRID_ROW, "Process Lens Grid")
    screenshot("solved_lens_grid_menu")
    screen.click(screen.x + PROCESS_GRID_ROW[0], screen.y + PROCESS_GRID_ROW[1])
    answer("Process Lens Grid", key="Return")  # the two-pass workflow
    answer("Process Lens Grid", click_from_corner=NO_FROM_CORNER)  # no higher-order model, so no preset file
    answer("Process Lens Grid", key="Return")  # the lens centre is calculated
    answer("Process Lens Grid", key="Return", name="solved_lens_grid_refused")
    check(port.ask('"fov" 0 "OBJ" GETTSLATTRvar') == fov, "the field of view went from %r to %r" %
          (fov, port.ask('"fov" 0 "OBJ" GETTSLATTRvar')))
    check(port.ask("UNDOCOUNT") == undo, "Process Lens Grid left an undo step %r" % port.ask("TOPUNDONAME"))
    check([port.ask('"name" %d "TRK" GETTSLATTRvar' % tracker) for tracker in range(5)] == names,
          "trackers were renamed")


def points_shown(rect):
    left, top, right, bottom = rect
    picture = Picture()
    return sum(picture.at(x, y) in POINT_COLOURS for y in range(top, bottom, 2) for x in range(left, right, 2))


def shown_once(rect, holds, failure, *figures):
    """The pixels of points that the view shows once they are as `holds` wants them and keep still: a click, a notch
    of the wheel or a drag reaches the view and is painted in its own time. Fails with `failure`, given the pixels
    shown last and `figures`, when they never are."""
    def settled():
        shown = points_shown(rect)
        return shown if holds(shown) else None
    try:
        return steady(settled, "the points in the perspective view")
    except TimeoutError:
        raise AssertionError(failure % ((points_shown(rect),) + figures))


def add_icon_bar(user_folder):
    shipped = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "pertool14.xml")
    with open(shipped) as file:
        text = file.read()
    with open(os.path.join(user_folder, "pertool14.xml"), "w") as file:
        file.write(text.replace("</Toolbars>", ICON_BAR + "</Toolbars>"))


def icon_bar(screen, port):
    """The icon bar's Lock, clicked, locks the view on the camera (its footage and big marks fill the view); clicked
    again it frees it."""
    port.ask("%s SETROOM1" % quote("GeoHTrack"))
    port.ask("CLEARSELECTION")
    rect = window_rect(port, 'MAINWINDOW "Perspect" FINDBYCLASS2')
    wait_until(lambda: points_shown(rect) > SOLVED_POINTS_SHOWN, "the solved points in the perspective view")
    screenshot("solved_icon_bar")
    picture = Picture()
    left, top, right, bottom = (rect[0] + ICON_BAR_RECT[0], rect[1] + ICON_BAR_RECT[1], rect[0] + ICON_BAR_RECT[2],
                                rect[1] + ICON_BAR_RECT[3])
    ink = sum(min(picture.at(x, y)) > 180 for y in range(top, bottom) for x in range(left, right))
    check(ink > 50, "the bar in icon mode shows %d pixels of icons" % ink)
    free = steady(lambda: points_shown(rect), "the free view to keep its points")
    screen.click(rect[0] + ICON_LOCK[0], rect[1] + ICON_LOCK[1])
    locked = shown_once(rect, lambda shown: shown > 2 * free, "the Lock icon left %d pixels of points, from %d",
                        free)
    screenshot("solved_icon_bar_locked")
    screen.click(rect[0] + ICON_LOCK[0], rect[1] + ICON_LOCK[1])
    shown_once(rect, lambda shown: shown != locked, "the Lock icon didn't free the view: %d pixels of points, "
               "locked %d", locked)
    screenshot("solved_icon_bar_freed")


def perspective(screen, port):
    """Frame All locked to the camera and free; then the wheel and a Dolly drag, which must move the view in."""
    port.ask("%s SETROOM1" % quote("GeoHTrack"))
    port.ask("CLEARSELECTION")
    rect = window_rect(port, 'MAINWINDOW "Perspect" FINDBYCLASS2')
    wait_until(lambda: points_shown(rect) > SOLVED_POINTS_SHOWN, "the solved points in the perspective view")
    free = steady(lambda: points_shown(rect), "the free view to keep its points")
    at = lambda point: (rect[0] + point[0], rect[1] + point[1])
    middle = ((rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2)

    def frame_all_and_wheel(what, notches, least, before, moved, failure):
        """Frame All, then notches of the wheel in the middle of the view: the points shown after each. Framed, at
        least `least` pixels show points, in another view than the one that showed `before` pixels ahead of the
        clicks; after the wheel, `moved(framed, wheeled)` holds."""
        screen.click(*at(FRAME_ALL))
        framed = shown_once(rect, lambda shown: shown > least and shown != before,
                            "Frame All " + what + " shows %d pixels of points, %d before", before)
        screenshot("solved_frame_all_" + what)
        screen.move(*middle)
        for _ in range(notches):
            xdo("click", 4)
            time.sleep(0.2)
        wheeled = shown_once(rect, lambda shown: moved(framed, shown), failure, framed)
        screenshot("solved_wheel_" + what)
        return framed, wheeled

    screen.click(*at(LOCK))
    locked, zoomed = frame_all_and_wheel("locked", 3, 5000, free, lambda framed, shown: shown != framed,
                                         "the wheel left the locked view as it was, %d pixels of points from %d")
    screen.click(*at(LOCK))
    # With nothing selected the wheel moves by the orbit distance, at its own pace however far Frame All went.
    framed, wheeled = frame_all_and_wheel("free", 5, SOLVED_POINTS_SHOWN, zoomed, lambda framed, shown: shown > framed,
                                          "five notches of the wheel took the points to %d pixels from %d")
    screen.click(*at(DOLLY))
    screen.drag([(middle[0], middle[1] + 200 - 50 * step) for step in range(9)])
    dollied = shown_once(rect, lambda shown: shown > wheeled, "a Dolly drag took the points to %d pixels from %d",
                         wheeled)
    screenshot("solved_dolly")
    return locked, framed, wheeled, dollied


def new_with_broken_movie(screen, port, saved, broken):
    """File > New, No to saving the changes, a movie that can't be opened: the project as it was, still changed."""
    port.ask("%s SETMVIFILENAME1" % quote(saved))
    check(port.ask("SAVEFILENOW") == [1], "the save failed")
    port.ask("0 NEWTRACKER1")
    trackers = port.ask("NUMTRACKER")
    check(port.ask("HASCHANGED") == [1], "a new tracker left the project unchanged")
    screen.click(screen.x + FILE_MENU[0], screen.y + FILE_MENU[1])
    hover_row(screen, NEW_ROW, "New")
    screen.click(screen.x + NEW_ROW[0], screen.y + NEW_ROW[1])
    answer("Moravelle", click_from_corner=NO_FROM_CORNER, name="solved_new_save_question", besides=(screen.window,))
    answer_chooser("Select", broken)
    answer("Moravelle", key="Return", name="solved_new_broken_movie", besides=(screen.window,))
    time.sleep(1)
    screenshot("solved_new_refused")
    check(port.ask("MVIFILENAME") == [("str", saved)], "the project is now %r" % port.ask("MVIFILENAME"))
    check(port.ask("NUMTRACKER") == trackers, "the project has %r trackers, not %r" % (port.ask("NUMTRACKER"), trackers))
    check(port.ask("HASCHANGED") == [1], "the project's changes are marked saved")


def main():
    program, prepare, render = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="moravelle-solved-shot-") as folder:
        work = lambda name: os.path.join(folder, name)
        os.makedirs(work("shot"))
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        add_icon_bar(work("user"))
        frame = subprocess.run([render, work("shot")], check=True, capture_output=True, text=True).stdout.strip()

        def session(port, _):
            screen = Screen()
            check(port.ask("%s 0.0 NEWSHOT2" % quote(frame)) == [1], "the shot did not open")
            auto(port)
            process_lens_grid(screen, port)
            icon_bar(screen, port)
            counts = perspective(screen, port)
            # The exporter asks for its file first, then shows its settings.
            run_exporter(screen, BLENDER_ROW, "Blender", work("scene_blender.py"), shots="solved_export")
            with open(work("broken.mp4"), "w") as file:
                file.write("not a movie")
            new_with_broken_movie(screen, port, work("scene.mvi"), work("broken.mp4"))
            check(port.ask("SAVEFILENOW") == [1], "the save failed")
            port.socket.sendall(b"QUIT\n")
            return counts

        counts = run_program(program, work("user"), session)
    print("solved shot session passed: points shown locked %d, free %d, after the wheel %d, after a dolly %d" % counts)


if __name__ == "__main__":
    main()

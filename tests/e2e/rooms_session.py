#!/usr/bin/env python3
"""An artist's session across the rooms, driven with the real mouse and keyboard (xdotool), on filmed footage where
there is some.

usage: rooms_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

The shot is the hand-held walk past a log building when MORAVELLE_FOOTAGE names the folder of public footage that
holds it (log-building/log_building_02.mp4), and otherwise a rendered walk. It is named on the command line, its
settings taken with OK, and AUTO tracks and solves it. Then, with the mouse: a roto spline is clicked in the Roto
Masking room and ended with a right click; the Planar room makes a planar tracker from four clicks and tracks it with its step
button; the GeoHTrack room makes a plane from the view's menu, a GeoH object on it, paints its weights and blurs
them, the blur's drag being one undo step; the Coordinates room makes a Flatten-plane constraint on four trackers of
its list and deletes it again; the Phases room gets a Solve phase from its menu and runs it. Control-S saves the
project. The program then meets a fault it cannot get past (a debugger raises the program's own failed check), its
crash box saves the work, and it stops; started again as before, it offers the saved work, and Yes opens it. The
project is opened again, exported through File > Export > Exporters > Alembic, and the archive is read back by a
reader of the file layout written here. What happened is read through the command port, what is shown through
screenshots (MORAVELLE_SCREENSHOTS names a folder for them). Every wait is bounded.
"""

import itertools
import math
import os
import secrets
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import (MENU_HIGHLIGHT, Picture, Screen, answer_chooser, focused_window, hover_row,  # noqa: E402
                                 move_pointer, screenshot, steady, wait_for_keyboard, wait_until, windows_named, xdo)
from command_port_client import Port, check, free_port, note_slow_wait, quote  # noqa: E402
from export_session import EXPORT_ROW, EXPORTERS_ROW, FILE_MENU  # noqa: E402
from solve_views_session import click_window, image_rect, window_rect  # noqa: E402

WAIT = 60
SOLVE_WAIT = 400
CRASH_WAIT = 240
FILMED = os.path.join("log-building", "log_building_02.mp4")
RENDERED = ["move=walk", "width=640", "height=360", "frames=48", "seed=7"]
# The room bar's tabs, their centres from the main window's top left at the factory layout's width of 1920.
TABS = {"Summary": 40, "Roto Masking": 126, "Planar": 341, "GeoHTrack": 411, "Phases": 648, "Coordinates": 723}
TAB_Y = 49
# Alembic comes fourth among the exporters, after 2-D Tracks, 3-D Points and After Effects.
ALEMBIC_ROW = (462, 351)
# The perspective view's right-click menu: its rows' centres from the menu's top, and the first row of a submenu
# from the top of the row that opened it; rows are 22 pixels apart.
ROW = 22
MENU_ROWS = {"Creation Object": 319, "GeoHTracking": 385}
# The phase view's menu on its background.
PHASE_ROWS = {"Run all": 222, "Solver": 319}
SOLVER_PHASES = ["Add/Clear Path Locks", "Add/Clear hold", "Align", "Autoplace", "Clean Start", "Path Lock Type",
                 "Rolling Shutter", "Run ZWTs", "Set Anamorphic", "Set Distortion", "Set Frame Range", "Set Lens Mode",
                 "Set Solver Mode", "Solve"]
# The constrained-points list: its header and rows are a unit (20 pixels) high; the tracker's name in the second
# column.
LIST_ROW = 20
LIST_NAME_X = 80
# The constraint panel's drop-down list: its first row's centre from the list's top.
KIND_FIRST = 10
CONSTRAINT_KINDS = ["Add a constraint...", "Box", "Circle", "Cylinder", "DistanceRatio", "EvenlySpaced",
                    "FarEvenlySpaced", "FarStraighten", "FlattenPlane"]
SUBMENU_FIRST = 14
CREATION_KINDS = ["Box", "Pyramid", "Plane"]
GEOH_MODES = ["GeoH Create", "GeoH Surface Lasso", "GeoH Thru Lasso", "GeoH Paint", "GeoH Airbrush",
              "GeoH Thru airbrush", "GeoH Weight Blur"]
# In-view tool bars of the perspective view, their buttons' centres from the view's top left.
MANIPULATOR_NONE = (306, 139)
GEOH_PAINT = (124, 220)


def ask_number(port, words):
    reply = port.ask(words)
    values = [token for token in reply if isinstance(token, (int, float))]
    check(len(values) >= 1, "%s answered %r" % (words, reply))
    return values[-1]


def run_tessel(port, folder, name, body):
    """Runs a script that writes its lines to a text file, and returns them split into words."""
    script, output = os.path.join(folder, name + ".tsl"), os.path.join(folder, name + ".txt")
    with open(script, "w") as file:
        file.write('openout(%s)\n%s\ncloseout()\n' % (quote(output), body))
    reply = port.ask("%s 1 RUNSCRIPTFILE2" % quote(script))
    check(reply == [], "the script %s answered %r" % (name, reply))
    with open(output) as file:
        return [line.split() for line in file.read().splitlines()]


def undo_state(port):
    return port.ask("UNDOCOUNT")[0], port.ask("TOPUNDONAME")[0][1]


def undo_step_made(port, name, what):
    """The undo state once the mouse's edit has reached the program and made its step, named `name`, and nothing more
    comes of it: two looks in a row find the same."""
    try:
        wait_until(lambda: undo_state(port)[1] == name, what)
    except TimeoutError:
        screenshot("rooms_missed_" + what.replace(" ", "_"))
        raise AssertionError("%s made %r" % (what, undo_state(port)))
    return steady(lambda: undo_state(port), what + " to settle")


def click_tab(screen, port, room):
    """A click on the room's tab; again should the window not have taken it (it may still be closing a dialog), until
    the wait's time is over."""
    deadline = time.monotonic() + WAIT
    for attempt in itertools.count():
        # The bar takes a click only after the pointer has come onto it.
        screen.move(screen.x + TABS[room] - 10, screen.y + TAB_Y + 5)
        time.sleep(0.3)
        screen.click(screen.x + TABS[room], screen.y + TAB_Y)
        try:
            wait_until(lambda: port.ask("ROOM") == [("str", room)], "the %s room" % room, seconds=10)
            break
        except TimeoutError:
            screenshot("rooms_tab_missed_%d" % attempt)
            if time.monotonic() > deadline:
                raise
    time.sleep(0.5)


def popups():
    return set(windows_named("", key="--class"))


def geometry(window):
    values = dict(item.split("=") for item in xdo("getwindowgeometry", "--shell", window).splitlines())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def new_popup(before, what):
    """The window that appeared since `before`, once one has."""
    found = wait_until(lambda: sorted(popups() - before), what)
    return geometry(found[-1])


def lit_row(screen, point, probe, what, opens=None, before=()):
    """Moves onto a menu row until it shows the highlight at x `probe`, left of the row's text (a shade lighter in a view's menu than in the menu bar's), a
    pixel to and fro (a menu that opens late gets no motion
    from a single move); with `opens`, until a window not among `before` also shows right of the x given: the
    submenu, which is returned."""
    nudges = itertools.cycle((0, 1))

    def lit():
        screen.move(point[0] + next(nudges), point[1])
        if max(abs(a - b) for a, b in zip(Picture().at(probe, point[1]), MENU_HIGHLIGHT)) > 16:
            return None
        if opens is None:
            return True
        beside = [geometry(w) for w in popups() - before]
        return next((g for g in beside if g[0] >= opens), None)
    return wait_until(lit, "the row " + what)


def context_menu(screen, at, rows, row, item=None, items=()):
    """Right-click at `at`, then the row `row` (its centre `rows[row]` below the menu's top) and, for a submenu, its
    `item`, each row hovered until it lights, as a hand would."""
    before = popups()
    screen.click(*at, button=3)
    left, top, width, _ = new_popup(before, "the menu")
    parent = (left + 60, top + rows[row])
    if item is None:
        lit_row(screen, parent, left + 12, row)
        screen.click(*parent)
        return
    sub_left, sub_top, _, _ = lit_row(screen, parent, left + 12, row, opens=left + width - 10, before=popups())
    # Leave the row sideways, so that the submenu stays open.
    screen.move(sub_left + 10, parent[1])
    target = (sub_left + 60, sub_top + SUBMENU_FIRST + ROW * items.index(item))
    lit_row(screen, target, sub_left + 12, item)
    screen.click(*target)


def perspective_menu(screen, at, row, item, items):
    context_menu(screen, at, MENU_ROWS, row, item, items)


def on_image(rect, u, v):
    """The screen point of a point of the frame, u and v from 0 to 1."""
    left, top, right, bottom = rect
    return int(left + u * (right - left)), int(top + v * (bottom - top))


def accept_settings_and_auto(screen, port):
    wait_until(lambda: port.ask('POPUPWINDOW "Stereo off" FINDBYNAME2 TESTNULLWINDOW1') == [0], "the shot settings")
    screenshot("rooms_shot_settings")
    click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
    wait_until(lambda: ask_number(port, '"length" 0 "SHOT" GETTSLATTRvar') > 0, "the shot to open")
    click_window(screen, port, 'MAINWINDOW "AUTO" FINDBYNAME2')
    question = wait_for_keyboard("Full-automatic track and solve", besides=(screen.window,))
    screen.key("Return", to=question)
    wait_until(lambda: question not in windows_named("Full-automatic"), "the question to close")
    deadline = time.monotonic() + SOLVE_WAIT
    while not (port.ask('"isSolved" 0 "OBJ" GETTSLATTRvar')[-1:] == [1.0] and
               port.ask("POPUPWINDOW TESTNULLWINDOW1") == [1]):
        check(time.monotonic() < deadline, "the solve did not end")
        if port.ask('POPUPWINDOW "OK" FINDBYNAME2 ISWINDOWENABLED1') == [1]:
            click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
        time.sleep(0.5)
    screenshot("rooms_solved")
    return ask_number(port, '"rmserr" 0 "OBJ" GETTSLATTRvar'), ask_number(port, "NUMTRACKER")


def first_frame(screen, port):
    """The time bar's go-to-start button."""
    left, top, right, bottom = window_rect(port, 'MAINWINDOW "TimeBar" FINDBYCLASS2')
    screen.click(screen.x + 17, (top + bottom) // 2)
    wait_until(lambda: port.ask("FRAME") == [0], "the first frame")


def clicked_spline(screen, port):
    """The centre and three points around it; while the spline is made the view holds the mouse, so the right click
    that ends it comes before the next room's tab."""
    click_tab(screen, port, "Roto Masking")
    first_frame(screen, port)
    rect = steady(lambda: image_rect(port), "the frame in the camera view")
    click_window(screen, port, 'MAINWINDOW "Create" FINDBYNAME2')
    for u, v in ((0.5, 0.75), (0.35, 0.65), (0.65, 0.65), (0.65, 0.85)):
        screen.click(*on_image(rect, u, v))
    screenshot("rooms_roto_clicked")
    screen.click(*on_image(rect, 0.5, 0.85), button=3)


def corner(port, tracker, frame):
    """The planar tracker's top-left corner on a frame, in the image's -1 to 1 coordinates."""
    port.ask("%d SETTSLFRAME1" % frame)
    x, y, z = (ask_number(port, '"TLcorner.%s" %d "TRK" GETTSLATTRvar' % (axis, tracker)) for axis in "xyz")
    return x / z, y / z


def planar_track(screen, port, corners, steps):
    click_tab(screen, port, "Planar")
    click_window(screen, port, 'MAINWINDOW "<<" FINDBYNAME2')
    wait_until(lambda: port.ask("FRAME") == [0], "the first frame")
    rect = steady(lambda: image_rect(port), "the frame in the camera view")
    trackers = ask_number(port, "NUMTRACKER")
    click_window(screen, port, 'MAINWINDOW "Create" FINDBYNAME2')
    for u, v in corners:
        screen.click(*on_image(rect, u, v))
    wait_until(lambda: ask_number(port, "NUMTRACKER") == trackers + 1, "the planar tracker")
    screenshot("rooms_planar_made")
    # Each step is clicked once the one before has reached its frame, as a hand would: while a step is tracking, the
    # window need not take a click for the next.
    for step in range(1, steps + 1):
        click_window(screen, port, 'MAINWINDOW ">" FINDBYNAME2')
        wait_until(lambda: port.ask("FRAME") == [step], "the planar step to frame %d" % step)
    screenshot("rooms_planar_tracked")
    tracker = int(ask_number(port, "NUMTRACKER")) - 1
    check(port.ask('"isPlanar" %d "TRK" GETTSLATTRvar' % tracker)[-1:] == [1], "the new tracker is not planar")
    path = [corner(port, tracker, frame) for frame in range(steps + 1)]
    moved = max(math.hypot(x - path[0][0], y - path[0][1]) for x, y in path)
    check(moved > 1e-3, "the planar tracker's corner stayed put over %d frames: %r" % (steps, path))
    return moved


def geoh_on_plane(screen, port, start, plane):
    """GeoH Create with Shift on the plane laid down from `start`: the new object must take the plane. A solved point
    drawn over the plane takes the press instead, and which points lie over it depends on the solve (its scale and
    ground differ with the number of processors the program runs on): such a try is undone and the press made
    elsewhere on the plane, as a hand would. Answers where the press found the plane."""
    for dx, dy in ((75, 20), (-40, 28), (0, 25), (120, 25), (40, 32)):
        at = (start[0] + dx, start[1] + dy)
        before = undo_state(port)
        screen.drag([at, (at[0] + 2, at[1]), (at[0] + 4, at[1])], keys=("shift",))
        undo_step_made(port, "Create GeoHTrack object", "GeoH Create")
        if port.ask('"obj" %d "MESH" GETTSLATTRvar' % plane)[:1] == [("str", "OBJ")]:
            return at
        screenshot("rooms_geoh_missed_plane")
        port.ask("UNDO")
        wait_until(lambda: undo_state(port) == before, "GeoH Create off the plane to be undone")
    raise AssertionError("GeoH Create found the plane nowhere")


def geoh_blur(screen, port):
    click_tab(screen, port, "GeoHTrack")
    view = window_rect(port, 'MAINWINDOW "Perspect" FINDBYCLASS2')
    left, top, right, bottom = view
    menu_at = (left + (right - left) // 2, top + (bottom - top) // 2)
    # A plane, laid down by a drag in the lower left of the view, away from the solved points.
    perspective_menu(screen, menu_at, "Creation Object", "Plane", CREATION_KINDS)
    meshes = ask_number(port, "LOCK MESH COUNT1 UNLOCK")
    start = (left + 300, bottom - 170)
    screen.drag([(start[0] + 15 * i, start[1] + 4 * i) for i in range(11)])
    wait_until(lambda: ask_number(port, "LOCK MESH COUNT1 UNLOCK") == meshes + 1, "the plane")
    screen.click(left + MANIPULATOR_NONE[0], top + MANIPULATOR_NONE[1])
    screenshot("rooms_geoh_plane")
    perspective_menu(screen, menu_at, "GeoHTracking", "GeoH Create", GEOH_MODES)
    plane = geoh_on_plane(screen, port, start, meshes)
    click_window(screen, port, 'MAINWINDOW "GeoH toolbar" FINDBYNAME2')
    time.sleep(0.5)
    screen.click(left + GEOH_PAINT[0], top + GEOH_PAINT[1])
    # The brush paints the surface under it: the stroke starts where GeoH Create found the plane, which reaches
    # further on the screen by an amount that depends on the solve, and the blur lies on the stroke.
    stroke = [(plane[0] + 5 * i, plane[1] - i) for i in range(9)]
    screen.drag(stroke, keys=("ctrl",))
    undo_step_made(port, "Paint Surface verts to GeoHTrack object", "the paint")
    screenshot("rooms_geoh_painted")
    perspective_menu(screen, menu_at, "GeoHTracking", "GeoH Weight Blur", GEOH_MODES)
    steps, _ = undo_state(port)
    middle = stroke[len(stroke) // 2]
    screen.drag([(middle[0] + (i % 4) * 6, middle[1]) for i in range(25)])
    after, name = undo_step_made(port, "Airbrush to GeoHTrack object", "the blur's drag")
    screenshot("rooms_geoh_blurred")
    check(after == steps + 1 and name == "Airbrush to GeoHTrack object",
          "the blur's drag left %d undo steps after %d, the last %r" % (after, steps, name))
    return after - steps


def constraint_made_and_deleted(screen, port, folder):
    """Four trackers of the list, a click and three Control-clicks; FlattenPlane from the panel's drop-down; then the
    constraint clicked in the panel's list and the Delete key."""
    click_tab(screen, port, "Coordinates")
    trackers = ask_number(port, "NUMTRACKER")
    left, top, right, bottom = window_rect(port, 'MAINWINDOW "AxisCtl" FINDBYCLASS2')
    for row in range(4):
        screen.click(left + LIST_NAME_X, top + LIST_ROW + row * LIST_ROW + LIST_ROW // 2,
                     keys=("ctrl",) if row else ())
    before = popups()
    click_window(screen, port, 'MAINWINDOW "Add a constraint..." FINDBYNAME2')
    list_left, list_top, _, _ = new_popup(before, "the constraint kinds")
    row = (list_left + 60, list_top + KIND_FIRST + ROW * CONSTRAINT_KINDS.index("FlattenPlane"))
    screen.move(row[0], row[1] - 5)
    screen.click(*row)
    count = lambda: int(run_tessel(port, folder, "constraints", 'printf("%d\\n", #Cam[1].constraints)')[0][0])
    wait_until(lambda: count() == 1, "the constraint")
    made = run_tessel(port, folder, "constraint", 'c = Cam[1].constraints[1]\nprintf("%s %d\\n", c.kind, c.NTracker())')
    check(made == [["FlattenPlane", "4"]], "the constraint made is %r" % made)
    screenshot("rooms_constraint_made")
    lister = window_rect(port, 'MAINWINDOW 16803 FINDBYID2')
    screen.click(lister[0] + 40, lister[1] + 10)
    screen.key("Delete", to=screen.window)
    wait_until(lambda: count() == 0, "the constraint to go")
    check(ask_number(port, "NUMTRACKER") == trackers, "deleting the constraint took trackers with it")
    screenshot("rooms_constraint_deleted")
    return made[0]


def run_phases(screen, port):
    """A Solve phase from the phase view's menu, then Run all; the solver's window ends with its OK."""
    click_tab(screen, port, "Phases")
    left, top, right, bottom = window_rect(port, 'MAINWINDOW "PhaseView" FINDBYCLASS2')
    at = ((left + right) // 2, (top + bottom) // 2 + 100)
    context_menu(screen, at, PHASE_ROWS, "Solver", "Solve", SOLVER_PHASES)
    wait_until(lambda: ask_number(port, "LOCK PHASE COUNT1 UNLOCK") == 1, "the phase")
    screenshot("rooms_phase_made")
    # The phase lies where the menu was asked for: the next is asked for beside it, on the background.
    context_menu(screen, (at[0] + 400, at[1] - 150), PHASE_ROWS, "Run all")
    wait_until(lambda: port.ask('POPUPWINDOW "OK" FINDBYNAME2 ISWINDOWENABLED1') == [1], "the phases to run",
               seconds=SOLVE_WAIT)
    output = port.ask('"solverOutput" "SCENE" GETTSLATTRvar')
    text = output[-1][1] if output and isinstance(output[-1], tuple) else ""
    screenshot("rooms_phases_run")
    click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
    check("Solved all phases from root." in text, "the phases' output ends %r" % text[-300:])
    return ask_number(port, '"rmserr" 0 "OBJ" GETTSLATTRvar')


def save(screen, port, path):
    # The phases' window has closed: the main window takes the keyboard back in its own time.
    screen.key("ctrl+s", to=screen.window)
    answer_chooser("Save", path)
    wait_until(lambda: os.path.exists(path) and port.ask("HASCHANGED") == [0], "the save")


def crash(process, screen):
    """The program's own failed check, raised from a debugger: its box offers to save the work first; Yes, then OK,
    and the program stops or is killed."""
    # Called by its symbol and its arguments' registers (the text's length and address, no source place), so that
    # a build without debugging information takes the call as well. The debugger first lets the main thread run on to
    # where its message loop asks for the next event, as a check in the program's own code would fail: stopped at an
    # arbitrary instruction, the thread may hold a lock (the toolkit's, the event loop's, the allocator's) that the
    # box's own loop then waits for.
    failed_check = "_Z12AssertFailedSt17basic_string_viewIcSt11char_traitsIcEESt15source_location"
    debugger = subprocess.Popen(["gdb", "-p", str(process.pid), "-batch",
                                 "-ex", "break QCoreApplication::processEvents thread 1", "-ex", "continue",
                                 "-ex", "delete", "-ex",
                                 "call ((void(*)(unsigned long, const char*, const void*))'%s')(13, \"session fault\", 0)"
                                 % failed_check],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    # A timer or the pointer's move wakes the loop; the debugger's attach and reading of the program may take a while
    # on a loaded machine, and the box is waited for as long as the debugger is at work.
    move_pointer(screen.x + screen.width // 2, screen.y + screen.height // 2)
    started = time.monotonic()
    box = None
    while box is None and time.monotonic() < started + CRASH_WAIT:
        window = focused_window()
        if window != screen.window and window in windows_named("Moravelle Imminent Crash"):
            box = window
        elif debugger.poll() is not None:
            break
        else:
            time.sleep(0.2)
    if box is None:
        screenshot("rooms_crash_no_box")
        ended = debugger.poll()
        debugger.kill()
        output = debugger.communicate()[0].decode(errors="replace")
        raise TimeoutError("no crash box with the keyboard after %.0f s (the debugger %s; the focus in %s; the boxes "
                           "shown %s); the debugger printed:\n%s"
                           % (time.monotonic() - started, "ended %s" % ended if ended is not None else "still ran",
                              focused_window(), windows_named("Moravelle Imminent Crash"), output[-4000:]))
    note_slow_wait("the keyboard in Moravelle Imminent Crash", started, CRASH_WAIT)
    screenshot("rooms_crash_box")
    screen.key("Return")
    saved = wait_for_keyboard("Moravelle Crash File Saved", besides=(screen.window, box))
    screenshot("rooms_crash_saved")
    screen.key("Return")
    # The program stops on its own failed check; the debugger may hold it stopped there, and then it is killed.
    try:
        debugger.wait(timeout=20)
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    debugger.kill()
    debugger.wait()
    if process.poll() is None:
        process.kill()
        process.wait()
    return saved


def read_ogawa(path):
    """The object tree and the time samplings of an Alembic archive of the Ogawa layout."""
    with open(path, "rb") as file:
        data = file.read()
    check(data[:5] == b"Ogawa" and data[5] == 0xFF, "no closed Ogawa archive")
    flag = 1 << 63

    def group(at):
        (count,) = struct.unpack_from("<Q", data, at)
        return list(struct.unpack_from("<%dQ" % count, data, at + 8))

    def blob(word):
        at = word & ~flag
        if at == 0:
            return b""
        (size,) = struct.unpack_from("<Q", data, at)
        return data[at + 8:at + 8 + size]

    def objects(at, depth=0):
        children = group(at)
        headers = blob(children[-1]) if children and children[-1] & flag else b""
        names, i = [], 0
        while i + 4 <= len(headers) - 32:
            (size,) = struct.unpack_from("<I", headers, i)
            names.append(headers[i + 4:i + 4 + size].decode())
            i += 4 + size
            index = headers[i]
            i += 1
            if index == 0xFF:
                (meta,) = struct.unpack_from("<I", headers, i)
                i += 4 + meta
        tree = {}
        for name, child in zip(names, children[1:-1]):
            tree[name] = objects(child, depth + 1)
        return tree

    (root,) = struct.unpack_from("<Q", data, 8)
    top = group(root)
    samplings, raw, i = [], blob(top[4]), 0
    while i < len(raw):
        maximum, per_cycle, count = struct.unpack_from("<IdI", raw, i)
        i += 16
        times = struct.unpack_from("<%dd" % count, raw, i)
        i += 8 * count
        samplings.append((maximum, per_cycle, times))
    return objects(top[2]), samplings


def export_alembic(screen, path):
    screen.click(screen.x + FILE_MENU[0], screen.y + FILE_MENU[1])
    hover_row(screen, EXPORT_ROW, "Export", submenu=True)
    screen.move(screen.x + EXPORTERS_ROW[0] - 60, screen.y + EXPORT_ROW[1])
    hover_row(screen, EXPORTERS_ROW, "Exporters", submenu=True)
    screen.move(screen.x + ALEMBIC_ROW[0] - 30, screen.y + EXPORTERS_ROW[1])
    hover_row(screen, ALEMBIC_ROW, "Alembic")
    screenshot("rooms_export_menu")
    screen.click(screen.x + ALEMBIC_ROW[0], screen.y + ALEMBIC_ROW[1])
    answer_chooser("Export File Name", path)
    options = wait_for_keyboard("Alembic", besides=(screen.window,))
    screenshot("rooms_alembic_options")
    screen.key("Return", to=options)
    wait_until(lambda: options not in windows_named("Alembic"), "the Alembic options to close")
    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, "the archive", seconds=120)


class Program:
    """One run of the program with the command port open."""

    def __init__(self, binary, environment, arguments, before_window=None):
        """`before_window` answers what the program asks before its window opens and its port listens."""
        number = free_port()
        pin = secrets.token_hex(8)
        self.process = subprocess.Popen([binary, *arguments], env=dict(environment, MORAVELLE_PORT=str(number),
                                                                       MORAVELLE_SECRET_PIN=pin))
        try:
            if before_window:
                before_window()
            self.port = Port(number, pin)
            self.screen = Screen()
        except BaseException:
            self.stop()
            raise

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def main():
    program, prepare, render = sys.argv[1:4]
    footage = os.environ.get("MORAVELLE_FOOTAGE", "")
    with tempfile.TemporaryDirectory(prefix="moravelle-rooms-") as folder:
        work = lambda name: os.path.join(folder, name)
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        os.makedirs(work("shot"))
        if footage and os.path.exists(os.path.join(footage, FILMED)):
            movie = work("shot/" + os.path.basename(FILMED))
            shutil.copy(os.path.join(footage, FILMED), movie)
            corners = ((0.44, 0.40), (0.64, 0.40), (0.64, 0.48), (0.44, 0.48))
        else:
            movie = work("shot/walk.mp4")
            subprocess.run([render, movie, *RENDERED], check=True, capture_output=True)
            corners = ((0.35, 0.35), (0.65, 0.35), (0.65, 0.65), (0.35, 0.65))
        environment = dict(os.environ, MORAVELLE_USER_FOLDER=work("user"))
        saved = work("shot/scene.mvi")
        figures = {}
        run = Program(program, environment, [movie])
        try:
            screen, port = run.screen, run.port
            figures["auto"] = accept_settings_and_auto(screen, port)
            clicked_spline(screen, port)
            figures["planar corner moved"] = planar_track(screen, port, corners, 5)
            figures["blur undo steps"] = geoh_blur(screen, port)
            figures["constraint"] = constraint_made_and_deleted(screen, port, folder)
            figures["rms after phases"] = run_phases(screen, port)
            save(screen, port, saved)
            state = scene_state(port, folder)
            if shutil.which("gdb"):
                crash(run.process, screen)
            else:
                print("no debugger to raise the program's failed check: the crash and its recovery are not shown")
        finally:
            run.stop()
        recovered = os.path.join(os.path.dirname(saved), "scene_recovered.mvi")
        if os.path.exists(recovered):
            # Started again without a file: the saved work is offered first (a start that names a file opens it and
            # leaves the offer for a later start).
            def accept_recovery():
                box = wait_for_keyboard("Moravelle Crash Recovery")
                screenshot("rooms_recovery_offered")
                xdo("key", "Return")
                wait_until(lambda: box not in windows_named("Moravelle Crash Recovery"), "the offer to close")
            run = Program(program, environment, [], before_window=accept_recovery)
            try:
                wait_until(lambda: run.port.ask("MVIFILENAME") == [("str", recovered)], "the recovered work")
                check(scene_state(run.port, folder) == state, "the recovered work differs from the saved")
                screenshot("rooms_recovered")
                run.port.socket.sendall(b"QUIT\n")
                run.process.wait(timeout=WAIT)
            finally:
                run.stop()
            figures["recovered"] = os.path.basename(recovered)
        # The project opened again, by its name on the command line, and exported.
        run = Program(program, environment, [saved])
        try:
            wait_until(lambda: run.port.ask("MVIFILENAME") == [("str", saved)], "the project")
            check(scene_state(run.port, folder) == state, "the reopened project differs from the saved")
            archive = work("scene.abc")
            export_alembic(run.screen, archive)
            frames = int(ask_number(run.port, '"length" 0 "SHOT" GETTSLATTRvar'))
        finally:
            # The export is kept with the project, which would ask to be saved: the session ends here.
            run.stop()
        tree, samplings = read_ogawa(archive)
        check("Camera01" in tree, "the archive holds %r" % tree)
        most = max(maximum for maximum, _, _ in samplings)
        check(most == frames, "the archive's samplings reach %d samples, the shot has %d frames" % (most, frames))
        figures["archive"] = {name: len(children) for name, children in tree.items()}
        figures["archive samples"] = most
        print("rooms session passed:", figures)


def scene_state(port, folder):
    """What a save must keep of the session."""
    return run_tessel(port, folder, "state", "\n".join([
        'printf("trackers %d planar %d\\n", #Trk, Trk[#Trk].isPlanar)',
        'printf("phases %d constraints %d\\n", #Phase, #Cam[1].constraints)',
        'printf("meshes %d objects %d\\n", #Mesh, #Obj)',
    ]))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""AUTO, the viewports and a three-point coordinate system, driven with the real mouse (xdotool) as an artist would.

usage: solve_views_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

Presses AUTO in the Summary room and watches the solver's progress while checking that the window keeps answering;
finds the solved camera path and points drawn in the 3-D room's viewports; sets up coordinates with the Coordinates
panel's set-up button and three clicks on trackers in the camera view, and applies it with a solve; checks that the
origin stays on the origin tracker's feature through the shot; lays a plane with the 3-D panel's creation mode in
a viewport and looks at it through the shot. What happened is read back through the
command port, and what is shown through screenshots. Every wait is bounded. MORAVELLE_SCREENSHOTS names a folder for
the pictures.
"""

import math
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import (Picture, Screen, screenshot, steady, wait_for_keyboard, wait_until,  # noqa: E402
                                 windows_named)
from command_port_client import check, quote, run_program  # noqa: E402

WAIT = 60
IDC_TB_SELECT = 2099
CBN_DROPDOWN = 7
SOLVE_WAIT = 400
# A main-thread question of the command port must be answered within this while a solve runs.
RESPONSIVE = 5.0

def number(reply):
    check(len(reply) >= 1, "no answer")
    return reply[0]


def window_rect(port, words):
    """The screen rectangle of a window that the command port finds by `words`."""
    reply = port.ask(words + " DUPL1 TESTNULLWINDOW1")
    check(reply == [0], "no window for %r" % words)
    rect = port.ask(words + " WINDOWPOS1")
    check(len(rect) == 4, "no position for %r: %r" % (words, rect))
    return rect


def click_window(screen, port, words, button=1):
    left, top, right, bottom = window_rect(port, words)
    screen.click((left + right) // 2, (top + bottom) // 2, button=button)


def tracker_count(port):
    return number(port.ask("NUMTRACKER"))


def press_auto_and_watch(screen, port):
    """Clicks AUTO, then, while the solver's dialog is up, the main window must keep answering and the progress
    must move; the dialog's OK ends it."""
    port.ask("PREF_AUTOPLACE 0 SETP2")
    # No question about auto-saving comes up in the middle.
    (row,) = port.ask("%s FINDUIPREFVAR1" % quote("autosaveEnable"))
    (auto_save,) = port.ask("%d UIPREFID1" % row)
    port.ask("%d 0 SETP2" % auto_save)
    (row,) = port.ask("%s FINDUIPREFVAR1" % quote("autoCloseSolver"))
    (auto_close,) = port.ask("%d UIPREFID1" % row)
    port.ask("%d 0 SETP2" % auto_close)
    port.ask('%s SETROOM1' % quote("Summary"))
    time.sleep(1)
    # The scene's own box decides once the question is answered; the user folder's scene starts with it ticked.
    place = 'MAINWINDOW "Run auto-place" FINDBYNAME2'
    if port.ask("%s ISCHECKED1" % place) == [1]:
        click_window(screen, port, place)
        wait_until(lambda: port.ask("%s ISCHECKED1" % place) == [0], "the auto-place box to clear", seconds=WAIT)
    screenshot("solve_summary_room")
    click_window(screen, port, 'MAINWINDOW "AUTO" FINDBYNAME2')
    wait_until(lambda: port.ask("POPUPWINDOW TESTNULLWINDOW1") == [0], "the solver's dialog", seconds=SOLVE_WAIT)
    slowest, progress, shots, deadline = 0.0, set(), 0, time.monotonic() + SOLVE_WAIT
    while port.ask('POPUPWINDOW "OK" FINDBYNAME2 ISWINDOWENABLED1') != [1]:
        started = time.monotonic()
        port.ask("MAINWINDOW WINDOWNAME1")
        slowest = max(slowest, time.monotonic() - started)
        progress.add(tuple(port.ask("GETPROGRESS")))
        if shots < 3:
            screenshot("solve_progress_%d" % shots)
            shots += 1
        check(time.monotonic() < deadline, "the solve did not end")
        time.sleep(0.3)
    check(slowest < RESPONSIVE, "the window took %.1f s to answer while solving" % slowest)
    screenshot("solve_done")
    click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
    wait_until(lambda: port.ask("POPUPWINDOW TESTNULLWINDOW1") == [1], "the solver's dialog to close")
    return slowest, progress


def attribute(port, tracker, name, frame=0):
    """A tracker's script attribute on a frame, as the command port writes it."""
    reply = port.ask('%d %d %s %d "TRK" GETTSLANIMATTRvar' % (frame + 1, frame, quote(name), tracker))
    check(len(reply) >= 1 and reply[0] != "RAISE", "no %s of tracker %d: %r" % (name, tracker, reply))
    return reply


def numbers(reply):
    """The numbers of a value that the command port wrote with its type, such as 1.5 -2 3 VEC."""
    return [float(token) for token in reply if isinstance(token, (int, float))]


def solved_points(port):
    """Each solved tracker's world position and its image position, of those tracked on frame 0."""
    points, shown = {}, []
    for tracker in range(tracker_count(port)):
        if not any(numbers(attribute(port, tracker, "valid"))):
            continue
        uv = numbers(attribute(port, tracker, "uv"))
        shown.append(uv)
        if any(numbers(attribute(port, tracker, "isSolved"))):
            points[tracker] = (numbers(attribute(port, tracker, "wvec")), uv)
    return points, shown


def choose_three(points, shown):
    """An origin near the middle of the picture, an axis tracker far from it, and a plane tracker that makes the
    largest triangle with them; each alone in its neighbourhood of the picture, so that a click finds it."""
    alone = {t: p for t, p in points.items()
             if max(map(abs, p[1])) < 0.85 and sum(math.dist(p[1], uv) < 0.12 for uv in shown) == 1}
    check(len(alone) >= 3, "only %d trackers stand apart" % len(alone))
    points = alone

    def distance(a, b):
        return math.dist(points[a][0], points[b][0])
    origin = min(points, key=lambda t: math.hypot(*points[t][1]))
    axis = max(points, key=lambda t: distance(origin, t))
    o, a = points[origin][0], points[axis][0]

    def area(t):
        p = points[t][0]
        u = [a[i] - o[i] for i in range(3)]
        v = [p[i] - o[i] for i in range(3)]
        cross = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        return math.hypot(*cross)
    plane = max((t for t in points if t not in (origin, axis)), key=area)
    return origin, axis, plane


# The camera view's background in a new user folder.
CAMERA_BACKGROUND = (0x20, 0x20, 0x80)


def longest_run(places, shows_frame):
    """The first and one past the last of the longest run of places that show the frame. Labels and toolbars over
    the view's background make shorter runs of their own."""
    best, start = (0, 0), None
    for place in places:
        if not shows_frame(place):
            start = None
            continue
        start = place if start is None else start
        if place + 1 - start > best[1] - best[0]:
            best = (start, place + 1)
    return best


def image_rect(port):
    """The frame's rectangle in the camera view: the rows and columns that don't show the view's background."""
    left, top, right, bottom = window_rect(port, 'MAINWINDOW "CamVu" FINDBYCLASS2')
    picture = Picture()
    cx, cy = (left + right) // 2, (top + bottom) // 2
    x0, x1 = longest_run(range(left, right), lambda x: picture.at(x, cy) != CAMERA_BACKGROUND)
    y0, y1 = longest_run(range(top, bottom), lambda y: picture.at(cx, y) != CAMERA_BACKGROUND)
    check(x1 > x0 and y1 > y0, "no frame in the camera view")
    return x0, y0, x1, y1


def on_screen(rect, uv):
    left, top, right, bottom = rect
    return int(left + (uv[0] + 1) / 2 * (right - left)), int(top + (uv[1] + 1) / 2 * (bottom - top))


def answer_message_box(screen, key):
    """A message box, titled like the main window, takes the keyboard: `key` answers it."""
    box = wait_for_keyboard("Moravelle", besides=(screen.window,))
    screenshot("coordinates_question")
    screen.key(key, to=box)
    wait_until(lambda: box not in windows_named("Moravelle"), "the message box to close")


def wait_for_solve(screen, port):
    wait_until(lambda: port.ask("POPUPWINDOW TESTNULLWINDOW1") == [0], "the solver's dialog", seconds=SOLVE_WAIT)
    wait_until(lambda: port.ask('POPUPWINDOW "OK" FINDBYNAME2 ISWINDOWENABLED1') == [1], "the solve to end",
               seconds=SOLVE_WAIT)
    click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
    wait_until(lambda: port.ask("POPUPWINDOW TESTNULLWINDOW1") == [1], "the solver's dialog to close")


def set_three_point_coordinates(screen, port, points, shown):
    origin, axis, plane = choose_three(points, shown)
    # On a solved scene the axis tracker is held where it is solved from the origin, so the scale stays.
    solved = [numbers(attribute(port, t, "wvec")) for t in (origin, axis)]
    distance = math.dist(solved[0], solved[1])
    port.ask('%s SETROOM1' % quote("Coordinates"))
    port.ask("0 SETFRAME1")
    # The room's layout settles before the frame keeps its place.
    rect = steady(lambda: image_rect(port), "the frame in the camera view")
    screenshot("coordinates_room")
    click_window(screen, port, 'MAINWINDOW "*3" FINDBYNAME2')
    for step, tracker in enumerate((origin, axis, plane)):
        # Apart by more than the double-click time, so that each is a click of its own.
        time.sleep(1)
        screen.click(*on_screen(rect, points[tracker][1]))
        screenshot("coordinates_pick_%d" % step)
        if tracker == plane:
            break  # it asks whether to apply the set-up; the solved positions tell whether it was picked
        # Each pick selects the tracker alone.
        picked = lambda: port.ask("0 NTHSELTRK1") if port.ask("NUMSELTRK") == [1] else None
        try:
            wait_until(lambda: picked() == [tracker], "the pick of tracker %d" % tracker)
        except TimeoutError:
            raise AssertionError("the click on tracker %d at %r picked %r" %
                                 (tracker, on_screen(rect, points[tracker][1]), picked()))
    # The picks became seeds: the origin, a point along X at its solved distance, and one on the ground.
    seeds = lambda: [numbers(attribute(port, t, "lockPos")) for t in (origin, axis, plane)]
    seeded = lambda found: (len(found) == 3 and found[0] == [0, 0, 0] and found[2] == [0, 0, 0] and
                            len(found[1]) == 3 and abs(found[1][0] - distance) < 1e-3 * distance and
                            found[1][1:] == [0, 0])
    try:
        wait_until(lambda: seeded(seeds()), "the set-up's seeds")
    except TimeoutError:
        raise AssertionError("the set-up's seeds are %r" % (seeds(),))
    answer_message_box(screen, "Return")
    wait_for_solve(screen, port)
    screenshot("coordinates_set")
    (frames,) = port.ask("ANIMEND")
    return origin_stays_on_its_tracker(port, origin, axis, frames, distance)


def origin_stays_on_its_tracker(port, origin, axis, frames, distance):
    """After the set-up's solve the origin tracker sits at the world origin, the axis tracker on its axis at the seed
    distance, and the origin projects onto the origin tracker's feature wherever it is tracked: a box placed at the
    origin stays in place through the shot. Returns the largest distance in pixels."""
    where = numbers(attribute(port, origin, "wvec"))
    check(len(where) == 3 and max(map(abs, where)) < 0.05, "the origin tracker is solved at %r" % (where,))
    along = sorted(map(abs, numbers(attribute(port, axis, "wvec"))))
    check(len(along) == 3 and abs(along[2] - distance) < 0.0025 * distance and along[1] < 0.05,
          "the axis tracker is solved at %r" % (along,))
    worst, seen = 0.0, 0
    for frame in sorted({0, frames // 4, frames // 2, 3 * frames // 4, frames}):
        if not any(numbers(attribute(port, origin, "valid", frame))):
            continue
        # Without a projection the error reads 0: the origin must be in front of the camera first.
        check(numbers(attribute(port, origin, "inFront", frame)) == [1], "the origin is behind the camera on frame %d "
              "(seen at %r; solved %r at %r, seed %r)" % (frame, numbers(attribute(port, origin, "uv", frame)),
                                              numbers(attribute(port, origin, "isSolved")),
                                              numbers(attribute(port, origin, "ovec")),
                                              numbers(attribute(port, origin, "seeduv", frame))))
        (off,) = numbers(attribute(port, origin, "frameError", frame))
        check(off < 3, "on frame %d the origin projects %.1f px from its tracker (the axis tracker %r px)" %
              (frame, off, numbers(attribute(port, axis, "frameError", frame))))
        worst, seen = max(worst, off), seen + 1
    check(seen >= 3, "the origin tracker is tracked on only %d of the frames looked at" % seen)
    return worst


def color_count(picture, rect, colors):
    left, top, right, bottom = rect
    return sum(picture.at(x, y) in colors for x in range(left, right) for y in range(top, bottom))


def select_in_toolbar(port, name):
    """Picks an item in the toolbar's selection list, which fills as it drops down."""
    combo = "MAINWINDOW %d FINDBYID2" % IDC_TB_SELECT
    port.ask("%s PARENTWINDOW1 %d CLICKMENUID2" % (combo, IDC_TB_SELECT | CBN_DROPDOWN << 16))
    (count,) = port.ask("%s OPTIONCOUNT1" % combo)
    names = [port.ask("%s %d NTHOPTION2" % (combo, index)) for index in range(count)]
    check([("str", name)] in names, "no %s in the selection list: %r" % (name, names))
    port.ask("%s %d SETOPTION2" % (combo, names.index([("str", name)])))


def viewports_show_the_solve(port):
    """The 3-D room's viewports draw the solved points and the camera's path."""
    port.ask('%s SETROOM1' % quote("3-D"))
    # The camera chosen in the toolbar's selection list draws in the selection's colour.
    select_in_toolbar(port, "Camera01")
    rect = window_rect(port, 'MAINWINDOW "Viewport" FINDBYCLASS2')
    counts = [0, 0]

    def drawn():
        picture = Picture()
        # The colours of "3DVu Trackers", "CamVu Auto Trackers" (the automatic tracker's own), "Persp Camera/Object
        # Paths" and "3DVu Selected Cam/Obj", in either byte order.
        counts[:] = [color_count(picture, rect, {(0x40, 0xC8, 0x60), (0x60, 0xC8, 0x40), (0x00, 0xC0, 0x00)}),
                     color_count(picture, rect, {(0xE0, 0xB0, 0x50), (0x50, 0xB0, 0xE0), (0xFF, 0x40, 0x40),
                                                 (0x40, 0x40, 0xFF)})]
        return counts[0] > 50 and counts[1] > 10
    try:
        wait_until(drawn, "the solve in the viewport")
    except TimeoutError:
        pass
    screenshot("viewports_solved")
    points, path = counts
    check(points > 50, "the viewport shows %d pixels of solved points" % points)
    check(path > 10, "the viewport shows %d pixels of the camera and its path" % path)
    return points, path


def add_plane(screen, port):
    """A plane made with the 3-D panel's creation mode, seen in the camera view and the viewports on the first,
    middle and last frames."""
    port.ask('%s SETROOM1' % quote("3-D"))
    # Picking a kind latches Create; a drag in an empty corner of the first viewport lays the plane's base there,
    # and a press on Create lets the mode go.
    port.ask('MAINWINDOW 1072 FINDBYID2 2 SETOPTION2')
    time.sleep(1)
    (steps,) = port.ask("UNDOCOUNT")
    left, top, right, bottom = window_rect(port, 'MAINWINDOW "Viewport" FINDBYCLASS2')
    width, height = right - left, bottom - top
    screen.drag([(left + width // 8 + step * width // 40, bottom - height // 8 - step * height // 40)
                 for step in range(6)])  # away from the solved points
    wait_until(lambda: port.ask("UNDOCOUNT") != [steps], "the plane", seconds=WAIT)
    (name,) = port.ask("TOPUNDONAME")
    check(name[1].startswith("Create"), "no plane: %r" % (name,))
    click_window(screen, port, 'MAINWINDOW "Create" FINDBYNAME2')
    (frames,) = port.ask("ANIMEND")
    for frame in (0, frames // 2, frames):
        port.ask("%d SETFRAME1" % frame)
        time.sleep(0.5)
        screenshot("plane_frame_%d" % frame)


def session(port):
    screen = Screen()
    slowest, progress = press_auto_and_watch(screen, port)
    points, shown = solved_points(port)
    check(len(points) > 10, "AUTO solved %d trackers" % len(points))
    drawn = viewports_show_the_solve(port)
    origin_off = set_three_point_coordinates(screen, port, points, shown)
    add_plane(screen, port)
    print("solved %d trackers; slowest answer while solving %.2f s; %d progress states; viewport pixels %r; "
          "origin at most %.2f px from its tracker" % (len(points), slowest, len(progress), drawn, origin_off))
    return screen


def main():
    program, prepare, render = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="moravelle-solve-views-") as folder:
        work = lambda name: os.path.join(folder, name)
        os.makedirs(work("shot"))
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        frame = subprocess.run([render, work("shot")], check=True, capture_output=True, text=True).stdout.strip()

        def run(port, _):
            check(port.ask("%s 0.0 NEWSHOT2" % quote(frame)) == [1], "the shot did not open")
            session(port)
            port.ask("%s SETMVIFILENAME1" % quote(work("scene.mvi")))
            check(port.ask("SAVEFILENOW") == [1], "the save failed")
            port.socket.sendall(b"QUIT\n")

        run_program(program, work("user"), run)
    print("solve and views session passed")


if __name__ == "__main__":
    main()

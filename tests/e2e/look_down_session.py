#!/usr/bin/env python3
"""A new user's shot of a camera looking down at the ground, placed three ways with the real mouse (xdotool).

usage: look_down_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

A rendered dolly looking 60 degrees down is named on the command line, its settings taken with OK, and AUTO, its
question answered Yes, tracks, solves and places it. Then the Summary panel's Place places it again, and then Coords
sets up the three-point coordinate system with three clicks on ground trackers in the camera view, applied with Yes.
After each the solved trackers are read through the command port: the plane through most of them (the ground) lies
within a few degrees of the XY plane, and the camera at the first frame is above it with a positive Z. Every wait is
bounded.
"""

import math
import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import screenshot, steady, wait_until  # noqa: E402
from command_port_client import check, quote  # noqa: E402
from rooms_session import Program, accept_settings_and_auto, click_tab, undo_state  # noqa: E402
from solve_views_session import (answer_message_box, choose_three, click_window, image_rect, numbers,  # noqa: E402
                                 on_screen, solved_points, wait_for_solve, window_rect)
from solve_views_session import attribute  # noqa: E402

WAIT = 60
SOLVE_WAIT = 120
SHOT = ["move=dolly", "width=480", "height=270", "frames=30", "look-down=60", "seed=5"]
# The ground may lie this far from the XY plane, in degrees.
LEVEL = 5.0
# The camera view's zoom bar's "100%", from the view's top left.
FULL_SIZE = (166, 41)
# A tracker within this fraction of the points' spread from a plane lies on it.
ON_PLANE = 0.02


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def unit(a):
    length = math.sqrt(dot(a, a))
    return [x / length for x in a] if length > 0 else None


def dominant_plane(points):
    """The plane that most of the points lie on, as the trackers it holds, its centre and its unit normal: the best
    of many planes through three of them, then the least-squares plane through those it holds."""
    ids = sorted(points)
    positions = [points[t] for t in ids]
    spread = max(math.dist(p, q) for p in positions for q in positions)
    draw = random.Random(1)
    best = []
    for _ in range(400):
        a, b, c = draw.sample(positions, 3)
        normal = unit(cross(sub(b, a), sub(c, a)))
        if normal is None:
            continue
        held = [t for t, p in zip(ids, positions) if abs(dot(sub(p, a), normal)) < ON_PLANE * spread]
        if len(held) > len(best):
            best, start = held, normal
    check(len(best) >= 6, "no plane holds six of %d solved trackers" % len(ids))
    centre = [sum(points[t][i] for t in best) / len(best) for i in range(3)]
    scatter = [[sum((points[t][i] - centre[i]) * (points[t][j] - centre[j]) for t in best) for j in range(3)]
               for i in range(3)]
    # The normal is the scatter's least direction: the greatest of trace - scatter, found by iterating from the
    # three-point plane's normal, which is already near it.
    trace = sum(scatter[i][i] for i in range(3))
    normal = start
    for _ in range(200):
        normal = unit([trace * normal[i] - dot(scatter[i], normal) for i in range(3)])
    # Nearest the plane first: the three-point set-up picks among these.
    best.sort(key=lambda t: abs(dot(sub(points[t], centre), normal)))
    return best, centre, normal


def camera_at_first_frame(port):
    reply = port.ask('1 0 "pos" 0 "OBJ" GETTSLANIMATTRvar')
    where = numbers(reply)
    check(len(where) == 3, "no camera position: %r" % (reply,))
    return where


def ground_lie(port, after):
    """The ground's angle to the XY plane and the camera's height above it and its Z at the first frame; each must
    say the ground is level below the camera."""
    points = {t: p for t, (p, uv) in solved_points(port)[0].items()}
    ground, centre, normal = dominant_plane(points)
    degrees = math.degrees(math.acos(min(1.0, abs(normal[2]))))
    up = normal if normal[2] > 0 else [-x for x in normal]
    camera = camera_at_first_frame(port)
    above = dot(sub(camera, centre), up)
    figures = {"degrees": round(degrees, 2), "above": round(above, 2), "camera z": round(camera[2], 2),
               "ground z": round(centre[2], 2), "ground": len(ground), "solved": len(points)}
    screenshot("look_down_%s" % after)
    check(degrees < LEVEL, "after %s the ground lies %.1f degrees from the XY plane: %r" % (after, degrees, figures))
    check(above > 0 and camera[2] > 0, "after %s the camera is below the ground: %r" % (after, figures))
    # The ground is where Z is 0, not a floor far under the origin.
    check(abs(centre[2]) < 0.25 * above, "after %s the ground is at Z %.2f: %r" % (after, centre[2], figures))
    return ground, figures


def place(screen, port):
    """The Summary panel's Place: the placement is made again at once, with no solve. It is one undo step, kept once
    the placement is over; the click reaches the window in its own time."""
    before = camera_at_first_frame(port)
    steps = undo_state(port)
    click_window(screen, port, 'MAINWINDOW "Place" FINDBYNAME2')
    placed = lambda: undo_state(port) != steps and undo_state(port)[1] == "Auto-assign coordinate system"
    wait_until(lambda: placed() or port.ask("POPUPWINDOW TESTNULLWINDOW1") == [0], "the placement")
    # Should it solve, the solve ends before the positions are read.
    if not placed():
        wait_for_solve(screen, port)
        wait_until(placed, "the placement after its solve")
    return before


def whole_frame(screen, port):
    """The camera view's zoom bar at 100 %, so that the whole frame shows and its rectangle maps trackers to pixels:
    the view may have opened with the frame larger than itself."""
    left, top, right, bottom = window_rect(port, 'MAINWINDOW "CamVu" FINDBYCLASS2')
    screen.click(left + FULL_SIZE[0], top + FULL_SIZE[1])

    def whole():
        x0, y0, x1, y1 = found = image_rect(port)
        shape = (x1 - x0) / max(1, y1 - y0)
        return found if abs(shape - 16 / 9) < 0.05 and x0 > left and y0 > top and x1 < right else None
    try:
        return steady(whole, "the whole frame in the camera view")
    except TimeoutError:
        screenshot("look_down_frame_missed")
        raise AssertionError("the camera view shows a frame of %r" % (image_rect(port),))


def three_point_coordinates(screen, port, ground):
    """Coords, then the origin, a tracker for the X axis and one on the plane, each a click on its tracker in the
    camera view at the first frame; any question about the locks already there or the picks is answered, and the
    set-up applied with Yes."""
    points, shown = solved_points(port)
    # The half of the ground's trackers nearest its plane, so that no pick tilts it and the tool warns.
    nearest = ground[:max(6, len(ground) // 2)]
    origin, axis, plane = choose_three({t: p for t, p in points.items() if t in nearest}, shown)
    port.ask("0 SETFRAME1")
    rect = whole_frame(screen, port)
    click_window(screen, port, 'MAINWINDOW "Coords" FINDBYNAME2')
    # Auto-place's locks are there: Yes removes them, and the set-up starts, the button asking for the origin.
    answer_message_box(screen, "Return")
    for step, tracker in enumerate((origin, axis, plane)):
        # Apart by more than the double-click time, so that each is a click of its own.
        time.sleep(1)
        screen.click(*on_screen(rect, points[tracker][1]))
        screenshot("look_down_pick_%d" % step)
    answer_message_box(screen, "Return")
    # The refine solve puts the origin tracker at the origin; its dialog, should one show, is closed with OK.
    deadline = time.monotonic() + SOLVE_WAIT
    while not (max(map(abs, numbers(attribute(port, origin, "wvec")))) < 1e-3 and
               port.ask("POPUPWINDOW TESTNULLWINDOW1") == [1]):
        check(time.monotonic() < deadline, "the set-up's solve did not end")
        if port.ask('POPUPWINDOW "OK" FINDBYNAME2 ISWINDOWENABLED1') == [1]:
            click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
        time.sleep(0.5)
    return origin, axis, plane


def session(screen, port, saved):
    started = time.monotonic()
    error, trackers = accept_settings_and_auto(screen, port)
    figures = {"auto error": round(error, 3), "trackers": trackers}
    ground, figures["auto"] = ground_lie(port, "auto")
    # AUTO leaves the Solver room up; Place and Coords are on the Summary panel.
    click_tab(screen, port, "Summary")
    place(screen, port)
    ground, figures["place"] = ground_lie(port, "place")
    figures["picks"] = three_point_coordinates(screen, port, ground)
    ground, figures["coords"] = ground_lie(port, "coords")
    figures["seconds"] = round(time.monotonic() - started)
    # Saved, so that quitting asks nothing.
    port.ask("%s SETMVIFILENAME1" % quote(saved))
    check(port.ask("SAVEFILENOW") == [1], "the save failed")
    port.socket.sendall(b"QUIT\n")
    return figures


def main():
    program, prepare, render = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="moravelle-look-down-") as folder:
        work = lambda name: os.path.join(folder, name)
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        shot = work("look-down.mp4")
        subprocess.run([render, shot, *SHOT], check=True, capture_output=True)
        run = Program(program, dict(os.environ, MORAVELLE_USER_FOLDER=work("user")), [shot])
        try:
            figures = session(run.screen, run.port, work("scene.mvi"))
            status = run.process.wait(timeout=WAIT)
            check(status == 0, "the program ended with status %d" % status)
        finally:
            run.stop()
    print("look-down session passed: %r" % figures)


if __name__ == "__main__":
    main()

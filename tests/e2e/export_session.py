#!/usr/bin/env python3
"""Export, save, quit and reopen, driven with the real mouse and keyboard (xdotool), as an artist would.

usage: export_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

A shot gets trackers placed by hand and a light made in the Light panel. File > Export > Exporters > FBX writes the
scene through the export chooser and the exporter's dialog; Control-S saves the project through the save chooser and
Control-Q quits. A second run opens the project from the start screen's recent list and finds the shot, the trackers
where they were, and the light. The program's answers come through the command port, what is shown through
screenshots. Every wait is bounded. MORAVELLE_SCREENSHOTS names a folder for the pictures.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import (Screen, answer_chooser, hover_row, screenshot, shown_image, steady,  # noqa: E402
                                 wait_for_keyboard, wait_until, windows_named)
from command_port_client import check, quote, run_program  # noqa: E402
from solve_views_session import window_rect  # noqa: E402

# Where the File menu's rows lie, from the main window's top left, in this layer's menu style. FBX comes sixth among
# the exporters, after 2-D Tracks, 3-D Points, After Effects, Alembic and Blender.
FILE_MENU = (28, 12)
EXPORT_ROW = (62, 276)
EXPORTERS_ROW = (365, 281)
FBX_ROW = (462, 395)
# The start screen's first recent project, from the start screen's top right: its rows of recent projects stand in
# the right-hand column, a unit (20 pixels) high, the first of them from 50 to 70 pixels down.
RECENT_ROW = (-60, 60)
# The panel's number, as the command port knows it.
LIGHT_PANEL = 6


def run_exporter(screen, row, title, path, shots="export"):
    """File > Export > Exporters > the exporter on that row: its file chooser first, answered with `path`, then its
    settings, accepted as they are; waits for the file."""
    screen.click(screen.x + FILE_MENU[0], screen.y + FILE_MENU[1])
    hover_row(screen, EXPORT_ROW, "Export", submenu=True)
    screen.move(screen.x + EXPORTERS_ROW[0] - 60, screen.y + EXPORT_ROW[1])
    hover_row(screen, EXPORTERS_ROW, "Exporters", submenu=True)
    screen.move(screen.x + row[0] - 30, screen.y + EXPORTERS_ROW[1])
    hover_row(screen, row, title)
    screenshot(shots + "_menu")
    screen.click(screen.x + row[0], screen.y + row[1])
    wait_for_keyboard("Export File Name")
    time.sleep(0.5)
    screenshot(shots + "_chooser")
    answer_chooser("Export File Name", path)
    settings = wait_for_keyboard(title)
    screenshot(shots + "_settings")
    screen.key("Return", to=settings)
    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, "the file of " + title)
    wait_until(lambda: not windows_named(title), "the settings of %s to close" % title)


def export_fbx(port, screen, path):
    run_exporter(screen, FBX_ROW, "FBX", path)


def add_light(port, screen):
    """Shows the Light panel and presses its New light."""
    port.ask("%d SETCURPANEL1" % LIGHT_PANEL)
    wait_until(lambda: port.ask('MAINWINDOW "New light" FINDBYNAME2 TESTNULLWINDOW1') == [0], "the Light panel")
    button = port.ask('MAINWINDOW "New light" FINDBYNAME2 WINDOWPOS1')
    screen.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
    port.expect("LITE COUNT1", [1], "New light")
    port.expect("TOPUNDONAME", [("str", "Add Light")], "the light's undo step")
    screenshot("export_light_panel")


def snapshot(port):
    """What the session must find again: the trackers with their names and places on frame 0, and the light."""
    port.ask("0 SETFRAME1")
    count = port.ask("NUMTRACKER")[0]
    trackers = [(port.ask('"nm" %d "TRK" GETTSLATTRvar' % index), port.ask('"uv" %d "TRK" GETTSLATTRvar' % index))
                for index in range(count)]
    return {"trackers": trackers, "lights": port.ask("LITE COUNT1"), "light": port.ask('"nm" 0 "LIGHT" GETTSLATTRvar'),
            "shot": port.ask('"nm" 0 "SHOT" GETTSLATTRvar')}


def first_run(port, footage, exported, saved):
    check(port.ask("%s 0.0 NEWSHOT2" % quote(footage)) == [1], "the shot did not open")
    screen = Screen()
    image = shown_image(screen)
    for u, v in ((-0.4, -0.2), (0.2, 0.3), (0.5, -0.5)):
        screen.click(*image.point(u, v), keys=("c",))
    port.expect("NUMTRACKER", [3], "placing three trackers")
    add_light(port, screen)
    export_fbx(port, screen, exported)
    with open(exported, "rb") as file:
        head = file.read(64)
    check(head.startswith(b"Kaydara FBX Binary"), "the export is no binary FBX: %r" % head[:24])
    before = snapshot(port)
    check(len(before["trackers"]) == 3 and all(name and place for name, place in before["trackers"]),
          "the trackers read back as %r" % before["trackers"])

    # The exporter's settings have closed: the main window takes the keyboard back in its own time.
    screen.key("ctrl+s", to=screen.window)
    answer_chooser("Save", saved)
    wait_until(lambda: os.path.exists(saved) and port.ask("HASCHANGED") == [0], "the save")
    check(port.ask("MVIFILENAME") == [("str", saved)], "saved as %r" % port.ask("MVIFILENAME"))
    screenshot("export_saved")
    screen.key("ctrl+q", to=screen.window)
    return before


def second_run(port, saved):
    screen = Screen()
    wait_until(lambda: port.ask('MAINWINDOW "Splasher" FINDBYCLASS2 TESTNULLWINDOW1') == [0], "the start screen")
    # The start screen lists the project first among the recent ones.
    screenshot("export_second_start")
    # The main window lays the start screen out in its own time: its place is read once two looks find it the same.
    _, top, right, _ = steady(lambda: tuple(window_rect(port, 'MAINWINDOW "Splasher" FINDBYCLASS2')),
                              "the start screen to keep its place")
    screen.click(right + RECENT_ROW[0], top + RECENT_ROW[1])
    wait_until(lambda: port.ask("MVIFILENAME") == [("str", saved)], "the project to open")
    # What the project holds is read once two looks in a row find the same.
    after = steady(lambda: snapshot(port), "the reopened project")
    screenshot("export_reopened")
    port.socket.sendall(b"QUIT\n")
    return after


def main():
    program, prepare, render = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="moravelle-export-") as folder:
        work = lambda name: os.path.join(folder, name)
        os.makedirs(work("shot"))
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        footage = subprocess.run([render, work("shot")], check=True, capture_output=True, text=True).stdout.strip()
        exported, saved = work("scene.fbx"), work("scene.mvi")
        before = run_program(program, work("user"), lambda port, _: first_run(port, footage, exported, saved))
        after = run_program(program, work("user"), lambda port, _: second_run(port, saved))
        for key in before:
            check(before[key] == after[key], "%s was %r and is %r" % (key, before[key], after[key]))
    print("export session passed")


if __name__ == "__main__":
    main()

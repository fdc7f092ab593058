#!/usr/bin/env python3
"""A new user where two tools meet, on a tripod pan and on a shot looking down at a board, with the real mouse and
keyboard (xdotool).

usage: new_user_seams_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

The tripod pan is named on the command line, its settings taken with OK, "On tripod" ticked on the Summary panel and
AUTO clicked: it solves as a tripod, and AUTO clicked again tracks it afresh and refines it without a question. Coords
is refused at once with how a tripod is levelled, leaving no lock and no undo step. Auto-save, undecided, asks once the
user rests: the question takes no key, and a click on a room tab as it stands takes there; a click on No answers it.
With the play bar's frame field holding the keyboard, Ctrl+S saves. Then the Image Preprocessor stabilises the shot,
Auto-Scale clicked, and OK offers to carry the trackers with the images: Yes moves them; the Output page's Save
sequence writes the stabilised movie, near its source's size. Then the shot looking down at the board: AUTO places it,
and Coords with three clicks in the camera view takes trackers tracked on the frame shown and leaves the ground level.
What happened is read through the command port. Every wait is bounded.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import (answer_chooser, focused_window, screenshot, wait_until, windows_named,  # noqa: E402
                                 xdo)
from command_port_client import check, quote  # noqa: E402
from look_down_session import SHOT as LOOK_DOWN, ground_lie, three_point_coordinates  # noqa: E402
from new_user_session import AUTO_SAVE_NO, AUTO_SAVE_WAIT  # noqa: E402
from rooms_session import Program, accept_settings_and_auto, ask_number, click_tab, undo_state  # noqa: E402
from solve_views_session import attribute, click_window, numbers, tracker_count, window_rect  # noqa: E402
from solved_shot_session import set_preference  # noqa: E402

WAIT = 60
SOLVE_WAIT = 180
PAN = ["move=pan", "width=480", "height=270", "frames=30", "seed=4"]
# Ids of the controls the session finds through the command port, to click them with the mouse.
IDC_PB_FRAME = 1067
IDM_SHOT_IMGPREP = 40147
IDC_PREP_TABBED, TAB_STABILIZE, TAB_OUTPUT = 1515, 4, 8
IDC_GYRO_TRANS, IDC_GYRO_ROT, IDC_GYRO_AUTOSCALE = 1516, 1517, 1518
IDC_GYRO_SAVESEQ = 1547
PEG = 2


def mode(port):
    # The reply names the type, then the value.
    texts = [token[1] for token in port.ask('"mode" 0 "OBJ" GETTSLATTRvar') if isinstance(token, tuple)]
    return texts[-1] if texts else None


def solved_error(port):
    return ask_number(port, '"rmserr" 0 "OBJ" GETTSLATTRvar')


def box_titled(title, besides):
    found = [w for w in windows_named(title) if w not in besides]
    return found[0] if found else None


def auto_again_asks_nothing(screen, port):
    """AUTO on the solved tripod tracks it afresh and refines it; no box about an unsolved tripod comes up."""
    before = undo_state(port)
    click_window(screen, port, 'MAINWINDOW "AUTO" FINDBYNAME2')
    deadline, asked = time.monotonic() + SOLVE_WAIT, []
    wait_until(lambda: undo_state(port) != before or port.ask("POPUPWINDOW TESTNULLWINDOW1") == [0], "AUTO to start")
    while not (port.ask("POPUPWINDOW TESTNULLWINDOW1") == [1] and undo_state(port) != before):
        check(time.monotonic() < deadline, "the second AUTO did not end")
        # The box's caption is the camera's name.
        asked += windows_named("Camera01")
        if asked:
            screenshot("seams_refine_tripod_question")
            break
        if port.ask('POPUPWINDOW "OK" FINDBYNAME2 ISWINDOWENABLED1') == [1]:
            click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
        time.sleep(0.5)
    check(not asked, "AUTO run again asked whether the tripod was solved")
    error = solved_error(port)
    check(0 < error < 1, "the second AUTO left an error of %r" % error)
    return error


def locks(port):
    return [int(numbers(attribute(port, t, "axisLock"))[0]) for t in range(tracker_count(port))]


def coords_refused(screen, port):
    """Coords on the tripod: the message comes at once, before any click on a tracker, and leaves nothing."""
    before, locked = undo_state(port), locks(port)
    click_window(screen, port, 'MAINWINDOW "Coords" FINDBYNAME2')
    box = wait_until(lambda: box_titled("Moravelle", (screen.window,)), "the refusal")
    screenshot("seams_coords_refused")
    # The box's OK is its default button.
    screen.key("Return", to=box)
    wait_until(lambda: box not in windows_named("Moravelle"), "the refusal to close")
    check(undo_state(port) == before, "the refused set-up left an undo step: %r" % (undo_state(port),))
    check(locks(port) == locked, "the refused set-up left locks")
    check(port.ask('MAINWINDOW "Coords" FINDBYNAME2 ISCHECKED1') == [0], "Coords stayed lit after the refusal")


def auto_save_question_takes_no_click(screen, port):
    """The question comes without the keyboard and blocks nothing: a click on a room tab as it stands changes the
    room; a click on its No answers it."""
    set_preference(port, "autosaveEnable", 2)
    set_preference(port, "autosaveAsk", 1)
    port.ask("MARKCHANGED")
    question = wait_until(lambda: box_titled("Moravelle", (screen.window,)), "the auto-save question", AUTO_SAVE_WAIT)
    screenshot("seams_auto_save_question")
    check(focused_window() != question, "the auto-save question took the keyboard")
    click_tab(screen, port, "Roto Masking")
    check(question in windows_named("Moravelle"), "the click on the tab answered the question")
    values = dict(item.split("=") for item in xdo("getwindowgeometry", "--shell", question).splitlines())
    right, bottom = int(values["X"]) + int(values["WIDTH"]), int(values["Y"]) + int(values["HEIGHT"])
    screen.click(right + AUTO_SAVE_NO[0], bottom + AUTO_SAVE_NO[1])
    wait_until(lambda: question not in windows_named("Moravelle"), "the auto-save question to close")
    (row,) = port.ask("%s FINDUIPREFVAR1" % quote("autosaveEnable"))
    (number,) = port.ask("%d UIPREFID1" % row)
    wait_until(lambda: port.ask("%d GETP1" % number)[-1:] == [0], "No to be kept")


def save_from_the_frame_field(screen, port, path):
    """Ctrl+S while the play bar's frame field has the keyboard saves the project."""
    port.ask("%s SETMVIFILENAME1" % quote(path))
    port.ask("MARKCHANGED")
    left, top, right, bottom = window_rect(port, "MAINWINDOW %d FINDBYID2" % IDC_PB_FRAME)
    # The key follows the click in the display's queue: the field has the keyboard when it comes.
    screen.click((left + right) // 2, (top + bottom) // 2)
    xdo("key", "ctrl+s")
    wait_until(lambda: os.path.exists(path), "Ctrl+S from the frame field to save")


def uv_at(port, tracker, frame):
    return numbers(attribute(port, tracker, "uv", frame))


def stabilise_and_carry(screen, port):
    """Shot > Image Preprocessor, Stabilize, both axes pegged, Auto-Scale, OK: the question names the trackers, and
    Yes moves them with the images."""
    shown = [t for t in range(tracker_count(port)) if any(numbers(attribute(port, t, "valid", 15)))]
    check(shown, "no tracker is tracked on frame 15")
    tracker = shown[0]
    before = uv_at(port, tracker, 15)
    port.ask("%d PCLICKMENUID1" % IDM_SHOT_IMGPREP)
    wait_until(lambda: port.ask("POPUPWINDOW %d FINDBYID2 TESTNULLWINDOW1" % IDC_PREP_TABBED) == [0],
               "the Image Preprocessor")
    port.ask("POPUPWINDOW %d FINDBYID2 %d SETOPTION2" % (IDC_PREP_TABBED, TAB_STABILIZE))
    for axis in (IDC_GYRO_TRANS, IDC_GYRO_ROT):
        wait_until(lambda: port.ask("POPUPWINDOW %d FINDBYID2 TESTNULLWINDOW1" % axis) == [0], "the Stabilize page")
        port.ask("POPUPWINDOW %d FINDBYID2 %d SETOPTION2" % (axis, PEG))
    click_window(screen, port, "POPUPWINDOW %d FINDBYID2" % IDC_GYRO_AUTOSCALE)
    wait_until(lambda: undo_state(port)[1] == "autoscaling", "Auto-Scale")
    screenshot("seams_stabilised")
    click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
    # The question, posted from the menu, is a pop-up of the window tree; before it, the preprocessor may ask whether
    # its cached frames may go, which OK answers.
    def asked():
        if port.ask('POPUPWINDOW "Yes" FINDBYNAME2 TESTNULLWINDOW1') == [0]:
            return True
        if (port.ask("POPUPWINDOW %d FINDBYID2 TESTNULLWINDOW1" % IDC_PREP_TABBED) == [1] and
                port.ask('POPUPWINDOW "OK" FINDBYNAME2 TESTNULLWINDOW1') == [0]):
            click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
        return False
    wait_until(asked, "the question to carry the trackers")
    screenshot("seams_carry_question")
    click_window(screen, port, 'POPUPWINDOW "Yes" FINDBYNAME2')
    wait_until(lambda: port.ask("POPUPWINDOW TESTNULLWINDOW1") == [1], "the preprocessor to close")
    # The carry and the preprocessor's settings are one undo step, made once the dialog has gone.
    try:
        wait_until(lambda: undo_state(port)[1].startswith("Image Preprocessor"), "the preprocessor's undo step")
    except TimeoutError:
        raise AssertionError("the last undo step is %r" % (undo_state(port),))
    after = uv_at(port, tracker, 15)
    check(max(abs(a - b) for a, b in zip(after, before)) > 1e-4, "the tracker stayed where it was: %r" % (after,))
    return {"before": before, "after": after}


def stabilised_movie(screen, port, folder, source):
    """The Output page's Save sequence, Start: the stabilised shot's movie comes near its source's size."""
    movie = os.path.join(folder, "stabilised.mp4")
    port.ask("%d PCLICKMENUID1" % IDM_SHOT_IMGPREP)
    wait_until(lambda: port.ask("POPUPWINDOW %d FINDBYID2 TESTNULLWINDOW1" % IDC_PREP_TABBED) == [0],
               "the Image Preprocessor")
    port.ask("POPUPWINDOW %d FINDBYID2 %d SETOPTION2" % (IDC_PREP_TABBED, TAB_OUTPUT))
    wait_until(lambda: port.ask("POPUPWINDOW %d FINDBYID2 TESTNULLWINDOW1" % IDC_GYRO_SAVESEQ) == [0],
               "the Output page")
    click_window(screen, port, "POPUPWINDOW %d FINDBYID2" % IDC_GYRO_SAVESEQ)
    wait_until(lambda: port.ask('POPUPWINDOW "Start" FINDBYNAME2 TESTNULLWINDOW1') == [0], "the Save Sequence dialog")
    click_window(screen, port, 'POPUPWINDOW "..." FINDBYNAME2')
    answer_chooser("Select Save Sequence Output File Name", movie)
    screenshot("seams_save_sequence")
    click_window(screen, port, 'POPUPWINDOW "Start" FINDBYNAME2')
    wait_until(lambda: port.ask('POPUPWINDOW "Start" FINDBYNAME2 TESTNULLWINDOW1') == [1], "the movie to be written",
               seconds=SOLVE_WAIT)
    check(os.path.exists(movie), "no movie was written")
    click_window(screen, port, 'POPUPWINDOW "Cancel" FINDBYNAME2')
    wait_until(lambda: port.ask("POPUPWINDOW %d FINDBYID2 TESTNULLWINDOW1" % IDC_PREP_TABBED) == [1],
               "the preprocessor to close")
    frames = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-of", "csv=p=0",
                             "-show_entries", "stream=nb_read_frames", movie],
                            check=True, capture_output=True, text=True).stdout.strip()
    written, given = os.path.getsize(movie), os.path.getsize(source)
    check(frames == "30", "the movie has %s frames" % frames)
    check(written < 3 * given, "the stabilised movie is %d bytes against its source's %d" % (written, given))
    return {"bytes": written, "source bytes": given}


def tripod_session(screen, port, folder):
    figures = {}
    wait_until(lambda: port.ask('POPUPWINDOW "Stereo off" FINDBYNAME2 TESTNULLWINDOW1') == [0], "the shot settings")
    click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
    wait_until(lambda: ask_number(port, '"length" 0 "SHOT" GETTSLATTRvar') > 0, "the shot to open")
    # Setting up, not what is tested: no question about auto-saving comes in the middle of the solves.
    set_preference(port, "autosaveEnable", 0)
    port.ask("%s SETROOM1" % quote("Summary"))
    wait_until(lambda: port.ask('MAINWINDOW "On tripod" FINDBYNAME2 TESTNULLWINDOW1') == [0], "the Summary panel")
    click_window(screen, port, 'MAINWINDOW "On tripod" FINDBYNAME2')
    try:
        wait_until(lambda: mode(port) == "Tripod", "tripod mode")
    except TimeoutError:
        screenshot("seams_tripod_missed")
        raise AssertionError("the mode is %r after a click on On tripod" % (port.ask('"mode" 0 "OBJ" GETTSLATTRvar'),))
    figures["first auto"] = accept_auto(screen, port)
    wait_until(lambda: mode(port) == "Refine Tripod", "refine tripod mode after AUTO")
    figures["second auto"] = auto_again_asks_nothing(screen, port)
    # AUTO leaves the Solver room up; Coords is on the Summary panel.
    click_tab(screen, port, "Summary")
    coords_refused(screen, port)
    auto_save_question_takes_no_click(screen, port)
    save_from_the_frame_field(screen, port, os.path.join(folder, "tripod.mvi"))
    figures["carry"] = stabilise_and_carry(screen, port)
    figures["movie"] = stabilised_movie(screen, port, folder, os.path.join(folder, "pan.mp4"))
    check(port.ask("SAVEFILENOW") == [1], "the save failed")
    port.socket.sendall(b"QUIT\n")
    return figures


def accept_auto(screen, port):
    """AUTO, its placement question answered; the solver's dialog closed with OK should it stay."""
    click_window(screen, port, 'MAINWINDOW "AUTO" FINDBYNAME2')
    deadline = time.monotonic() + SOLVE_WAIT
    while not (port.ask('"isSolved" 0 "OBJ" GETTSLATTRvar')[-1:] == [1.0] and
               port.ask("POPUPWINDOW TESTNULLWINDOW1") == [1]):
        check(time.monotonic() < deadline, "the solve did not end")
        question = box_titled("Full-automatic", ())
        if question:
            # Yes, its default, as the new user answers it.
            screen.key("Return", to=question)
            wait_until(lambda: question not in windows_named("Full-automatic"), "the question to close")
        if port.ask('POPUPWINDOW "OK" FINDBYNAME2 ISWINDOWENABLED1') == [1]:
            click_window(screen, port, 'POPUPWINDOW "OK" FINDBYNAME2')
        time.sleep(0.5)
    return round(solved_error(port), 3)


def board_session(screen, port, saved):
    """The board looking down: AUTO places it; Coords on three trackers tracked on the frame shown keeps it level."""
    error, trackers = accept_settings_and_auto(screen, port)
    ground, figures = ground_lie(port, "seams_auto")
    click_tab(screen, port, "Summary")
    origin, axis, plane = three_point_coordinates(screen, port, ground)
    for tracker in (origin, axis, plane):
        check(any(numbers(attribute(port, tracker, "valid", 0))), "tracker %d was picked off frame 0" % tracker)
    check(numbers(attribute(port, origin, "axisLock"))[0] == 15, "the origin's lock is not on the clicked tracker")
    ground, figures = ground_lie(port, "seams_coords")
    port.ask("%s SETMVIFILENAME1" % quote(saved))
    check(port.ask("SAVEFILENOW") == [1], "the save failed")
    port.socket.sendall(b"QUIT\n")
    return {"auto": round(error, 3), "trackers": trackers, "coords": figures}


def main():
    program, prepare, render = sys.argv[1:4]
    figures = {}
    with tempfile.TemporaryDirectory(prefix="moravelle-seams-") as folder:
        work = lambda name: os.path.join(folder, name)
        pan, board = work("pan.mp4"), work("board.mp4")
        subprocess.run([render, pan, *PAN], check=True, capture_output=True)
        subprocess.run([render, board, *LOOK_DOWN], check=True, capture_output=True)
        for name, shot, session in (("tripod", pan, lambda r: tripod_session(r.screen, r.port, folder)),
                                    ("board", board, lambda r: board_session(r.screen, r.port, work("board.mvi")))):
            # A new user each time, whose folder no answer of the other run is kept in.
            user = work("user-" + name)
            subprocess.run([prepare, user], check=True, capture_output=True)
            run = Program(program, dict(os.environ, MORAVELLE_USER_FOLDER=user), [shot])
            try:
                figures[name] = session(run)
                status = run.process.wait(timeout=WAIT)
                check(status == 0, "the program ended with status %d" % status)
            finally:
                run.stop()
    print("new user seams session passed: %r" % figures)


if __name__ == "__main__":
    main()

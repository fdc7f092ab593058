#!/usr/bin/env python3
"""The sentences a user says to Lumessa, answered on a solved rendered shot in the real program.

usage: assistant_transcript_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT ASSISTANT

A rendered shot is opened and solved with AUTO through the command port. Each sentence typed to the assistant is
answered, and the answer is held against what the program itself holds, read through the port: counts and averages of
the trackers' errors in hpix, the solve error, the frame, the selection, the room, a solve that succeeds and one that
fails, and an export. Then a question over every tracker of a 1,000-tracker scene is timed while a second client keeps
asking the main window for its name, which the main thread answers between the assistant's exchanges. The transcript
is printed. Every wait is bounded.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_session import AssistedProgram, number_of, quiet_preferences  # noqa: E402
from command_port_client import Port, check, quote  # noqa: E402

WAIT = 60
SOLVE_WAIT = 300
MANY_TRACKERS = 1000
# A question over every tracker of the large scene answers within this, and the main thread never waits longer. A
# question that asked for each tracker in an exchange of its own took over a minute, with the main window waiting
# throughout; a few exchanges take a fraction of a second, and up to 1.3 s each (question and main window alike) with
# the program sharing two busy cores with two more sessions, so these limits leave room for a machine five times
# slower than that.
QUESTION_LIMIT = 15.0
MAIN_THREAD_LIMIT = 10.0
# Window > Assistant > Lumessa; the assistants it starts end within this once the program has closed, well inside the
# link's reply limit of 20 s.
LAUNCH_ASSISTANT = 40526
ASSISTANT_BUTTON = 2174
ASSISTANT_END_LIMIT = 10.0
# The end of its input ends the assistant within this, whatever sentence runs: well before the sentence below ends.
INPUT_END_LIMIT = 15.0
LONG_SENTENCE = "wait 60 seconds"
# Quitting ends the assistant at once: seconds on a busy machine.
QUIT_LIMIT = 15.0


def assistants(parent=None):
    """The ids of the assistant processes running now, or only of those that `parent` started."""
    found = subprocess.run(["pgrep", "-x", "lumessa"] + (["-P", str(parent)] if parent else []), capture_output=True,
                           text=True).stdout.split()
    return {int(pid) for pid in found}


def close(a, b):
    """Numbers are said to six significant digits."""
    return abs(a - b) <= 1e-5 * max(abs(a), abs(b), 1e-12)


class Session:
    def __init__(self, port, lumessa):
        self.port, self.lumessa, self.transcript = port, lumessa, []

    def ask(self, sentence, limit=WAIT):
        started = time.monotonic()
        answer = self.lumessa.ask(sentence, limit=limit)
        took = time.monotonic() - started
        self.transcript.append((sentence, answer, took))
        print("%-55s -> %s  (%.2f s)" % (sentence, answer[:160], took), flush=True)
        return answer

    def errors(self):
        """Every tracker's error in pixels, read in one exchange."""
        (count,) = self.port.ask("LOCK TRACKER COUNT1 UNLOCK")
        if count == 0:
            return []
        reply = self.port.ask(" ".join('"errorHpix" %d "TRK" GETTSLATTRvar' % i for i in range(count)))
        check(reply[0::2] == [("str", "DBL")] * count, "the port read %r" % reply[:6])
        return reply[1::2]


def set_preference(port, name, value):
    (row,) = port.ask("%s FINDUIPREFVAR1" % quote(name))
    (number,) = port.ask("%d UIPREFID1" % row)
    port.ask("%d %d SETP2" % (number, value))


SOLVER_DIALOG = "POPUPWINDOW 1182 FINDBYID2 PARENTWINDOW1"


def close_solver_dialog(port, after):
    """The solver's dialog is still up, its solve over: the user closes it with its OK."""
    port.expect(SOLVER_DIALOG + " TESTNULLWINDOW1", [0], "the solver's dialog to stay up after " + after)
    port.expect(SOLVER_DIALOG + ' "OK" FINDBYNAME2 ISWINDOWENABLED1', [1], "the solver's OK after " + after)
    port.ask(SOLVER_DIALOG + ' "OK" FINDBYNAME2 PCLICKBUTTON1')
    port.wait_for("POPUPWINDOW TESTNULLWINDOW1", lambda r: r == [1], "the solver's dialog to close after " + after)


def wait_solved(port):
    deadline = time.monotonic() + SOLVE_WAIT
    while True:
        reply = port.ask("POPUPWINDOW TESTNULLWINDOW1 LOCK OBJECT 0 OBJ_PATHHIST COUNT3 UNLOCK")
        if len(reply) == 2 and reply[0] == 1 and reply[1] > 0:
            return
        check(time.monotonic() < deadline, "the solve did not end")
        time.sleep(0.2)


def solved_shot_sentences(s, folder):
    port = s.port
    check(s.ask("is moravelle open") == "yes", "the assistant doesn't see the program")
    for sentence in ("help", "what can I say"):
        said = s.ask(sentence)
        check("how many trackers are there" in said and "go to frame" in said, "%r answered %r" % (sentence, said))

    errors = s.errors()
    check(len(errors) > 20, "only %d trackers after the solve" % len(errors))
    check(number_of(s.ask("how many trackers are there")) == len(errors), "the tracker count is wrong")
    # The median as typed: the count is made against the number the sentence holds.
    median = float("%.9f" % sorted(errors)[len(errors) // 2])
    for text, passes in (("over 0.2 pixels", lambda e: e > 0.2), ("over %.9f pixels" % median, lambda e: e > median),
                         ("under 0.1 pixels", lambda e: e < 0.1)):
        expected = sum(1 for e in errors if passes(e))
        said = s.ask("how many trackers have error %s" % text)
        check(number_of(said) == expected, "error %s: said %r, the port has %d" % (text, said, expected))
    for word, value in (("average", statistics.fmean(errors)), ("maximum", max(errors))):
        said = s.ask("what is the %s error of all trackers" % word)
        check(close(number_of(said), value) and said.endswith(" hpix"),
              "the %s error is %r, the port %r hpix" % (word, said, value))

    name = port.ask('"nm" 0 "OBJ" GETTSLATTRvar')[1][1]
    solve_error = port.ask('"rmserr" 0 "OBJ" GETTSLATTRvar')[1]
    said = s.ask("what is the solve error")
    check(said.startswith(name + ": ") and said.endswith(" hpix"), "the solve error reads %r" % said)
    check(close(float(said.split()[1]), solve_error), "the solve error is %r, the port %r" % (said, solve_error))
    said = s.ask("what is the value of camera 1 's solve error")
    check(close(number_of(said), solve_error), "camera 1's solve error is %r" % said)

    check(s.ask("go to frame 10") == "ok." and port.ask("FRAME") == [10], "not at frame 10: %r" % port.ask("FRAME"))
    check(s.ask("what is the current frame") == "frame 10", "the current frame is not 10")
    (last,) = port.ask('"length" 0 "SHOT" GETTSLATTRvar')[1:]
    said = s.ask("go to frame 500")
    check(said == "Moravelle stayed at frame %d" % (int(last) - 1) and port.ask("FRAME") == [int(last) - 1],
          "past the end: %r at %r" % (said, port.ask("FRAME")))

    over = sum(1 for e in errors if e > 0.3)
    said = s.ask("select the trackers with error over 0.3 pixels")
    check(said == "%d trackers selected" % over and port.ask("NUMSELTRK") == [over],
          "selected: %r, the port %r, expected %d" % (said, port.ask("NUMSELTRK"), over))
    chosen = [port.ask("%d NTHSELTRK1" % i)[0] for i in range(over)]
    check(all(errors[i] > 0.3 for i in chosen), "a tracker under 0.3 pixels was selected")
    # A command that the program doesn't answer is sent, and "ok." said, before the program has carried it out: its
    # effect is looked for until it shows.
    check(s.ask("clear the selection") == "ok.", "clearing the selection answered otherwise")
    port.expect("NUMSELTRK", [0], "the selection to clear")

    check(s.ask("switch to the summary room") == "ok.", "no room switch")
    port.expect("ROOM", [("str", "Summary")], "the room switch")
    check(s.ask("what is the current room") == "`Summary`", "the room isn't named")
    # A name the program has none of is sent as it is; the program stays where it was.
    check(s.ask("switch to room `Nowhere`") == "ok.", "an unknown room answered otherwise")
    check(port.ask("ROOM") == [("str", "Summary")], "an unknown room left the room %r" % port.ask("ROOM"))
    check(s.ask("use the camera layout") == "ok.", "no camera layout")
    port.expect("VIEW", [("str", "Camera")], "the camera layout")
    check(s.ask("use layout `Nowhere`") == "ok.", "an unknown layout answered otherwise")
    check(port.ask("VIEW") == [("str", "Camera")], "an unknown layout left the view %r" % port.ask("VIEW"))
    check(s.ask("show the lens panel") == "ok.", "the lens panel isn't shown")
    port.expect("CURPANEL", [3], "the lens panel")
    check(s.ask("play") == "ok.", "not playing")
    port.expect("ISPLAYING", [1], "the playback")
    check(s.ask("stop playing") == "ok.", "playing didn't stop")
    deadline = time.monotonic() + WAIT
    while port.ask("ISPLAYING") != [0]:
        check(time.monotonic() < deadline, "the playback did not stop")
        time.sleep(0.05)

    # A solve is waited for and answered in the solver's words. Its dialog is the program's: with "Close popup after
    # solving" off it stays up once the solve is over, until the user closes it; with the setting on it closes.
    set_preference(port, "autoCloseSolver", 0)
    said = s.ask("solve", limit=SOLVE_WAIT)
    check(said.endswith("Solved the scene.") and "hpix" in said, "the solve answered %r" % said)
    close_solver_dialog(port, "a good solve with the setting off")
    set_preference(port, "autoCloseSolver", 1)
    said = s.ask("solve", limit=SOLVE_WAIT)
    check(said.endswith("Solved the scene.") and "hpix" in said, "the solve answered %r" % said)
    port.expect("POPUPWINDOW TESTNULLWINDOW1", [1], "the solver's dialog to close")
    check(port.ask('"isSolved" 0 "OBJ" GETTSLATTRvar')[1] == 1.0, "the camera is not solved")
    said = s.ask("what did the solver say")
    check(said.endswith("Solved the scene."), "the solver's lines are %r" % said)

    port.ask("%s SETMVIFILENAME1" % quote(os.path.join(folder, "courtyard.mvp")))
    (scene_file,) = port.ask("MVIFILENAME")
    script = os.path.splitext(scene_file[1])[0] + ".py"
    said = s.ask("export to Blender")
    check(said == "exported to " + script, "the export answered %r" % said)
    with open(script) as exported:
        check("import bpy" in exported.read(), "the export is not a Blender script")
    said = s.ask("save the scene")
    check(said == "saved to " + scene_file[1] and os.path.getsize(scene_file[1]) > 0 and port.ask("HASCHANGED") == [0],
          "saving answered %r, changed %r" % (said, port.ask("HASCHANGED")))


def failed_solve_sentences(s, frame):
    port = s.port
    # The solved scene's changes are dropped, so that opening a shot asks nothing.
    port.ask("CLEARCHANGED")
    check(s.ask("open the shot `%s`" % frame) == "ok.", "the shot didn't open")
    check(number_of(s.ask("how many trackers are there")) == 0 == port.ask("LOCK TRACKER COUNT1 UNLOCK")[0],
          "a fresh shot has trackers")
    # A failed solve is not answered "ok.": the answer is the solver's complaint and its verdict.
    said = s.ask("solve", limit=SOLVE_WAIT)
    check("Scene not solved." in said and "No usable trackers" in said, "a failed solve answered %r" % said)
    close_solver_dialog(port, "a failed solve")
    said = s.ask("what is the solve error")
    check(said.endswith("is not solved."), "an unsolved camera's error reads %r" % said)


def timed_question(s):
    """A question over every tracker of a large scene, while the main thread keeps answering another client."""
    port = s.port
    port.ask(" ".join(["0 NEWTRACKER1"] * MANY_TRACKERS))
    (count,) = port.ask("LOCK TRACKER COUNT1 UNLOCK")
    check(count == MANY_TRACKERS, "made %d trackers" % count)
    watcher = Port(port.number, port.pin)
    stop, waits = threading.Event(), []

    def watch():
        while not stop.is_set():
            started = time.monotonic()
            watcher.ask("MAINWINDOW WINDOWNAME1")
            waits.append(time.monotonic() - started)
            time.sleep(0.01)

    thread = threading.Thread(target=watch, daemon=True)
    thread.start()
    timings = []
    # The questions are asked again until the main window has answered a few times meanwhile: how often it gets to
    # answer during one round depends on how the machine shares its time.
    for _ in range(5):
        for sentence in ("how many trackers have error over 0.2 pixels", "what is the average error of all trackers",
                         "how many trackers are there"):
            started = time.monotonic()
            said = s.ask(sentence)
            timings.append(time.monotonic() - started)
            expected = MANY_TRACKERS if sentence.endswith("there") else 0
            check(number_of(said) == expected, "%r answered %r" % (sentence, said))
        if len(waits) > 3:
            break
    stop.set()
    thread.join(WAIT)
    print("1000 trackers: answers in %s s; the main window answered %d times meanwhile, the slowest in %.3f s"
          % (", ".join("%.3f" % t for t in timings), len(waits), max(waits)), flush=True)
    check(max(timings) < QUESTION_LIMIT, "a question over 1000 trackers took %.2f s" % max(timings))
    check(len(waits) > 3, "the main window answered only %d times during the questions" % len(waits))
    check(max(waits) < MAIN_THREAD_LIMIT, "the main window waited %.2f s" % max(waits))


def main():
    program, prepare, render, assistant_program = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="moravelle-transcript-") as folder:
        with AssistedProgram(program, prepare, render, folder) as moravelle:
            port = moravelle.port()
            port.number, port.pin = moravelle.port_number, moravelle.pin
            quiet_preferences(port)
            check(port.ask("%s 1 NEWSHOT2" % quote(moravelle.frame))[-1:] == [1], "the shot didn't open")
            port.ask('MAINWINDOW "AUTO" FINDBYNAME2 CLICKBUTTON1')
            wait_solved(port)

            lumessa = moravelle.start_assistant(assistant_program)
            session = Session(port, lumessa)
            solved_shot_sentences(session, folder)
            failed_solve_sentences(session, moravelle.frame)
            timed_question(session)
            check(len(session.transcript) >= 20, "only %d sentences" % len(session.transcript))
            # The start-up ran the house rules without a line for each rule they made.
            check(not any(line.startswith("rule") for line in lumessa.transcript), "a noisy start:\n" +
                  "\n".join(lumessa.transcript[:20]))
            took = lumessa.quit()
            check(took < QUIT_LIMIT and lumessa.process.returncode == 0, "quitting took %.2f s" % took)

            # The end of the input ends the assistant within seconds, though a sentence still runs.
            lumessa = moravelle.start_assistant(assistant_program, "the second connection")
            check(lumessa.ask("is moravelle open") == "yes", "the second assistant doesn't see the program")
            lumessa.type(LONG_SENTENCE)
            # The assistant echoes a line as it starts to run it.
            lumessa.wait_for(lambda line: line.startswith("You [") and line.endswith("]: " + LONG_SENTENCE),
                             "the long sentence to start")
            ended = time.monotonic()
            lumessa.process.stdin.close()
            lumessa.process.wait(timeout=WAIT)
            print("the input ended during a sentence; the assistant ended %.2f s later" % (time.monotonic() - ended))
            check(time.monotonic() - ended < INPUT_END_LIMIT, "the assistant outlived its input by %.2f s" %
                  (time.monotonic() - ended))
            print("\n%d sentences:" % len(session.transcript))
            for sentence, answer, took in session.transcript:
                print("  %s -> %s" % (sentence, answer))
            # The program starts an assistant from its menu beside its main window, and closing the program ends it.
            port.ask("INITMENU %d PCLICKMENUID1" % LAUNCH_ASSISTANT)
            deadline = time.monotonic() + WAIT
            while not assistants(moravelle.process.pid):
                check(time.monotonic() < deadline, "no assistant started from the menu")
                time.sleep(0.1)
            started = assistants(moravelle.process.pid)
            # It has connected once the toolbar's assistant button shows it.
            while port.ask("MAINWINDOW %d FINDBYID2 ISCHECKED1" % ASSISTANT_BUTTON) != [1]:
                check(time.monotonic() < deadline, "the assistant started from the menu didn't connect")
                time.sleep(0.1)
            port.socket.sendall(b"CLEARCHANGED QUIT\n")
            moravelle.process.wait(timeout=WAIT)
            closed = time.monotonic()
            while started & assistants():
                check(time.monotonic() - closed < ASSISTANT_END_LIMIT, "an assistant outlived the program")
                time.sleep(0.05)
            print("the assistant started from the menu ended %.2f s after the program" % (time.monotonic() - closed))
    print("assistant transcript session passed")


if __name__ == "__main__":
    main()

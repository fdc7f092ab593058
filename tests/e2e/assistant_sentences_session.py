#!/usr/bin/env python3
"""Every sentence of the table typed into Lumessa's chat window on a solved shot, each reply judged against the program.

usage: assistant_sentences_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT ASSISTANT

A rendered shot is opened and solved with AUTO through the command port. Each sentence of assistant_sentences.tsv is
typed into the chat window and sent with its button; its reply, read from the assistant's output, is held against
what the command port reads of the program (or the effect the sentence asked for). The misses and each reply's time are
printed; at least 95 % must be right, and the questions must each answer within a second. The chat window is then
checked: a long answer wraps, a sentence typed after one that wasn't understood replaces it, and the screenshots are
kept. Every wait is bounded.
"""

import math
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_session import AssistedProgram, ChatWindow, quiet_preferences  # noqa: E402
from assistant_transcript_session import wait_solved  # noqa: E402
from camera_view_session import screenshot  # noqa: E402
from command_port_client import check, quote  # noqa: E402

WAIT = 60
SOLVE_WAIT = 300
TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "assistant_sentences.tsv")
RIGHT_SHARE = 0.95
# A question answers within this; the solve, an export and a save take what they take.
REPLY_LIMIT = 1.0
AXES = ["Z Up (MAX)", "Y Up (Maya)", "Y Up Left (LW)"]
NUMBER = re.compile(r"-?\d+(?:\.\d+)?(?:e[-+]?\d+)?")


def numbers(text):
    return [float(n) for n in NUMBER.findall(text)]


def close(a, b):
    """Numbers are said to six significant digits."""
    return abs(a - b) <= 2e-5 * max(abs(a), abs(b), 1e-9)


def near(a, b, digits=3):
    """A figure said to `digits` significant digits."""
    return abs(a - b) <= 0.51 * 10 ** -(digits - 1) * max(abs(a), abs(b), 1e-9)


class Scene:
    """What the program holds, read through the command port."""

    def __init__(self, port):
        self.port = port

    def value(self, attribute, index, kind, frame=None):
        line = '"%s" %d "%s" GETTSLATTRvar' % (attribute, index, kind)
        if frame is not None:
            line = "%d SETTSLFRAME1 %s -1 SETTSLFRAME1" % (frame, line)
        reply = self.port.ask(line)
        return reply[1] if len(reply) == 2 and not isinstance(reply[1], tuple) else reply[1][1]

    def trackers(self):
        (count,) = self.port.ask("LOCK TRACKER COUNT1 UNLOCK")
        return count

    def tracker_values(self, attribute, frame=None):
        count = self.trackers()
        if count == 0:
            return []
        line = " ".join('"%s" %d "TRK" GETTSLATTRvar' % (attribute, i) for i in range(count))
        if frame is not None:
            line = "%d SETTSLFRAME1 %s -1 SETTSLFRAME1" % (frame, line)
        reply = self.port.ask(line)
        return [value[1] if isinstance(value, tuple) else value for value in reply[1::2]]

    def errors(self):
        return self.tracker_values("errorHpix")

    def on_frame(self, frame):
        return sum(1 for valid in self.tracker_values("valid", frame) if valid)

    def frame(self):
        return self.port.ask("FRAME")[0]

    def length(self):
        return int(self.value("length", 0, "SHOT"))

    def camera(self, attribute):
        frame = self.frame()
        return self.value(attribute, 0, "OBJ", frame)


def judge(scene, judge_line, answer, state):
    """Whether the answer is true to the scene; the reason when it isn't."""
    name, _, argument = judge_line.partition(" ")
    said = numbers(answer)
    first = said[0] if said else None
    port = scene.port
    if name == "length":
        return first == scene.length(), "%d frames" % scene.length()
    if name == "rate":
        rate = scene.value("rate", 0, "SHOT")
        return first is not None and close(first, rate) and "per second" in answer, "%g fps" % rate
    if name == "size":
        size = [scene.value("width", 0, "SHOT"), scene.value("height", 0, "SHOT")]
        return said[:2] == size and "pixels" in answer, "%g x %g" % tuple(size)
    if name == "goto":
        wanted = scene.length() - 1 if argument == "last" else int(argument)
        return scene.frame() == wanted and (first == wanted or answer == "ok."), "frame %d" % wanted
    if name == "current":
        return answer == "frame %d" % scene.frame(), "frame %d" % scene.frame()
    if name == "trackers":
        return first == scene.trackers(), "%d trackers" % scene.trackers()
    if name == "onframe":
        frame = scene.frame() if argument == "current" else int(argument)
        on = scene.on_frame(frame)
        return first == on and "frame %d" % frame in answer, "%d on frame %d" % (on, frame)
    if name in ("solved", "unsolved"):
        solved = sum(1 for s in scene.tracker_values("isSolved") if s)
        want = solved if name == "solved" else scene.trackers() - solved
        return first == want and ("not solved" in answer) == (name == "unsolved"), "%d %s" % (want, name)
    if name == "selected":
        (selected,) = port.ask("NUMSELTRK")
        return first == selected, "%d selected" % selected
    if name == "selected_none":
        # Clearing the selection is sent and answered before the program has carried it out.
        deadline = time.monotonic() + 10
        while port.ask("NUMSELTRK") != [0] and time.monotonic() < deadline:
            time.sleep(0.05)
        return port.ask("NUMSELTRK") == [0] and answer == "ok.", "none selected"
    if name in ("select_error", "count_error", "count_under"):
        threshold = float(argument)
        errors = scene.errors()
        want = sum(1 for e in errors if (e < threshold if name == "count_under" else e > threshold))
        if name != "select_error":
            return first == want, "%d trackers" % want
        (selected,) = port.ask("NUMSELTRK")
        return first == want == selected and answer.endswith("selected"), "%d selected of %d" % (selected, want)
    if name == "select_frame":
        want = scene.on_frame(int(argument))
        (selected,) = port.ask("NUMSELTRK")
        return first == want == selected, "%d selected of %d" % (selected, want)
    if name == "worst":
        errors = scene.errors()
        worst = max(range(len(errors)), key=lambda i: errors[i])
        tracker = scene.value("nm", worst, "TRK")
        return (answer.startswith(tracker + ":") and close(said[-1], errors[worst]) and answer.endswith(" hpix"),
                "%s %g hpix" % (tracker, errors[worst]))
    if name == "tracker_error":
        # "tracker 3" is the tracker named Tracker3; an answer that names the tracker names it before a colon.
        names = scene.tracker_values("nm")
        tracker = answer.split(":")[0] if ":" in answer else "Tracker" + argument
        if tracker not in names:
            return False, "no tracker named %r" % tracker
        error = scene.errors()[names.index(tracker)]
        return bool(said) and close(said[-1], error) and answer.endswith(" hpix"), "%s %g hpix" % (tracker, error)
    if name == "select_worst":
        errors = scene.errors()
        worst = max(range(len(errors)), key=lambda i: errors[i])
        reply = port.ask("NUMSELTRK 0 NTHSELTRK1")
        return reply == [1, worst] and answer.startswith(scene.value("nm", worst, "TRK") + " selected"), "worst selected"
    if name == "aspect":
        aspect = scene.value("aspect", 0, "SHOT")
        return bool(said) and close(said[-1], aspect), "aspect %g" % aspect
    if name == "average_error":
        errors = scene.errors()
        mean = sum(errors) / len(errors)
        return first is not None and close(first, mean) and answer.endswith(" hpix"), "%g hpix" % mean
    if name == "solve_error":
        error = scene.value("rmserr", 0, "OBJ")
        return bool(said) and close(said[-1], error) and answer.endswith(" hpix"), "%g hpix" % error
    if name == "unsolved_frames":
        length = scene.length()
        unsolved = [f for f in range(length) if not scene.value("solvetransIsValid", 0, "OBJ", f)]
        if not unsolved:
            return "solved all %d frames" % length in answer, "all %d solved" % length
        return first == len(unsolved), "%d unsolved" % len(unsolved)
    if name in ("focal", "fov", "vfov", "distortion"):
        attribute = {"focal": "fl", "fov": "fov", "vfov": "vfov", "distortion": "distortion"}[name]
        value = scene.camera(attribute)
        unit = {"focal": "mm", "fov": "degrees", "vfov": "degrees vertical", "distortion": ""}[name]
        return bool(said) and close(said[-1], value) and answer.endswith(unit), "%g %s" % (value, unit)
    if name == "axes":
        (mode,) = port.ask("AXISMODE")
        return answer == AXES[mode], AXES[mode]
    if name == "meshes":
        (count,) = port.ask("LOCK MESH COUNT1 UNLOCK")
        return first == count, "%d meshes" % count
    if name in ("playing", "stopped"):
        want = 1 if name == "playing" else 0
        deadline = time.monotonic() + 10
        while port.ask("ISPLAYING") != [want] and time.monotonic() < deadline:
            time.sleep(0.05)
        return port.ask("ISPLAYING") == [want] and answer == "ok.", "playing %d" % want
    if name in ("delete_error", "delete_frame"):
        before = state["trackers"]
        if name == "delete_error":
            gone = sum(1 for e in state["errors"] if e > float(argument))
        else:
            gone = state["on_frame"][int(argument)]
        left = scene.trackers()
        return said[:2] == [gone, left] and left == before - gone and gone > 0, "%d deleted, %d left" % (gone, left)
    if name == "undo_delete":
        return scene.trackers() == state["trackers"] and answer.startswith("undid "), "%d trackers" % state["trackers"]
    if name == "redo_delete":
        return scene.trackers() < state["trackers"] and answer.startswith("redid "), "fewer trackers"
    if name.startswith("export_"):
        file = state["scene_file"][:-len(".mvi")] + "." + argument
        exists = os.path.exists(file)
        stamp = os.path.getmtime(file) if exists else None
        if name == "export_new":
            state["export_stamp"] = stamp
            return answer == "exported to " + file and exists, "exported to " + file
        if name == "export_ask":
            return ("already exists" in answer and "replace" in answer and stamp == state["export_stamp"],
                    "a question, %s untouched" % file)
        if name == "export_kept":
            return stamp == state["export_stamp"] and answer.startswith("kept "), "%s kept" % file
        if name == "export_replaced":
            return answer == "exported to " + file and exists and stamp != state["export_stamp"], "%s new" % file
    if name == "saved":
        return (answer == "saved to " + state["scene_file"] and port.ask("HASCHANGED") == [0],
                "saved to " + state["scene_file"])
    if name == "solve":
        # The solve is waited for and answered in the solver's words; after a good solve the program closes its
        # dialog, as "Close popup after solving" says.
        port.expect("POPUPWINDOW TESTNULLWINDOW1", [1], "the solver's dialog to close")
        return answer.endswith("Solved the scene.") and scene.value("isSolved", 0, "OBJ") == 1, "Solved the scene."
    if name == "howto":
        # The steps name the program's own buttons and menus.
        words = {"planar": "Planar tab", "ground": "Coords", "blender": "Blender (Python)"}[argument]
        return words in answer, words
    if name in ("judged", "why_error"):
        # The solve's error and the trackers with the largest errors, all in hpix.
        error = scene.value("rmserr", 0, "OBJ")
        errors = scene.errors()
        worst = max(range(len(errors)), key=lambda i: errors[i])
        tracker = scene.value("nm", worst, "TRK")
        found = re.search(r": (\d+(?:\.\d+)?) hpix", answer)
        right = (found is not None and near(float(found.group(1)), error) and
                 "%s %.3g hpix" % (tracker, errors[worst]) in answer and " pixels" not in answer)
        return right, "%.3g hpix, %s %.3g hpix" % (error, tracker, errors[worst])
    if name == "worst_many":
        errors = scene.errors()
        order = sorted(range(len(errors)), key=lambda i: -errors[i])[:5]
        listed = ", ".join("%s %.3g hpix" % (scene.value("nm", i, "TRK"), errors[i]) for i in order)
        return answer == "The worst trackers: " + listed, listed
    if name == "jump":
        # The selected tracker, or the worst when none is.
        (selected,) = port.ask("NUMSELTRK")
        errors = scene.errors()
        index = port.ask("0 NTHSELTRK1")[0] if selected else max(range(len(errors)), key=lambda i: errors[i])
        tracker = scene.value("nm", index, "TRK")
        return answer.startswith("%s: %.3g hpix" % (tracker, errors[index])), "%s %.3g hpix" % (tracker, errors[index])
    if name == "hpix":
        width = scene.value("width", 0, "SHOT")
        return "horizontal pixels" in answer and "%g pixels wide" % width in answer, "hpix, %g wide" % width
    if name == "focal_pixels":
        width, fov = scene.value("width", 0, "SHOT"), scene.camera("fov")
        pixels = width / 2 / math.tan(math.radians(fov) / 2)
        found = re.search(r": (\d+(?:\.\d+)?) pixels", answer)
        return found is not None and close(float(found.group(1)), pixels), "%g pixels" % pixels
    if name == "height":
        height = abs(scene.camera("Z"))
        found = re.search(r" is (\d+(?:\.\d+)?(?:e[-+]?\d+)?) units (above|below) the ground plane", answer)
        return found is not None and near(float(found.group(1)), height, 4), "%.4g units" % height
    if name == "not_understood":
        return answer.startswith("Sorry, I don't understand. "), "Sorry, I don't understand."
    raise AssertionError("unknown judge %r" % judge_line)


def read_table():
    rows = []
    for line in open(TABLE, encoding="utf-8"):
        line = line.rstrip("\n")
        if line and not line.startswith("#"):
            sentence, judge_line = line.split("\t")
            rows.append((sentence, judge_line))
    return rows


def run_table(scene, lumessa, chat, state):
    rows = read_table()
    check(len(rows) >= 80, "only %d sentences in the table" % len(rows))
    right, misses, times = 0, [], []
    for number, (sentence, judge_line) in enumerate(rows):
        # What the edits are measured against: the scene before them.
        if judge_line.startswith("delete_"):
            state["trackers"] = scene.trackers()
            state["errors"] = scene.errors()
            if judge_line.startswith("delete_frame"):
                frame = int(judge_line.split()[1])
                state["on_frame"] = {frame: scene.on_frame(frame)}
        chat.type(sentence, send=None)
        started = time.monotonic()
        chat.send()
        limit = SOLVE_WAIT if judge_line == "solve" else WAIT
        answer = lumessa.answer("the answer to %r" % sentence, limit)
        took = time.monotonic() - started
        ok, truth = judge(scene, judge_line, answer, state)
        timed = judge_line.split()[0] not in ("solve", "export_new", "export_replaced", "saved")
        if timed:
            times.append(took)
        if ok and (took <= REPLY_LIMIT or not timed):
            right += 1
        else:
            misses.append((sentence, answer, truth, took))
        print("%3d %-55s -> %s  (%.2f s)%s" % (number + 1, sentence, answer[:110], took, "" if ok else "  MISS: " + truth),
              flush=True)
    print("\n%d of %d right (%.1f %%); replies %.2f s at most, %.2f s on average" %
          (right, len(rows), 100.0 * right / len(rows), max(times), sum(times) / len(times)))
    for sentence, answer, truth, took in misses:
        print("missed: %r -> %r (%.2f s); the program: %s" % (sentence, answer, took, truth))
    check(right >= math.ceil(RIGHT_SHARE * len(rows)), "only %d of %d sentences right" % (right, len(rows)))


def window_checks(lumessa, chat):
    """A long answer wraps in the transcript; a sentence typed after one that wasn't understood replaces it."""
    chat.type("zorble the frimp", send=None)
    chat.send()
    said = lumessa.answer("the answer to a sentence that isn't understood")
    check(said.startswith("Sorry, I don't understand."), "answered %r" % said)
    time.sleep(0.5)
    screenshot("assistant_chat_wrapped")
    # A click into the input line and typing: what is typed stands alone.
    chat.type("what is the frame rate")
    said = lumessa.answer("the sentence typed after one that wasn't understood")
    check(said.endswith("frames per second"), "the sentence typed after a miss answered %r" % said)
    screenshot("assistant_chat_after_miss")


def main():
    program, prepare, render, assistant_program = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="moravelle-sentences-") as folder:
        with AssistedProgram(program, prepare, render, folder) as moravelle:
            port = moravelle.port()
            quiet_preferences(port)
            check(port.ask("%s 1 NEWSHOT2" % quote(moravelle.frame))[-1:] == [1], "the shot didn't open")
            port.ask('MAINWINDOW "AUTO" FINDBYNAME2 CLICKBUTTON1')
            wait_solved(port)
            scene_file = moravelle.work("courtyard.mvi")
            port.ask("%s SETMVIFILENAME1" % quote(scene_file))

            lumessa = moravelle.start_assistant(assistant_program)
            check(lumessa.ask("is moravelle open") == "yes", "the assistant doesn't see the program")
            chat = ChatWindow()
            run_table(Scene(port), lumessa, chat, {"scene_file": scene_file})
            window_checks(lumessa, chat)
            took = lumessa.quit()
            check(took < 15 and lumessa.process.returncode == 0, "quitting took %.2f s" % took)
    print("assistant sentences session passed")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""An artist's imaging session on a rendered plane: camera raw, the preprocessor, planar tracks on the processor and
on the OpenCL device, Mask ML with the shipped roto refine, the learned features that need models, and the assistant,
saved, reopened and exported.

usage: imaging_session.py PROGRAM PREPARE_USER_FOLDER RENDER_PLANE ASSISTANT

The rendered PNG sequence of a plane whose corners are known on every frame gets a red disc that passes in front of
the plane. The artist first tries a camera raw clip: its frame host starts and says that its decoding kit is not
installed, and the scene is left as it was. The rendered shot is opened. The assistant is asked to store a
preprocessor preset for the camera; a blur is then set in the preprocessor, and the frames the shot gives are blurred
across the plane's edge. Mask ML outlines the disc from the artist's mask files, drawn with a margin, with the refine
block, whose graphs ship: the garbage spline must lie on the masks' circle, centred on the disc, on every frame, and
survive an undo and a redo. Segmenting the object in that spline needs a model that does not ship, and the box that
says so names where models go, as does a denoise. A planar tracker keyed on the first frame is tracked through the
blurred shot on the processor, and a second one on the OpenCL device: with the disc kept out by the spline, the
corners of both must stay on the plane's, and the assistant counts the two. The 2-D tracks are exported, the assistant
saves the project, Track > Head Track ML on it says its model is missing and leaves the scene saved, and the program
is quit. A second run opens the project and finds the preset, the blur, the planar corners and the spline as they
were, and exports the same tracks. Every wait is on a state, with generous limits.
"""

import math
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_session import Assistant  # noqa: E402
from command_port_client import check, quote, run_program  # noqa: E402
from planar_roto_session import (DISC_RADIUS, check_planar_tracks, disc_centre, number,  # noqa: E402
                                 planar_corners, run_script, spline_outline, track_plane, write_mask)

WAIT = 120
WIDTH, HEIGHT = 480, 270
# The Mask ML window's controls, and Track > Mask ML.
IDM_TRACK_SAM = 40791
IDC_MASKML_SEGMENT, IDC_MASKML_FILES, IDC_MASKML_PATTERN = 20681, 20682, 20683
IDC_MASKML_FIRST, IDC_MASKML_LAST, IDC_MASKML_REFINE, IDC_MASKML_NAME = 20684, 20685, 20688, 20689
IDC_MASKML_STATUS, IDC_MASKML_RUN = 20691, 20692
IDCANCEL = 2
IDM_ML_HEAD_POSE = 40816
# The preprocessor's blur, in pixels.
BLUR = 2.0
# The session works on the first frames of the shot.
FRAMES = 6
# A red disc passes in front of the plane; the artist's masks of it leave a margin.
OCCLUDER_COLOUR = (0.9, 0.1, 0.1)
MASK_RADIUS = DISC_RADIUS + 8


def raw_clip_refused(port, work):
    """A camera raw clip goes to its frame host, which answers that the vendor's kit is missing; nothing is opened."""
    shots = int(number(port, "SHOT COUNT1"))
    clip = work("A001_C002.r3d")
    with open(clip, "wb") as file:
        file.write(b"RED2" + bytes(4092))
    reply = port.ask("%s 0.0 NEWSHOT2" % quote(clip))
    check(reply[:2] == [0, "RAISE"] and "frame host" in reply[2][1] and "SDK not installed" in reply[2][1],
          "the raw clip answered %r" % reply)
    check(int(number(port, "SHOT COUNT1")) == shots, "the refused raw clip left a shot behind")


def edge_profile(port, work):
    """Red across the plane's left edge on the first frame, above the disc, as the shot gives it after its
    preprocessing."""
    reply = run_script(port, work("profile.tsl"),
                       "frame = 0\nim = Shot[1].Image()\nfor (x = 110; x < 132; x++)\n"
                       "  Global[sprintf(\"p%d\", x)] = im.Red(x, 80)\nend\n")
    check(reply == [], "the profile script answered %r" % reply)
    return [number(port, '"p%d" "GLOBAL" GETTSLATTRvar' % x) for x in range(110, 132)]


def steepest_step(profile):
    return max(abs(b - a) for a, b in zip(profile, profile[1:]))


def preset_and_blur(port, work, lumessa):
    """The assistant stores a preset of the camera's preprocessing; the artist then blurs the shot, which the frames
    show."""
    check(int(number(port, "PREPSET COUNT1")) == 0, "a fresh shot has presets")
    answer = lumessa.ask("create a prepset for camera 1")
    check(answer.startswith("prepset "), "creating a preset answered %r" % answer)
    check(int(number(port, "PREPSET COUNT1")) == 1, "the assistant's preset is not in the scene")
    check(number(port, '"active" 0 "STOREPREP" GETTSLATTRvar') == 1, "the assistant's preset is not active")
    sharp = edge_profile(port, work)
    reply = run_script(port, work("blur.tsl"), "Shot[1].live.blur = %g\n" % BLUR)
    check(reply == [], "setting the blur answered %r" % reply)
    blurred = edge_profile(port, work)
    print("the plane's edge steps by %.3f sharp, %.3f blurred" % (steepest_step(sharp), steepest_step(blurred)))
    check(steepest_step(sharp) > 0.2, "the plane has no edge to blur: %r" % sharp)
    check(steepest_step(blurred) < 0.7 * steepest_step(sharp), "the blur did not reach the frames: %r" % blurred)
    return blurred


def mask_ml_window(port):
    port.ask("%d CLICKMENUID1" % IDM_TRACK_SAM)
    port.wait_for("ACTIVEWINDOW WINDOWNAME1", lambda r: r == [("str", "Mask ML")], "the Mask ML window")


def control(number_id):
    return "ACTIVEWINDOW %d FINDBYID2" % number_id


def paint_occluder(port, work, shot_folder):
    """The rendered frames get a flat red disc that passes in front of the plane, as a stand-in passes in front of a
    sign. A script of the artist's paints it, pixel by pixel where the pixel's centre lies inside."""
    for frame in range(FRAMES):
        path = quote(os.path.join(shot_folder, "frame.%04d.png" % frame))
        cx, cy = disc_centre(frame)
        script = ("im = Scene.ReadImage(%s)\nfor (y = %d; y <= %d; y++)\n  for (x = %d; x <= %d; x++)\n"
                  "    if ((x + 0.5 - %r)^2 + (y + 0.5 - %r)^2 < %r)\n      im.SetRGB(x, y, %g, %g, %g)\n    end\n"
                  "  end\nend\nGlobal.painted = im.Write(%s)\n"
                  % ((path, int(cy - DISC_RADIUS) - 1, int(cy + DISC_RADIUS) + 1, int(cx - DISC_RADIUS) - 1,
                      int(cx + DISC_RADIUS) + 1, cx, cy, DISC_RADIUS ** 2) + OCCLUDER_COLOUR + (path,)))
        reply = run_script(port, work("paint.tsl"), script)
        check(reply == [] and number(port, '"painted" "GLOBAL" GETTSLATTRvar') == 1,
              "painting frame %d answered %r" % (frame, reply))


def mask_ml_from_files(port, work):
    """Mask ML reads the artist's masks of the disc, a little larger than it, and fits a garbage spline with the
    refine block: its outline must lie on the masks' circle, centred on the disc."""
    masks = work("masks")
    os.makedirs(masks)
    for frame in range(FRAMES):
        write_mask(os.path.join(masks, "disc.%04d.png" % frame), WIDTH, HEIGHT, frame, MASK_RADIUS)
    splines = int(number(port, "SPLINE COUNT1"))
    mask_ml_window(port)
    port.ask(control(IDC_MASKML_FILES) + " CLICKBUTTON1")
    port.ask("%s %s SETREDIT2" % (control(IDC_MASKML_PATTERN), quote(os.path.join(masks, "disc.####.png"))))
    # The spinners number frames as the time bar does.
    (first,) = [int(token[1]) for token in port.ask(control(IDC_MASKML_FIRST) + " WINDOWNAME1")]
    port.ask("%s %.1f SETSPINNER2" % (control(IDC_MASKML_LAST), first + FRAMES - 1))
    check(port.ask(control(IDC_MASKML_LAST) + " WINDOWNAME1") == [("str", str(first + FRAMES - 1))],
          "the last frame is not set")
    port.ask(control(IDC_MASKML_REFINE) + " CLICKBUTTON1")
    check(port.ask(control(IDC_MASKML_REFINE) + " ISCHECKED1") == [1], "Refine the outline is not checked")
    port.ask("%s %s SETREDIT2" % (control(IDC_MASKML_NAME), quote("Disc")))
    status = control(IDC_MASKML_STATUS) + " WINDOWNAME1"
    before = port.ask(status)
    port.ask(control(IDC_MASKML_RUN) + " PCLICKBUTTON1")
    # The run is over once Run is enabled again with a new status line.
    port.wait_for(control(IDC_MASKML_RUN) + " ISWINDOWENABLED1", lambda r: r == [1] and port.ask(status) != before,
                  "the Mask ML run", limit=WAIT)
    status = port.ask(status)
    check(status == [("str", "Made Disc from %d masks." % FRAMES)], "the Mask ML window says %r" % status)
    check(int(number(port, "SPLINE COUNT1")) == splines + 1 and port.ask("TOPUNDONAME") == [("str", "Mask ML")],
          "Mask ML made no spline")
    outline = spline_outline(port, work, FRAMES, WIDTH, HEIGHT)
    worst = off_centre = 0.0
    for frame in range(FRAMES):
        cx, cy = disc_centre(frame)
        points = outline[frame]
        worst = max(worst, max(abs(math.hypot(x - cx, y - cy) - MASK_RADIUS) for x, y in points))
        # The points lie at equal shares of the perimeter, so on a circle their mean is its centre.
        mean = (sum(x for x, _ in points) / len(points), sum(y for _, y in points) / len(points))
        off_centre = max(off_centre, math.hypot(mean[0] - cx, mean[1] - cy))
    print("the refined spline lies within %.3f pixels of the masks, its centre %.3f pixels off" % (worst, off_centre))
    # The keys that the chain leaves may move an outline by up to half a pixel between them.
    check(worst < 1.0 and off_centre < 0.5, "the refined spline's outline left the masks by %.3f pixels, its centre "
          "by %.3f" % (worst, off_centre))
    check(port.ask('"obj" %d "SPLINE" GETTSLATTRvar' % splines) == [("str", "NULL"), -1],
          "the spline of masks from files belongs to an object")
    # The run is one undo step: undone, the spline goes; redone, it comes back as it was.
    port.ask("UNDO")
    check(int(number(port, "SPLINE COUNT1")) == splines, "undoing Mask ML left its spline")
    port.ask("REDO")
    check(int(number(port, "SPLINE COUNT1")) == splines + 1, "redoing Mask ML brought no spline back")
    check(spline_outline(port, work, FRAMES, WIDTH, HEIGHT) == outline, "the redone spline is not as it was")
    return outline


def models_missing(port, work):
    """Segmenting the object in the current spline needs a model that doesn't ship: a box says where models go. A
    denoise says the same of its own model."""
    splines = int(number(port, "SPLINE COUNT1"))
    port.ask(control(IDC_MASKML_SEGMENT) + " CLICKBUTTON1")
    port.ask(control(IDC_MASKML_RUN) + " PCLICKBUTTON1")
    first_line = missing_model_box(port, "segmentation")
    status = port.ask(control(IDC_MASKML_STATUS) + " WINDOWNAME1")
    check(status == [("str", first_line)], "the Mask ML window's status reads %r" % status)
    check(int(number(port, "SPLINE COUNT1")) == splines, "the failed segmentation left a spline")
    port.ask(control(IDCANCEL) + " CLICKBUTTON1")
    reply = run_script(port, work("denoise.tsl"), "Scene.MLDenoise(Shot[1], 0, %s)\n" % quote(work("dn.####.png")))
    check("RAISE" in reply and any(isinstance(token, tuple) and "is not installed" in token[1] and "Models go in" in
                                   token[1] for token in reply), "a denoise without its model answered %r" % reply)


def missing_model_box(port, topic):
    """Waits for the box that says a model is not installed, modal to the feature's own window and so the active
    window, told by its OK; reads its lines, which must say where models go, and closes it. Answers its first line."""
    box_ok = 'ACTIVEWINDOW "OK" FINDBYNAME2'
    port.wait_for(box_ok + " TESTNULLWINDOW1", lambda r: r == [0], "the box about the %s model" % topic)
    said, child = [], "ACTIVEWINDOW CHILDWINDOW1"
    while port.ask(child + " TESTNULLWINDOW1") == [0]:
        said += [token[1] for token in port.ask(child + " WINDOWNAME1") if isinstance(token, tuple)]
        child += " NEXTWINDOW1"
    text = " ".join(said)
    check("%s is not installed" % topic in text and "Models go in" in text and "availableModels" in text,
          "the box about the missing %s model says %r" % (topic, text))
    port.ask(box_ok + " CLICKBUTTON1")
    port.wait_for(box_ok + " TESTNULLWINDOW1", lambda r: r == [1], "the box about the %s model to close" % topic)
    return said[0]


def head_track_missing(port):
    """Track > Head Track ML on the saved project: finding heads needs the head-pose model, which doesn't ship."""
    port.ask("%d PCLICKMENUID1" % IDM_ML_HEAD_POSE)
    port.wait_for("POPUPWINDOW WINDOWNAME1", lambda r: r == [("str", "Head Track ML")], "the Head Track ML window")
    port.ask('POPUPWINDOW "Track" FINDBYNAME2 PCLICKBUTTON1')
    missing_model_box(port, "machine-learning head tracking")
    port.ask('POPUPWINDOW "Cancel" FINDBYNAME2 CLICKBUTTON1')
    port.wait_for("POPUPWINDOW TESTNULLWINDOW1", lambda r: r == [1], "the Head Track ML window to close")
    check(int(number(port, "OBJECT COUNT1")) == 1, "head tracking without a model made objects")


def export_tracks(port, path):
    """The 2-D tracks exporter's lines, written to `path`."""
    reply = port.ask("%s %s 1 RUNEXPORTER3" % (quote("2-D Tracks (text)"), quote(path)))
    check(reply == [] and os.path.exists(path), "the 2-D tracks export answered %r" % reply)
    with open(path) as file:
        return [line for line in file if line.strip() and not line.startswith("#")]


def check_exported_tracks(rows, truth):
    """Both planar trackers are exported on every frame at the plane's centre, and their corners on its corners."""
    check_planar_tracks(rows, truth, 2)


def timed(what, action, *arguments, **options):
    """Runs one step of the session and prints how long it took, so that a slow step shows in the log."""
    started = time.monotonic()
    result = action(*arguments, **options)
    print("%s: %.1f s" % (what, time.monotonic() - started))
    return result


def first_run(port, work, shot, truth, assistant_program, environment):
    frames = len(truth)
    timed("camera raw clip", raw_clip_refused, port, work)
    timed("occluder painted", paint_occluder, port, work, os.path.dirname(shot))
    check(port.ask("%s 0.0 NEWSHOT2" % quote(shot)) == [1], "the shot did not open")
    lumessa = Assistant(assistant_program, environment["MORAVELLE_PORT"], environment)
    try:
        lumessa.wait_for(lambda line: line.startswith("Connected to Moravelle"), "the assistant's connection")
        blurred = timed("preset and blur", preset_and_blur, port, work, lumessa)
        outline = timed("Mask ML from files", mask_ml_from_files, port, work)
        timed("models missing", models_missing, port, work)
        # The garbage spline keeps the disc out of the planar tracks: without it they drift by pixels.
        trackers = [timed("planar track", track_plane, port, work, truth, WIDTH, HEIGHT, on_device=False),
                    timed("planar track on OpenCL", track_plane, port, work, truth, WIDTH, HEIGHT, on_device=True)]
        answer = lumessa.ask("how many trackers are there")
        check(answer == str(len(trackers)), "the assistant counts %r trackers" % answer)
        rows = export_tracks(port, work("tracks.txt"))
        check_exported_tracks(rows, truth)
        state = {"blurred": blurred, "outline": outline, "rows": rows, "saved": work("imaging.mvi"),
                 "corners": {t: planar_corners(port, t, frames - 1, WIDTH, HEIGHT) for t in trackers}}
        answer = lumessa.ask("save as `%s`" % state["saved"])
        check(answer == "ok.", "saving answered %r" % answer)
        check(port.ask("MVIFILENAME") == [("str", state["saved"])] and port.ask("HASCHANGED") == [0],
              "the assistant's save left %r, changed %r" % (port.ask("MVIFILENAME"), port.ask("HASCHANGED")))
        timed("head tracking without its model", head_track_missing, port)
        check(port.ask("HASCHANGED") == [0], "looking for a head-pose model changed the saved scene")
        lumessa.quit()
    finally:
        if lumessa.process.poll() is None:
            lumessa.process.kill()
    port.socket.sendall(b"QUIT\n")
    return state


def second_run(port, work, state, frames):
    reply = port.ask("%s OPENMVI1" % quote(state["saved"]))
    check(reply in ([], [1]), "the project did not open: %r" % reply)
    check(int(number(port, "PREPSET COUNT1")) == 1 and number(port, '"active" 0 "STOREPREP" GETTSLATTRvar') == 1,
          "the assistant's preset was lost or is no longer active")
    reply = run_script(port, work("live.tsl"), "Global.blur = Shot[1].live.blur\n")
    check(reply == [] and abs(number(port, '"blur" "GLOBAL" GETTSLATTRvar') - BLUR) < 1e-9, "the blur was lost")
    check(edge_profile(port, work) == state["blurred"], "the reopened shot is not blurred as it was")
    for tracker, corners in state["corners"].items():
        now = planar_corners(port, tracker, frames - 1, WIDTH, HEIGHT)
        check(all(math.hypot(a[0] - b[0], a[1] - b[1]) < 1e-3 for a, b in zip(now, corners)),
              "planar tracker %d moved: %r against %r" % (tracker, now, corners))
    outline = spline_outline(port, work, FRAMES, WIDTH, HEIGHT)
    check(all(math.hypot(a[0] - b[0], a[1] - b[1]) < 1e-3 for now, then in zip(outline, state["outline"])
              for a, b in zip(now, then)), "the reopened spline changed")
    check(export_tracks(port, work("tracks2.txt")) == state["rows"], "the reopened project exports other tracks")
    # An export is an undo step of its own, so the scene counts as changed: it is left unsaved.
    port.socket.sendall(b"CLEARCHANGED QUIT\n")


def main():
    program, prepare, render, assistant_program = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="moravelle-e2e-") as folder:
        work = lambda name: os.path.join(folder, name)
        os.makedirs(work("shot"))
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        with open(work("user/Tevra.conf"), "a") as settings:
            settings.write("/AllowUnsupportedGPUDevices=true\n")
        lines = subprocess.run([render, work("shot")], check=True, capture_output=True, text=True).stdout.split("\n")
        shot = lines[0].strip()
        truth = [list(zip(v[0::2], v[1::2])) for v in ([float(w) for w in line.split()] for line in lines[1:]) if v]
        truth = truth[:FRAMES]
        state = run_program(program, work("user"), lambda port, environment: timed(
            "first run", first_run, port, work, shot, truth, assistant_program, environment))
        run_program(program, work("user"),
                    lambda port, _: timed("second run", second_run, port, work, state, len(truth)))
    print("imaging session passed")


if __name__ == "__main__":
    main()

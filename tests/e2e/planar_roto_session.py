#!/usr/bin/env python3
"""A planar track and roto splines from masks in one session, saved, reopened and exported, as an artist would.

usage: planar_roto_session.py PROGRAM PREPARE_USER_FOLDER RENDER_PLANE

A rendered shot of a plane whose corners are known on every frame is opened. A script of the artist's makes a planar
tracker of the processor's planar engine from four corner keys on the first frame and tracks it through the shot;
its corners must stay on the plane's. The artist then lets the engine track on OpenCL devices of limited support (the
engine's settings allow them), and a second planar tracker, tracked on the OpenCL device, must stay on the plane as
well, its compiled programs kept in the engine's cache. The artist's own mask files of a disc that moves across the shot become a roto
spline through the program's learned roto chain (shapes from masks, simplify, convert), and its drawn outline must lie
on the disc on every frame, keyed or not. A learned feature whose model is missing says where models go. The 2-D tracks are exported, the project saved, the program
quit; a second run opens the project and finds the planar corners and the spline as they were. What happened is
read back through the command port. Every wait is bounded.
"""

import math
import re
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_port_client import check, quote, run_program  # noqa: E402

CORNERS = ("TL", "TR", "BL", "BR")
# The disc of the masks: its centre on frame f, in pixels, and its radius.
DISC_START, DISC_STEP, DISC_RADIUS = (150.0, 150.0), (3.0, -1.0), 40.0


def disc_centre(frame):
    return DISC_START[0] + DISC_STEP[0] * frame, DISC_START[1] + DISC_STEP[1] * frame


def plane_centre(corners):
    """The mean of the four corners, which a planar tracker reports as its position."""
    return sum(x for x, _ in corners) / 4, sum(y for _, y in corners) / 4


def check_planar_tracks(lines, truth, count):
    """The 2-D tracks export's lines ("name frame x y") hold `count` planar trackers on every frame of the truth: each at
    the plane's centre, and its four corners as tracks of their own, named after it with "_TL" … "_BR", on the plane's
    corners. Gives the trackers' names."""
    tracks = {}
    for name, frame, x, y in (line.split() for line in lines):
        tracks.setdefault(name, {})[int(frame)] = (float(x), float(y))
    corners = {name + "_" + corner for name in tracks for corner in CORNERS}
    trackers = sorted(name for name in tracks if name not in corners)
    check(len(trackers) == count and len(tracks) == 5 * count, "the export holds the tracks %r" % sorted(tracks))
    for name in trackers:
        for k, track in enumerate([tracks[name]] + [tracks.get(name + "_" + corner, {}) for corner in CORNERS]):
            what = name + ("_" + CORNERS[k - 1] if k else "")
            check(sorted(track) == list(range(len(truth))), "%s was exported on the frames %r" % (what, sorted(track)))
            for frame, (x, y) in track.items():
                tx, ty = truth[frame][k - 1] if k else plane_centre(truth[frame])
                check(math.hypot(x - tx, y - ty) < 1.0, "%s was exported at %r on frame %d, the plane's %s is at %r"
                      % (what, (x, y), frame, "corner" if k else "centre", (tx, ty)))
    return trackers


def write_mask(path, width, height, frame, radius=DISC_RADIUS):
    """An 8-bit grey PNG, 255 inside the disc of the frame, or inside a circle of another radius about its centre."""
    cx, cy = disc_centre(frame)
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        rows.extend(255 if math.hypot(x + 0.5 - cx, y + 0.5 - cy) < radius else 0 for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
                   chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


def run_script(port, path, text):
    with open(path, "w") as file:
        file.write(text)
    return port.ask("%s 1 RUNSCRIPTFILE2" % quote(path))


def numbers(reply):
    return [token for token in reply if isinstance(token, (int, float))]


def number(port, words):
    """A number that the port answers, with or without the type word of a script value before it."""
    reply = port.ask(words)
    values = numbers(reply)
    check(len(values) == 1, "%s answered %r" % (words, reply))
    return float(values[0])


def planar_corners(port, tracker, frame, width, height):
    """The tracked corners on a frame, in pixels."""
    port.ask("%d SETTSLFRAME1" % frame)
    corners = []
    for name in CORNERS:
        x, y, z = (number(port, '"%scorner.%s" %d "TRK" GETTSLATTRvar' % (name, axis, tracker)) for axis in "xyz")
        corners.append(((x / z + 1) * width / 2, (y / z + 1) * height / 2))
    return corners


SAMPLES = 24


def spline_outline(port, work, frames, width, height):
    """Points along the last spline's drawn outline on each frame, in pixels, at equal shares of its perimeter. A
    script of the artist's hands them over through its global values, which the port reads."""
    reply = run_script(port, work("outline.tsl"),
                       "shot = Scene.activeObj.cam.shot\nsp = shot.spline[#shot.spline]\nGlobal.splineName = sp.nm\n"
                       "for (frame = 0; frame < %d; frame++)\n  for (k = 0; k < %d; k++)\n"
                       "    Global[sprintf(\"o%%d_%%d\", frame, k)] = sp.PerimeterUV(k / %d)\n  end\nend\n"
                       % (frames, SAMPLES, SAMPLES))
    check(reply == [], "the outline script answered %r" % reply)
    outline = []
    for frame in range(frames):
        points = []
        for k in range(SAMPLES):
            reply = port.ask('"o%d_%d" "GLOBAL" GETTSLATTRvar' % (frame, k))
            values = numbers(reply)
            check(len(values) >= 2, "the outline answered %r" % reply)
            points.append(((values[0] + 1) * width / 2, (values[1] + 1) * height / 2))
        outline.append(points)
    return outline


def track_plane(port, work, truth, width, height, on_device):
    """A planar tracker keyed on the first frame and tracked through the shot, on the engine's OpenCL device or on
    the processor; its corners must stay on the plane's."""
    frames = len(truth)
    (tracker,) = port.ask("0 NEWTRACKER1")
    keys = "".join('t.%skey = Point(%.6f, %.6f)\n' % (name, 2 * x / width - 1, 2 * y / height - 1)
                   for name, (x, y) in zip(CORNERS, truth[0]))
    reply = run_script(port, work("track.tsl"),
                       "Pref.tevraGpu = %d\nt = Trk[%d]\nt.kind = 6\nt.motionType = 1\nt.lighting = 1\n"
                       "t.detail = 1\nframe = 0\nt.isEnabled = 1\n%st.mainFrame = 0\n"
                       "for (frame = 0; frame < %d; frame++)\n  s = t.Run()\nend\n"
                       % (1 if on_device else 0, tracker + 1, keys, frames))
    check(reply == [], "the tracking script answered %r" % reply)
    worst = 0.0
    for frame in range(frames):
        for (x, y), (tx, ty) in zip(planar_corners(port, tracker, frame, width, height), truth[frame]):
            worst = max(worst, math.hypot(x - tx, y - ty))
    check(worst < 1.0, "the planar corners %sleft the plane by %.3f pixels"
          % ("tracked on the OpenCL device " if on_device else "", worst))
    return tracker


def compiled_programs(work):
    """The OpenCL programs the engine has compiled and kept, by their 40-digit names."""
    found = []
    for folder, _, files in os.walk(work("user")):
        if os.path.basename(folder) == "OpenCL":
            found += [name for name in files if len(name) == 40 and all(c in "0123456789abcdef" for c in name)]
    return found


def first_run(port, work, shot, truth, width, height):
    check(port.ask("%s 0.0 NEWSHOT2" % quote(shot)) == [1], "the shot did not open")
    frames = len(truth)
    tracker = track_plane(port, work, truth, width, height, on_device=False)
    check(compiled_programs(work) == [], "the processor's track compiled OpenCL programs")

    masks = work("masks")
    os.makedirs(masks)
    for frame in range(frames):
        write_mask(os.path.join(masks, "disc.%04d.png" % frame), width, height, frame)
    splines = int(number(port, "SPLINE COUNT1"))
    reply = run_script(port, work("roto.tsl"), 'name = Scene.MLRotoFromMasks(Obj[1], 0, %d, %s)\n'
                       % (frames - 1, quote(os.path.join(masks, "disc.####.png"))))
    check(reply == [], "roto from masks answered %r" % reply)
    check(int(number(port, "SPLINE COUNT1")) == splines + 1, "roto from masks made no spline")
    worst = 0.0
    outline = spline_outline(port, work, frames, width, height)
    for frame in range(frames):
        cx, cy = disc_centre(frame)
        for x, y in outline[frame]:
            worst = max(worst, abs(math.hypot(x - cx, y - cy) - DISC_RADIUS))
    check(worst < 2.0, "the spline's outline left the disc by %.3f pixels" % worst)

    # With no model installed the optical-flow value is still made: a script finds out from its empty list of
    # models, and its set-up reports that nothing was loaded.
    reply = run_script(port, work("flow.tsl"),
                       "flow = Scene.MLOpticalFlow(Obj[1])\nflow.Setup(0)\n"
                       "if (#flow.SubModels() != 0)\n  x = 1 % 0\nend\n"
                       "if (flow.ModelLoaded())\n  x = 2 % 0\nend\n")
    check(reply == [], "the optical flow with no model installed answered %r" % reply)

    exported = work("tracks.txt")
    reply = port.ask("%s %s 1 RUNEXPORTER3" % (quote("2-D Tracks (text)"), quote(exported)))
    check(reply == [] and os.path.exists(exported), "the 2-D tracks export answered %r" % reply)
    with open(exported) as file:
        check_planar_tracks([line for line in file if line.strip() and not line.startswith("#")], truth, 1)

    track_plane(port, work, truth, width, height, on_device=True)
    check(compiled_programs(work), "the track on the OpenCL device left no compiled program in the engine's cache")

    saved = work("planar_roto.mvi")
    port.ask("%s SETMVIFILENAME1" % quote(saved))
    check(port.ask("SAVEFILENOW") == [1] and os.path.getsize(saved) > 0, "the save failed")
    state = {"corners": planar_corners(port, tracker, frames - 1, width, height),
             "outline": outline, "tracker": tracker}
    port.socket.sendall(b"QUIT\n")
    return saved, state


def second_run(port, work, saved, state, frames, width, height):
    reply = port.ask("%s OPENMVI1" % quote(saved))
    check(reply in ([], [1]), "the project did not open: %r" % reply)
    corners = planar_corners(port, state["tracker"], frames - 1, width, height)
    check(all(math.hypot(a[0] - b[0], a[1] - b[1]) < 1e-3 for a, b in zip(corners, state["corners"])),
          "the reopened corners moved: %r against %r" % (corners, state["corners"]))
    outline = spline_outline(port, work, frames, width, height)
    check(all(math.hypot(a[0] - b[0], a[1] - b[1]) < 1e-3 for now, then in zip(outline, state["outline"])
              for a, b in zip(now, then)), "the reopened spline changed")
    port.socket.sendall(b"QUIT\n")


def engine_files(work, run):
    """The planar engine keeps its settings and its log among the user's folders: the settings in their current
    layout, the log begun with a header when the engine started and appended to by a later run, never emptied."""
    with open(work("user/Tevra.conf")) as settings:
        check("/_SettingsVersion=6" in settings.read().splitlines(), "the engine's settings were not brought up to date")
    with open(work("user/tevra.log")) as log:
        text = log.read()
    headers = text.count("(Tevra) Commenced logging at ")
    check(headers >= 1 and (run > 1 or headers == 1), "the engine's log holds %d headers after run %d" % (headers, run))
    check(re.search(r"\(Tevra\) Build Date \w{3} [ \d]\d \d{4}\n", text) and re.search(r"\(Tevra\) Version .+ 3\.\n", text),
          "the engine's log header is incomplete:\n%s" % text[:400])


def main():
    program, prepare, render = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory(prefix="moravelle-e2e-") as folder:
        work = lambda name: os.path.join(folder, name)
        os.makedirs(work("shot"))
        subprocess.run([prepare, work("user")], check=True)
        # The engine's own settings: devices of limited support, such as an OpenCL driver on the processor, may track.
        with open(os.path.join(work("user"), "Tevra.conf"), "a") as settings:
            settings.write("/AllowUnsupportedGPUDevices=true\n")
        lines = subprocess.run([render, work("shot")], check=True, capture_output=True, text=True).stdout.split("\n")
        shot = lines[0].strip()
        truth = []
        for line in lines[1:]:
            values = [float(word) for word in line.split()]
            if values:
                truth.append(list(zip(values[0::2], values[1::2])))
        width, height = 480, 270
        saved, state = run_program(program, work("user"),
                                   lambda port, _: first_run(port, work, shot, truth, width, height))
        engine_files(work, 1)
        run_program(program, work("user"),
                    lambda port, _: second_run(port, work, saved, state, len(truth), width, height))
        engine_files(work, 2)
    print("planar and roto session passed")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""One artist's session over tracking, solving, constraints, phases, roto, GeoH and textures, saved and reopened.

usage: matchmove_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

A rendered dolly shot is opened and AUTO tracks and solves it, leaving its usage record. The artist then straightens the three solved trackers
that lie nearest one line, lays out a small phase graph, makes a GeoH object whose roto layer is a square about the
middle of the image and previews it live from a lock value, spans a mesh over four solved trackers and gives it
texture coordinates, and solves again with the constraint; the camera is scaled and moved with all it carries, the
stored line following its trackers, and moved back. The Texture panel (opened from its menu command) extracts the mesh's texture with its Create Texture
box and Run button; the texture is written and read back as a file, and ZuveDariz carries frame 10 onto frame 20
through the patch. The scene is exported as FBX, a straight image
line is checked through a line-straightness lens solver and its lens file written, the scene is saved, and the
program quits. A second run opens the project and finds every piece as it was, and exports again.

Each step is checked against the scene's state: the line the solve stored passes through its trackers, the solve's
error stays where AUTO left it, the roto layer holds the middle and not the corner, the texture covers most of its
texels with the shot's varied pixels. The scene is read through the command port and small Tessel scripts. Every wait is bounded.
"""

import itertools
import math
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_port_client import check, dismiss_solver_dialog, quote, run_program, solved_frames  # noqa: E402

IDM_LAUNCH_TEXTURE = 40348
# Solved trackers considered for the line: the best by their error, so that the search stays small.
CANDIDATES = 60


def run_tessel(port, folder, name, body):
    """Runs a script file that writes its lines to a text file, and returns them; a script error fails the session."""
    script, output = os.path.join(folder, name + ".tsl"), os.path.join(folder, name + ".txt")
    with open(script, "w") as file:
        file.write('openout(%s)\n%s\ncloseout()\n' % (quote(output), body))
    reply = port.ask("%s 1 RUNSCRIPTFILE2" % quote(script))
    check(reply == [], "the script %s answered %r" % (name, reply))
    with open(output) as file:
        return [line.split() for line in file.read().splitlines()]


def solved_trackers(port):
    """Index, name, world position and error in pixels of each solved tracker."""
    found = []
    for index in range(port.ask("NUMTRACKER")[0]):
        if port.ask('"isSolved" %d "TRK" GETTSLATTRvar' % index)[1:] != [1.0]:
            continue
        name = port.ask('"nm" %d "TRK" GETTSLATTRvar' % index)[1][1]
        where = port.ask('"wvec" %d "TRK" GETTSLATTRvar' % index)[1:]
        error = port.ask('"errorHpix" %d "TRK" GETTSLATTRvar' % index)[1]
        found.append((index, name, where, error))
    return found


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def norm(a):
    return math.sqrt(dot(a, a))


def off_line(p, point, direction):
    """The distance of p from the line through `point` along the unit `direction`."""
    d = sub(p, point)
    along = dot(d, direction)
    return math.sqrt(max(0.0, dot(d, d) - along * along))


def straightest_triple(trackers):
    """The three trackers nearest one line, for their spread: the middle one's distance from the line through the
    outer two, over that line's length."""
    best, chosen = None, None
    for a, b, c in itertools.combinations(sorted(trackers, key=lambda t: t[3])[:CANDIDATES], 3):
        points = [a[2], b[2], c[2]]
        pairs = [(0, 1, 2), (0, 2, 1), (1, 2, 0)]
        i, j, k = max(pairs, key=lambda q: norm(sub(points[q[0]], points[q[1]])))
        length = norm(sub(points[i], points[j]))
        if length <= 0:
            continue
        direction = [x / length for x in sub(points[j], points[i])]
        score = off_line(points[k], points[i], direction) / length
        if best is None or score < best:
            best, chosen = score, (a, b, c)
    return chosen


def mean_error(trackers):
    return sum(t[3] for t in trackers) / len(trackers)


def read_tiff(path):
    """The pixels of an uncompressed 8-bit TIFF, as the texture writer makes them: (width, height, channels, bytes)."""
    with open(path, "rb") as file:
        data = file.read()
    order = {b"II": "<", b"MM": ">"}[data[:2]]
    (offset,) = struct.unpack(order + "I", data[4:8])
    (count,) = struct.unpack(order + "H", data[offset:offset + 2])
    tags = {}
    for n in range(count):
        tag, kind, number, value = struct.unpack(order + "HHII", data[offset + 2 + 12 * n:offset + 14 + 12 * n])
        if kind == 3 and number == 1:
            value &= 0xFFFF if order == "<" else 0xFFFFFFFF
            if order == ">":
                value >>= 16
        tags[tag] = (kind, number, value)
    width, height = tags[256][2], tags[257][2]
    check(tags.get(259, (3, 1, 1))[2] == 1, "the texture is compressed")
    channels = tags[277][2]
    check(channels in (3, 4), "the texture has %d channels" % channels)
    kind, number, value = tags[273]
    if number == 1:
        strips = [value]
    else:
        code = "I" if kind == 4 else "H"
        size = 4 if kind == 4 else 2
        strips = list(struct.unpack(order + code * number, data[value:value + size * number]))
    first = strips[0]
    check(len(data) >= first + width * height * channels, "the texture file is short")
    return width, height, channels, data[first:first + width * height * channels]


def check_auto_track_record(port, folder, trackers):
    """AUTO's peel left its usage record, with the shot's frames, the trackers it made (the clean-up after the solve
    may have deleted some since) and the blip run's times."""
    with open(os.path.join(folder, "user", "analytics.txt")) as file:
        records = [dict(line.split(": ", 1) for line in block.splitlines() if ": " in line)
                   for block in file.read().split("\n\n")]
    peels = [r for r in records if any(key.startswith("AutoTrack") for key in r)]
    check(len(peels) == 1, "%d AutoTrack records" % len(peels))
    record = peels[0]
    (length,) = port.ask('"length" 0 "SHOT" GETTSLATTRvar')[-1:]
    check(int(record["NFrames"]) == int(length) and int(record["NTrackers"]) >= trackers,
          "the record reads %r for %r frames and %d trackers" % (record, length, trackers))
    check(float(record["BlippingSec"]) > 0 and float(record["PeelSec"]) >= 0, "the record reads %r" % record)


def build_scene(port, folder):
    """AUTO, then the artist's own additions; returns what the scene must keep."""
    port.ask("PREF_AUTOPLACE 1 SETP2")
    (row,) = port.ask("%s FINDUIPREFVAR1" % quote("autoCloseSolver"))
    (auto_close,) = port.ask("%d UIPREFID1" % row)
    port.ask("%d 0 SETP2" % auto_close)
    check(port.ask('MAINWINDOW "AUTO" FINDBYNAME2 DUPL1 TESTNULLWINDOW1') == [0], "no AUTO button")
    port.ask("PCLICKBUTTON1")
    dismiss_solver_dialog(port)
    solved, count = solved_frames(port)
    check(count > 50 and solved > 30, "AUTO left %d trackers and %d solved frames" % (count, solved))
    trackers = solved_trackers(port)
    check(len(trackers) > 50, "only %d trackers solved" % len(trackers))
    before = mean_error(trackers)
    check(before < 1.0, "AUTO's trackers are %.3f pixels off" % before)
    check_auto_track_record(port, folder, count)

    line = straightest_triple(trackers)
    corners = sorted(trackers, key=lambda t: t[3])[:4]
    names = [t[1] for t in line]
    made = run_tessel(port, folder, "additions", "\n".join([
        'c = new Cam[1].constraints',
        'c.kind = "Straighten"',
        'c.nm = "Rail"',
        *['c.InsertTracker(%d, Trk[%s])' % (i, quote(name)) for i, name in enumerate(names)],
        'printf("constraint %s %s %d\\n", c.nm, c.kind, c.NTracker())',
        'a = Scene.NewPhase("Clean Start")',
        'a.nm = "Fresh"',
        's = Scene.NewPhase("Solve")',
        's.nm = "Final"',
        's.SetInput(1, a)',
        's.isRoot = 1',
        's.position = Point(3, 0.5)',
        'printf("phases %d\\n", #Phase)',
        'g = Shot[1].NewGeoH()',
        'g.nm = "Rig"',
        'r = new Shot[1].spline',
        'r.obj = g',
        'while (#r.vtx < 5) n = new r.vtx end',
        'frame = 0',
        'v = r.vtx[2] v.uv = Point(-0.5, -0.5) v = r.vtx[3] v.uv = Point(0.5, -0.5)',
        'v = r.vtx[4] v.uv = Point(0.5, 0.5) v = r.vtx[5] v.uv = Point(-0.5, 0.5)',
        'frame = 20',
        'printf("roto %d %d\\n", g.insideSplines(Point(0, 0)), g.insideSplines(Point(0.9, 0.9)))',
        'axisMode = -1',
        'm = new Mesh',
        'm.nm = "Patch"',
        *['m.SetVtx(%d, Trk[%s].wvec)' % (i + 1, quote(t[1])) for i, t in enumerate(corners)],
        'f = new m.face f.vA = 1 f.vB = 2 f.vC = 3',
        'f = new m.face f.vA = 1 f.vB = 3 f.vC = 4',
        'm.texco[1] = Point(0, 0) m.texco[2] = Point(1, 0) m.texco[3] = Point(1, 1) m.texco[4] = Point(0, 1)',
        'm.isSelected = 1',
        'printf("mesh %s %d %d\\n", m.nm, #m.vtx, #m.face)',
    ]))
    check(made == [["constraint", "Rail", "Straighten", "3"], ["phases", "2"], ["roto", "1", "0"],
                   ["mesh", "Patch", "4", "2"]], "the additions read back as %r" % made)

    # Live preview: once the rig has a solved path (tracked at frame 0), a lock value keyed at frame 20 poses it there
    # at once, asked twice it answers the same, and switched off the rig shows its stored path again. The key is taken
    # back, so the later steps see the rig's locks as made.
    live = run_tessel(port, folder, "live", "\n".join([
        'g = Obj["Rig"]',
        'frame = 0',
        'g.GeoHTrack()',
        'frame = 20',
        'x0 = g.geoActual1',
        'g.geoLock1 = x0 + 0.25',
        'g.geoLiveSolve = 1',
        'x1 = g.geoActual1',
        'x2 = g.geoActual1',
        'g.geoLiveSolve = 0',
        'x3 = g.geoActual1',
        'g.geoLockIsKeyed1 = 0',
        'printf("live %.12g %.12g %.12g %.12g\\n", x0, x1, x2, x3)',
    ]))
    x0, x1, x2, x3 = (float(v) for v in live[0][1:])
    check(abs(x1 - x0 - 0.25) < 1e-6 and x2 == x1 and abs(x3 - x0) < 1e-9,
          "the live preview read %r" % live)

    # Solve again: the stored line runs through its trackers, and the solve is as good as AUTO's.
    port.ask("0 RUNSOLVER")
    dismiss_solver_dialog(port)
    after = solved_trackers(port)
    check(mean_error(after) < before * 1.5 + 0.05,
          "the constrained solve is %.3f pixels off, AUTO's %.3f" % (mean_error(after), before))
    result = run_tessel(port, folder, "line", "\n".join([
        'axisMode = -1',
        'c = Constraint["Rail"]',
        'd = c.result1 x = c.result2',
        'printf("%d %.12g %.12g %.12g %.12g %.12g %.12g\\n", c.isSolved, d.x, d.y, d.z, x.x, x.y, x.z)',
        'printf("ran %d %d\\n", Phase["Fresh"].hasBeenRun, Phase["Final"].hasBeenRun)',
    ]))
    # The solve ran the graph from its root phase: both phases are done, and their solve is the scene's now.
    check(result[1] == ["ran", "1", "1"], "the phase graph did not run: %r" % result[1:])
    values = [float(v) for v in result[0]]
    check(values[0] == 2, "the straighten constraint stored result type %r" % values[0])
    direction, point = values[1:4], values[4:7]
    check(abs(norm(direction) - 1) < 1e-6, "the stored direction is %r" % direction)
    positions = {t[1]: t[2] for t in after}
    spread = max(norm(sub(positions[a], positions[b])) for a, b in itertools.combinations(names, 2))
    for name in names:
        check(off_line(positions[name], point, direction) < 1e-3 * spread,
              "%s is %.3g off the line of length %.3g" % (name, off_line(positions[name], point, direction), spread))

    # The camera moved with all that goes with it, twice as large and shifted along x: its trackers go to 2 p + (5, 0,
    # 0) and the stored line goes with them. The inverse change puts everything back for the steps that follow.
    moved = run_tessel(port, folder, "moved", "\n".join([
        'axisMode = -1',
        'frame = 0',
        'Cam[1].ApplyTransform(2, Offset(Vector(5, 0, 0)), 1, 0)',
        'c = Constraint["Rail"]',
        'd = c.result1 x = c.result2',
        'printf("%.12g %.12g %.12g %.12g %.12g %.12g\\n", d.x, d.y, d.z, x.x, x.y, x.z)',
    ]))
    values = [float(v) for v in moved[0]]
    direction, point = values[0:3], values[3:6]
    shifted = {t[1]: t[2] for t in solved_trackers(port)}
    for name in names:
        expected = [2 * v + (5 if axis == 0 else 0) for axis, v in enumerate(positions[name])]
        check(norm(sub(shifted[name], expected)) < 1e-6 * spread,
              "%s moved to %r, not %r" % (name, shifted[name], expected))
        check(off_line(shifted[name], point, direction) < 2e-3 * spread,
              "after the move %s is %.3g off its line" % (name, off_line(shifted[name], point, direction)))
    run_tessel(port, folder, "back",
               "axisMode = -1\nframe = 0\nCam[1].ApplyTransform(0.5, Offset(Vector(-2.5, 0, 0)), 1, 0)")
    restored = {t[1]: t[2] for t in solved_trackers(port)}
    for name in names:
        check(norm(sub(restored[name], positions[name])) < 1e-6 * spread, "%s did not come back" % name)
    return names


def extract_texture(port, folder):
    """The Texture panel: Create Texture on the selected mesh, then Run; the texture is then written to a file."""
    port.ask("%d CLICKMENUID1" % IDM_LAUNCH_TEXTURE)
    port.wait_for('ACTIVEWINDOW WINDOWNAME1', lambda r: r == [("str", "Texture Control Panel")], "the Texture panel")
    port.ask('ACTIVEWINDOW "Create Texture" FINDBYNAME2 CLICKBUTTON1')
    check(port.ask("TOPUNDONAME") == [("str", "Create Texture")], "Create Texture made %r" % port.ask("TOPUNDONAME"))
    port.ask('ACTIVEWINDOW "Run" FINDBYNAME2 PCLICKBUTTON1')
    port.wait_for("TOPUNDONAME", lambda r: r == [("str", "Run selected textures")], "the texture to be extracted")
    texture = os.path.join(folder, "patch.tif")
    # Written uncompressed, whatever the TIFF writer remembers, so that the pixels can be read here.
    saved = run_tessel(port, folder, "texture", 'm = Mesh["Patch"]\nm.txFilename = %s\nm.txCompression = "tif: 0"\n'
                       'printf("%%d\\n", m.txSaveTextureToFile())' % quote(texture))
    check(saved == [["1"]], "the texture was not written: %r" % saved)
    width, height, channels, pixels = read_tiff(texture)
    # Texels that no frame reached stay black, or transparent where there is an alpha channel.
    covered = [pixels[i:i + 3] for i in range(0, len(pixels), channels)
               if (pixels[i + 3] > 128 if channels == 4 else sum(pixels[i:i + 3]) > 0)]
    check(len(covered) > 0.5 * width * height, "the texture covers %d of %d texels" % (len(covered), width * height))
    levels = sorted(sum(texel) for texel in covered[::97])
    check(levels[-1] - levels[0] > 30, "the texture is flat: levels %d to %d" % (levels[0], levels[-1]))
    return texture


def reproject(port, folder):
    """ZuveDariz carries frame 10 onto frame 20 of the same camera through the patch, with alpha where it lies."""
    output = os.path.join(folder, "reprojected.tif")
    # The patch is a card: seen from either side.
    written = run_tessel(port, folder, "reproject", "\n".join([
        'm = Mesh["Patch"]',
        'm.backFace = 1',
        'id = Cam[1].uniqueID',
        'p = sprintf("$%s;c$%s;C$20,20;f$2;t$10;A$0;o$0;a", id, id)',
        'printf("%%d\\n", Scene.ZuveDariz(p, %s, "tif: 0"))' % quote(output),
    ]))
    check(written == [["1"]], "the re-projection was not written: %r" % written)
    width, height, channels, pixels = read_tiff(output)
    check(channels == 4, "the re-projection has %d channels" % channels)
    covered = [pixels[i:i + 3] for i in range(0, len(pixels), 4) if pixels[i + 3] > 128]
    check(0 < len(covered) < width * height, "the patch covers %d of %d pixels" % (len(covered), width * height))
    levels = sorted(sum(pixel) for pixel in covered[::7])
    check(levels[-1] - levels[0] > 30, "the re-projected patch is flat: levels %d to %d" % (levels[0], levels[-1]))


def snapshot(port, folder, names):
    """What the second run must find again."""
    state = run_tessel(port, folder, "snapshot", "\n".join([
        'axisMode = -1',
        'c = Constraint["Rail"]',
        'printf("constraint %s %s %d %d\\n", c.nm, c.kind, c.NTracker(), c.isSolved)',
        'printf("phase %s %s\\n", Phase[1].nm, Phase[2].nm)',
        'p = Phase[2].position',
        'printf("root %d at %g %g\\n", Phase[2].isRoot, p.u, p.v)',
        'g = Obj["Rig"]',
        'frame = 20',
        'printf("roto %s %d %d\\n", g.nm, g.insideSplines(Point(0, 0)), g.insideSplines(Point(0.9, 0.9)))',
        'm = Mesh["Patch"]',
        'printf("mesh %d %d %s\\n", #m.vtx, #m.face, m.txFilename)',
    ]))
    state.append(["trackers", str(port.ask("NUMTRACKER")[0])])
    state.append(["line"] + names)
    return state


def export_fbx(port, path):
    reply = port.ask("%s %s 1 RUNEXPORTER3" % (quote("FBX"), quote(path)))
    check(reply == [] and os.path.getsize(path) > 0, "the export answered %r" % reply)
    with open(path, "rb") as file:
        data = file.read()
    check(data.startswith(b"Kaydara FBX Binary") and b"Patch" in data and b"Rig" in data,
          "the FBX file lacks the mesh or the GeoH object")
    return len(data)


def calibrate_lens(port, folder):
    """Checks the camera's lens for straight lines with a line-straightness solver, and writes its lens file."""
    path = os.path.join(folder, "session.lni")
    lines = run_tessel(port, folder, "lens", "\n".join([
        's = Cam[1].Strait()',
        's.SetLensType(1, 16)',
        's.lensfov = 50',
        's.AddLine()',
        *['s.AddPoint(Point(%g, 0.3))' % x for x in (-0.8, -0.3, 0.2, 0.7)],
        'printf("line %.6f fov %.4f\\n", s.LineErr(0), s.trueFOV)',
        's.WriteLNI("Session lens", %s)' % quote(path),
    ]))
    # A straight image line seen through an ideal lens lies on one plane of rays: it needs no correction.
    check(lines == [["line", "0.000000", "fov", "50.0000"]], "the straightness check read %r" % lines)
    with open(path) as file:
        text = file.read()
    check(text.startswith('<Lens title="Session lens">\n') and "  <lenstype>1</lenstype>\n" in text
          and text.endswith(" </DATA>\n</Lens>\n"), "the lens file reads %r" % text[:200])


def first_run(port, folder, footage, saved):
    check(port.ask("%s 0.0 NEWSHOT2" % quote(footage)) == [1], "the shot did not open")
    names = build_scene(port, folder)
    texture = extract_texture(port, folder)
    reproject(port, folder)
    exported = export_fbx(port, os.path.join(folder, "first.fbx"))
    calibrate_lens(port, folder)
    before = snapshot(port, folder, names)
    check(before[4] == ["mesh", "4", "2", texture], "the mesh reads %r" % before[4])
    port.ask("%s SETMVIFILENAME1" % quote(saved))
    check(port.ask("SAVEFILENOW") == [1] and os.path.getsize(saved) > 0, "the save failed")
    port.socket.sendall(b"QUIT\n")
    return before, names, texture, exported


def second_run(port, folder, saved, names):
    check(port.ask("%s OPENMVI1" % quote(saved)) == [1], "the project did not open")
    after = snapshot(port, folder, names)
    check(port.ask("HASCHANGED") == [0], "reading the reopened project changed it")
    exported = export_fbx(port, os.path.join(folder, "second.fbx"))
    # The project remembers where it was exported to: saved again, it quits without a question.
    check(port.ask("SAVEFILENOW") == [1], "the second save failed")
    port.socket.sendall(b"QUIT\n")
    return after, exported


def main():
    program, prepare, render = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="moravelle-matchmove-") as folder:
        work = lambda name: os.path.join(folder, name)
        os.makedirs(work("shot"))
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        footage = subprocess.run([render, work("shot")], check=True, capture_output=True, text=True).stdout.strip()
        saved = work("scene.mvi")
        started = time.monotonic()
        before, names, texture, first_size = run_program(
            program, work("user"), lambda port, _: first_run(port, folder, footage, saved))
        after, second_size = run_program(program, work("user"),
                                         lambda port, _: second_run(port, folder, saved, names))
        check(before == after, "the project was\n%r\nand reopens as\n%r" % (before, after))
        check(abs(first_size - second_size) < 0.01 * first_size,
              "the exports differ in size: %d and %d bytes" % (first_size, second_size))
    print("matchmove session passed in %.0f s" % (time.monotonic() - started))


if __name__ == "__main__":
    main()

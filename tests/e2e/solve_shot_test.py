#!/usr/bin/env python3
"""A small rendered shot goes through tools/solve-shot: the whole road from a movie file to an exported camera.

usage: solve_shot_test.py BIN_FOLDER RENDER_SHOT

The camera that comes back must cover every frame, keep enough trackers on each, reproject its trackers within half a
pixel, and follow the true path up to scale, turn and shift; the last line names both errors. Nothing may be written
beside the footage. A crate that moves through a shot, with its matte, solves as a moving object that follows its true
path. A shot with nothing to track, and a file that can't be read, must end non-zero with the reason; the same shot as
a motion-JPEG stream solves. Where Blender is installed, it imports the solve's FBX file and runs its Blender script
(and imports its Alembic archive, when this Blender reads Alembic), and on frames across the shot its camera has the
solved place, axes and field of view, with the focal length that gives that field of view on its sensor.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOLVE_SHOT = os.path.join(ROOT, "tools", "solve-shot")
sys.path.insert(0, os.path.join(ROOT, "bench"))
import road  # noqa: E402  (the road's measures of a moving object)
FRAMES = 30


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def read_solve(path):
    blocks, current = {}, None
    for words in filter(None, map(str.split, open(path))):
        if words[0] in ("SHOT", "CAMERA", "POINTS", "TRACKS"):
            current = blocks[words[0]] = [words[1:]] if words[1:] else []
        else:
            current.append(words)
    shot = [float(x) for x in blocks["SHOT"][0]]
    cameras = {int(w[0]): [float(x) for x in w[1:]] for w in blocks["CAMERA"]}
    points = {w[0]: [float(x) for x in w[1:4]] for w in blocks["POINTS"]}
    tracks = [(w[0], int(w[1]), float(w[2]), float(w[3])) for w in blocks["TRACKS"]]
    return shot, cameras, points, tracks


def reprojection(shot, cameras, points, tracks):
    """The RMS error in pixels and the fewest solved trackers seen on a frame."""
    width, height, aspect = shot
    squares, seen = [], {frame: 0 for frame in cameras}
    for name, frame, u, v in tracks:
        if name not in points or frame not in cameras:
            continue
        camera = cameras[frame]
        ray = [p - c for p, c in zip(points[name], camera)]
        x, y, z = (sum(a * b for a, b in zip(camera[i:i + 3], ray)) for i in (3, 6, 9))
        depth = -z * math.tan(math.radians(camera[12]) / 2)
        squares.append(((x / depth - u) * width / 2) ** 2 + ((-aspect * y / depth - v) * height / 2) ** 2)
        seen[frame] += 1
    return math.sqrt(sum(squares) / len(squares)), min(seen.values())


CAMERA_FRAMES = os.path.join(ROOT, "tests", "support", "blender", "camera_frames.py")


def blender_cameras(exported, kind, shot, folder):
    """Blender's camera on each frame, from camera_frames.py: frame to its values; None when this Blender can't read
    the kind of file."""
    out = os.path.join(folder, "blender-%s.txt" % kind)
    command = ["blender", "-b", "--factory-startup", "--python-exit-code", "1"]
    if kind == "py":
        command += ["--python", exported]
    command += ["--python", CAMERA_FRAMES, "--", exported, kind, str(int(shot[0])), str(int(shot[1])), out]
    # Blender takes its Python library from the first interpreter on the path, which may not be its own.
    environment = dict(os.environ, PATH=os.defpath + os.pathsep + os.environ["PATH"])
    result = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=300)
    check(result.returncode == 0, "Blender failed on %s:\n%s" % (exported, result.stdout + result.stderr))
    lines = open(out).read().splitlines()
    if lines[:1] == ["no Alembic"]:
        return None
    return {int(w[0]): [float(x) for x in w[1:]] for w in map(str.split, lines)}


def check_blender_cameras(out, shot, cameras, folder):
    """The exported FBX, Alembic and Blender script, each read by Blender, against the solve on frames across it."""
    if not shutil.which("blender"):
        print("Blender is not installed: the exported cameras are not read back")
        return
    reach = max(abs(x) for camera in cameras.values() for x in camera[:3])
    sensors = set()
    # Blender's frame of ours: the FBX importer adds a frame, the script starts at 1, Alembic keeps our numbers.
    for name, kind, offset in (("scene.fbx", "fbx", 1), ("scene.py", "py", 1), ("scene.abc", "abc", 0)):
        seen = blender_cameras(os.path.join(out, "exports", name), kind, shot, folder)
        if seen is None:
            print("This Blender reads no Alembic: the Alembic camera is not read back")
            continue
        for frame in (0, 1, FRAMES // 2, FRAMES - 1):
            solved, got = cameras[frame], seen.get(frame + offset)
            check(got is not None, "%s: Blender has no frame %d" % (name, frame + offset))
            place = max(abs(a - b) for a, b in zip(got[:3], solved[:3]))
            axes = max(abs(a - b) for a, b in zip(got[3:12], solved[3:12]))
            check(place < 1e-4 * reach and axes < 1e-4, "%s, frame %d: the camera is %.3g away and turned %.3g off" % (
                name, frame, place, axes))
            fov, lens, sensor = got[12:15]
            check(abs(fov - solved[12]) < 1e-3, "%s, frame %d: a field of view of %.4f degrees against the solve's "
                  "%.4f" % (name, frame, fov, solved[12]))
            check(abs(lens - sensor / 2 / math.tan(math.radians(solved[12]) / 2)) < 1e-3,
                  "%s, frame %d: a %.3f mm lens on a %.3f mm sensor" % (name, frame, lens, sensor))
            sensors.add(round(sensor, 4))
    check(len(sensors) == 1, "the sensors differ: %s" % sorted(sensors))


def distance_spread(solved, true):
    """How far the solved path's distances between frames stray from the true ones, once scaled: 0 for a perfect
    path, whatever its scale, turn and shift."""
    pairs = [(i, j) for i in range(len(true)) for j in range(i + 5, len(true), 5)]
    ratios = [math.dist(solved[i], solved[j]) / math.dist(true[i], true[j]) for i, j in pairs]
    mean = sum(ratios) / len(ratios)
    return math.sqrt(sum((r / mean - 1) ** 2 for r in ratios) / len(ratios))


def main():
    bin_folder, render = sys.argv[1], sys.argv[2]
    environment = dict(os.environ, MORAVELLE_BIN=bin_folder)
    with tempfile.TemporaryDirectory(prefix="solve-shot-test-") as folder:
        footage = os.path.join(folder, "footage")
        os.makedirs(footage)
        movie, truth = os.path.join(footage, "orbit.mp4"), os.path.join(folder, "truth.txt")
        subprocess.run([render, movie, "move=orbit", "width=480", "height=270", "frames=%d" % FRAMES,
                        "truth=" + truth], check=True)
        out = os.path.join(folder, "out")
        result = subprocess.run([SOLVE_SHOT, movie, out, "--exports"], env=environment, capture_output=True,
                                text=True, timeout=600)
        check(result.returncode == 0, "solve-shot failed:\n" + result.stdout + result.stderr)
        last = result.stdout.strip().splitlines()[-1]
        check(last.startswith("%d frames, " % FRAMES), "the last line says: " + last)
        check("solver's error " in last and " px over every exported observation" in last,
              "the last line doesn't name both errors: " + last)
        check(os.listdir(footage) == ["orbit.mp4"], "files appeared beside the footage: %s" % os.listdir(footage))
        for name in ("scene.mvi", "scene.fbx", "solve.txt"):
            check(os.path.getsize(os.path.join(out, name)) > 0, name + " is missing")

        shot, cameras, points, tracks = read_solve(os.path.join(out, "solve.txt"))
        check(sorted(cameras) == list(range(FRAMES)), "solved frames: %s" % sorted(cameras))
        rms, fewest = reprojection(shot, cameras, points, tracks)
        check(rms < 0.5, "RMS error %.3f px" % rms)
        check(fewest >= 12, "a frame keeps only %d trackers" % fewest)
        true_path = [[float(x) for x in line.split()[1:4]] for line in open(truth)]
        spread = distance_spread([cameras[f][:3] for f in range(FRAMES)], true_path)
        check(spread < 0.01, "the path's shape is off by %.2f %%" % (100 * spread))
        check(any(line.startswith("exports: FBX ") for line in result.stdout.splitlines()),
              "solve-shot timed no exporters:\n" + result.stdout)
        check_blender_cameras(out, shot, cameras, folder)

        # A crate moves through a dolly shot: with its matte as the image roto layer of a moving object, the crate
        # solves on every frame and follows its true path in the camera's frame, up to its own scale.
        crate, crate_truth = os.path.join(folder, "crate.mp4"), os.path.join(folder, "crate-object.txt")
        matte = os.path.join(folder, "crate-matte")
        subprocess.run([render, crate, "move=dolly", "moving-object=1", "width=480", "height=270",
                        "frames=%d" % FRAMES, "matte=" + matte, "object-truth=" + crate_truth], check=True)
        crate_out = os.path.join(folder, "out-crate")
        result = subprocess.run([SOLVE_SHOT, crate, crate_out, "--object", os.path.join(matte, "matte.0000.png")],
                                env=environment, capture_output=True, text=True, timeout=600)
        check(result.returncode == 0, "solve-shot --object failed:\n" + result.stdout + result.stderr)
        _, crate_cameras, _, _ = read_solve(os.path.join(crate_out, "solve.txt"))
        objects = road.read_objects(os.path.join(crate_out, "objects.txt"))
        check(len(objects) == 1, "moving objects exported: %s" % list(objects))
        (object_error, object_rows), = objects.values()
        check(sorted(object_rows) == list(range(FRAMES)), "the crate's solved frames: %s" % sorted(object_rows))
        check(object_error < 0.6, "the crate's error %.3f px" % object_error)
        object_path, object_turn = road.object_figures(crate_cameras, object_rows,
                                                       road.truth_path_with_axes(crate_truth))
        check(object_path < 2 and object_turn < 0.6, "the crate's path is %.2f %% off, its turn %.2f degrees" % (
            object_path, object_turn))
        result = subprocess.run([SOLVE_SHOT, crate, os.path.join(folder, "out-no-matte"), "--object",
                                 os.path.join(folder, "no-such-matte.png")], env=environment, capture_output=True,
                                text=True, timeout=600)
        check(result.returncode == 1 and "no such matte" in result.stderr,
              "a missing matte answered %d:\n%s" % (result.returncode, result.stdout + result.stderr))

        # A motion-JPEG stream, as cameras write them, opens and solves.
        stream = os.path.join(folder, "orbit.mjpeg")
        subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-c:v", "mjpeg", "-q:v", "2", "-f", "mjpeg", stream],
                       check=True)
        result = subprocess.run([SOLVE_SHOT, stream, os.path.join(folder, "out-stream")], env=environment,
                                capture_output=True, text=True, timeout=600)
        check(result.returncode == 0 and "opened orbit.mjpeg: 480 x 270, %d frames" % FRAMES in result.stdout,
              "the motion-JPEG stream answered %d:\n%s" % (result.returncode, result.stdout + result.stderr))

        # A damaged movie: the tool says why it did not open.
        broken = os.path.join(folder, "broken.mp4")
        with open(broken, "wb") as file:
            file.write(b"not a movie" * 100)
        result = subprocess.run([SOLVE_SHOT, broken, os.path.join(folder, "out-broken")], env=environment,
                                capture_output=True, text=True, timeout=600)
        check(result.returncode == 1 and "the movie can't be decoded" in result.stderr,
              "a damaged movie answered %d:\n%s" % (result.returncode, result.stdout + result.stderr))

        # A still, flat grey shot has nothing to track: the tool says so and fails.
        still = os.path.join(folder, "still")
        subprocess.run([render, still, "move=still", "width=160", "height=90", "frames=6", "exposure=0",
                        "noise=0"], check=True)
        result = subprocess.run([SOLVE_SHOT, still, os.path.join(folder, "out-still")], env=environment,
                                capture_output=True, text=True, timeout=600)
        check(result.returncode != 0 and "did not solve" in result.stderr,
              "a shot with nothing to track answered %d:\n%s" % (result.returncode, result.stdout + result.stderr))
        check(sorted(os.listdir(still)) == sorted(f for f in os.listdir(still) if f.endswith(".png")),
              "files appeared beside the image sequence: %s" % os.listdir(still))
    print("solve-shot passed: %.3f px RMS, at least %d trackers a frame; the crate %.3f px, its path %.2f %% off, "
          "its turn %.2f degrees" % (rms, fewest, object_error, object_path, object_turn))


if __name__ == "__main__":
    main()

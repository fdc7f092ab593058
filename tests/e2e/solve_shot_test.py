#!/usr/bin/env python3
"""A small rendered shot goes through tools/solve-shot: the whole road from a movie file to an exported camera.

usage: solve_shot_test.py BIN_FOLDER RENDER_SHOT

The camera that comes back must cover every frame, keep enough trackers on each, reproject its trackers within half a
pixel, and follow the true path up to scale, turn and shift; the last line names both errors. Nothing may be written
beside the footage. A shot with nothing to track, and a file that can't be read, must end non-zero with the reason; the
same shot as a motion-JPEG stream solves.
"""

import math
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOLVE_SHOT = os.path.join(ROOT, "tools", "solve-shot")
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
        result = subprocess.run([SOLVE_SHOT, movie, out], env=environment, capture_output=True, text=True,
                                timeout=600)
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
    print("solve-shot passed: %.3f px RMS, at least %d trackers a frame" % (rms, fewest))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""road.py [NAME [SHOT...]]: the whole road, from footage to an exported camera, on rendered shots and filmed clips.

With no argument, lists the benchmarks; with a name, runs that one:
  road       renders the 1080p shots once (into build/road), solves each with tools/solve-shot and the shipped
             settings, and compares the solve with the renderer's truth: frames solved, the fewest trackers on a
             frame, RMS reprojection error, path error and focal length; an ordinary move's path must also be no
             worse than that of a full adjustment of the same tracks, strays left out, with the true focal length,
             started from the truth (solve-truth's reference=); a stereo pair's row adds the right eye's
             path error and the distance between the eyes. On the moving-object shot the road sets the crate up as an
             artist would: a moving object whose image roto layer is the renderer's matte of the crate, so that the
             features inside it are the object's; its row adds the object's path in the camera's frame against the
             truth, up to the object's own scale (which no solve can know), in per cent of that path's length, and
             its worst turn against the truth. Folders of public footage join the table when MORAVELLE_FOOTAGE names
             the folder that holds them (office, cube, pan, ditch). The shots rendered with blur have motion blur,
             sensor noise, harder compression and shake: the full orbit's first and last cameras must be as far apart
             as the truth has them, and the fast pan and travel's tracks must move 80 to 100 pixels a frame.
  speed      the road of the 1080p orbit and of a 480-frame 720p walk of its own, side by side with ffmpeg's decode
             of the same movies: each road must take at most SPEED_RATIO times the decode, and blip detection must
             keep up with the reader; then a whole 630-frame 640×480 hand-held shot is solved and every exporter of a
             whole shot run on it, each of which must take at most EXPORT_SHARE of the solve's stages; with --figures
             these are printed and not judged, as ./check prints them.
  road_long  a 1,000-frame 1080p shot against its first 200 frames: the time taken, at most 7 times as long, and
             the program's peak memory, at most the frame cache's budget and 1 GB.
  real       every filmed clip of the folder that MORAVELLE_FOOTAGE names, solved by the road beside COLMAP's solve
             of the same clip: frames solved, RMS reprojection error over every exported observation and without
             the strays more than 4 px off their point (COLMAP's model drops those), with how many there are, focal
             length (and against a calibrated lens),
             path against the clip's truth where it has one and against COLMAP's path after the best similarity fit,
             and time. COLMAP's solve is the one stored with the clip (colmap.txt: its centres and its own figures),
             else one that an earlier `real --rerun-colmap` left, whose observations the same reprojection code as
             the road's judges; `--rerun-colmap` runs COLMAP again on every clip (minutes a clip), installing
             Debian's colmap package first when it is missing. CLIP names after it keep to those clips. The road must
             solve every frame that COLMAP solves, without a warning, at an RMS no larger than COLMAP's, with the focal
             length within 2 % of COLMAP's (3 % of a calibrated lens) and the path within 1 % of COLMAP's (or no
             further from the truth than COLMAP's, where there is one); a clip that it has solved whole (REAL_WHOLE)
             it must solve every frame of, at most at that clip's RMS.
A missed goal fails the run. Figures from solve-truth tell which stage lost a missed one: "tracks" is the least
RMS that any solve of the 2-D tracks could reach with the true cameras, and on the moving-object row "its tracks" the
same for the object's tracks with its true path.

The road runs on CORES processors (6 unless the variable says otherwise), and a second table sets each rendered shot's
road beside ffmpeg's decode of the same movie and the program's own reader's (tools/read-movie, one thread and CORES),
on the same processors in the same run, with every part of the road that solve-shot times, its ratio to ffmpeg's
decode and the processor seconds that the program spent in it, so that a part that trades processors for time shows. "blips" is the frames a second of blip detection against the reader's.
"""

import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "release", "bin")
WORK = os.path.join(ROOT, "build", "road")
HD = ["width=1920", "height=1080"]

# Motion blur from a shutter open half the frame, sensor noise and harder compression.
ROUGH = ["shutter=0.5", "noise=3", "crf=28"]
# key, name, render-shot options, solve-shot switches, goals: RMS px, path %, focal % (None: a shot solved in the wrong
# mode, which must warn or fail, and must not pass as solved).
RENDERED = [
    ("dolly", "dolly", ["move=dolly"], [], (0.4, 0.05, 0.5)),
    ("orbit", "orbit", ["move=orbit"], [], (0.4, 0.05, 0.5)),
    ("handheld", "hand-held", ["move=handheld"], [], (0.4, 0.05, 0.5)),
    ("walk", "forward walk", ["move=walk"], [], (0.4, 0.05, 0.5)),
    ("orbit-zoom", "orbit, zooming 60° to 40°", ["move=orbit", "final-fov=40"], ["--zoom"], (0.5, 0.2, 2)),
    ("dolly-zoom", "dolly, zooming 60° to 40°", ["move=dolly", "final-fov=40"], ["--zoom"], (0.5, 0.2, 2)),
    ("barrel", "orbit through a barrel lens", ["move=orbit", "distortion=0.1"], ["--distortion"], (0.5, 0.2, 2)),
    ("full-orbit", "full orbit", ["move=full-orbit"], [], (0.4, 0.05, 0.5)),
    ("drive", "drive through a 98° turn", ["move=drive"], [], (0.4, 0.1, 1)),
    ("pan", "pan, in Tripod mode", ["move=pan"], ["--tripod"], (0.4, None, 0.5)),
    ("zoom-as-fixed", "zoom 60° to 30° as a fixed lens", ["move=still", "final-fov=30"], [], None),
    ("walk-as-tripod", "forward walk in Tripod mode", ["move=walk"], ["--tripod"], None),
    ("pan-as-free", "pan without Tripod mode", ["move=pan"], [], None),
    ("moving-object", "dolly past a moving crate", ["move=dolly", "moving-object=1"], [], (0.4, 0.05, 0.5)),
    # Renders with some of what filmed footage has: shake, motion blur from a shutter open half the frame, sensor noise
    # and harder compression. They are held to the goals of the public footage below; what the filmed clips have
    # beyond these (a real lens, rolling shutter, exposure changes, real texture) only `real` measures.
    ("full-orbit-rough", "full orbit, hand-held, rendered with blur, noise and shake",
     ["move=full-orbit"] + ROUGH + ["shake=1"], [], (1.0, 0.2, 3)),
    ("sweep-rough", "fast pan and travel, rendered with blur and noise", ["move=sweep"] + ROUGH, [], (1.0, 0.2, 3)),
    ("drive-rough", "drive through a 98° turn, rendered with blur, noise and shake",
     ["move=drive"] + ROUGH + ["shake=0.3"], [], (1.0, 0.2, 3)),
    # The same drive through a lens that bends lines, solved with the shipped settings: AUTO must find the bend itself.
    ("drive-bent-rough", "drive through a 98° turn, rendered with blur, noise and shake, barrel lens",
     ["move=drive"] + ROUGH + ["shake=0.3", "distortion=0.05"], [], (1.0, 0.2, 3)),
]
# Stereo pairs: key, name, render-shot options of the left eye, the right eye's offset to its right in metres, goals as
# above. Both eyes' paths are held to the path goal, and the solved distance between the eyes, in per cent of the true
# one once the solve is scaled to the truth, to the focal length's goal.
STEREO = [
    ("stereo", "stereo pair on a dolly, 0.1 m", ["move=dolly"], 0.1, (0.4, 0.05, 0.5)),
]
# Goals of their own: the error of the first and last tenth of the frames against the median frame's, and the worst
# frame's rotation against the truth, in degrees.
END_RATIO = {"full-orbit": 1.2, "full-orbit-rough": 1.3}
ROTATION = {"drive": 0.2, "drive-rough": 0.7}
# Shots that return to their start, and how far the gap between their first and last cameras may stray from the true
# one once the solve is scaled to the truth, in per cent of the path's length.
CLOSING = {"full-orbit-rough": 2}
# Shots solved in the wrong mode whose solve may still come out right, and the goals of the right mode's row that
# tell it (RMS pixels, path per cent, focal per cent, worst rotation in degrees): a pan solved as a free move whose
# camera finds the turn and the lens and barely travels is no wrong result, and needs no warning.
RIGHT_ANYWAY = {"pan-as-free": (0.4, None, 0.5, 0.5)}
# Shots of fast motion, and the range of their tracks' median motion, in pixels a frame.
FAST = {"sweep-rough": (80, 100)}
# Rows with a moving object, and its goals: its solve's error in pixels, its path in the camera's frame in per cent of
# that path's length, and its worst turn against the truth in degrees.
MOVING_OBJECT = {"moving-object": (0.5, 0.5, 0.5)}
# folder, first image or movie, switches, goals, true focal length in pixels.
FOOTAGE = [
    ("office", "frames", [], (1.0, 0.2, 3), 615.0),
    ("cube", "frames", [], (0.6, None, None), None),
    ("pan", "pan.mp4", ["--tripod"], (1.0, None, None), None),
    ("ditch", "ditch.mp4", [], (1.0, None, None), None),
]
LEAST_TRACKERS = 12
# Rows with a path goal this tight, solved with no switches, are ordinary moves.
ORDINARY_PATH = 0.05


def pin_cores():
    """Keeps this process and everything it starts on the first CORES processors it may use; returns their count."""
    allowed = sorted(os.sched_getaffinity(0))
    cores = allowed[:max(int(os.environ.get("CORES", "6")), 1)]
    os.sched_setaffinity(0, cores)
    return len(cores)


def seconds_of(command):
    started = time.time()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.time() - started


def decode_figures(movie, cores):
    """Seconds for ffmpeg's decode of the movie to RGB, and for the program's reader on one thread and on `cores`."""
    ffmpeg = seconds_of(["ffmpeg", "-v", "error", "-threads", str(cores), "-i", movie, "-pix_fmt", "rgb24", "-f", "null",
                         "-"])
    reader = {}
    for threads in (1, cores):
        result = subprocess.run([os.path.join(BIN, "read-movie"), movie, "threads=%d" % threads], check=True,
                                capture_output=True, text=True)
        reader[threads] = float(result.stdout.split()[4])
    return ffmpeg, reader


def print_speed(speeds, cores):
    """The road and its parts against the decode of the same movie, each part's processor seconds beside its own."""
    print("\nspeed on %d cores, seconds, in brackets the ratio to ffmpeg's decode of the same movie, and after a slash"
          " the processor seconds that the program spent:" % cores)
    for name, run, ffmpeg, reader in speeds:
        times, cpu = run.get("times", {}), run.get("cpu", {})
        best = min(reader.values())
        print("%-30s road %5.2f (%.1f) / %.2f  ffmpeg %5.2f  reader %5.2f (%.2f), on %d threads %5.2f (%.2f)" % (
            name, run["seconds"], run["seconds"] / ffmpeg, sum(cpu.values()), ffmpeg, reader[1], reader[1] / ffmpeg,
            cores, reader[cores], reader[cores] / ffmpeg))
        print("    " + ", ".join("%s %.2f (%.1f)%s" % (part, value, value / ffmpeg,
                                                    " / %.2f" % cpu[part] if part in cpu else "")
                                 for part, value in times.items()))
        blips = times.get("Computing Blips")
        if blips:
            fixed = sum(times.get(part, 0) for part in FIXED_PARTS)
            print("    blips %.0f frames a second against the reader's %.0f; the parts that are no stage %.2f s" % (
                run["total"] / blips, run["total"] / best, fixed))


FIXED_PARTS = ("start-up", "opening", "noticing", "export", "save", "quit", "clean-up")


def build(*targets):
    subprocess.run([os.path.join(ROOT, "tools", "build"), "release", *targets], check=True, stdout=sys.stderr)


def render(name, options, frames=100, moving_object=False):
    """The shot's movie and true path, rendered on first use; with `moving_object`, also the first image of the moving
    object's matte sequence and the object's true path in the camera's frame."""
    os.makedirs(WORK, exist_ok=True)
    movie, truth = os.path.join(WORK, name + ".mp4"), os.path.join(WORK, name + "-truth.txt")
    matte, object_truth = os.path.join(WORK, name + "-matte"), os.path.join(WORK, name + "-object.txt")
    extra = ["matte=" + matte, "object-truth=" + object_truth] if moving_object else []
    wanted = [movie, truth] + ([os.path.join(matte, "matte.%04d.png" % (frames - 1)), object_truth] if extra else [])
    if not all(map(os.path.exists, wanted)):
        subprocess.run([os.path.join(BIN, "render-shot"), movie + ".part.mp4", *options, "frames=%d" % frames,
                        "truth=" + truth, *extra], check=True)
        os.replace(movie + ".part.mp4", movie)
    if moving_object:
        return movie, truth, os.path.join(matte, "matte.0000.png"), object_truth
    return movie, truth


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


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


# An observation further than this many pixels from where its point projects is a stray: COLMAP's mapper drops such
# observations from its model, so its RMS is over the rest.
STRAY_PX = 4.0


def reprojection(shot, cameras, points, tracks, by_frame=None, within=None):
    """RMS error in pixels over every exported observation, and the fewest solved trackers on a frame; `by_frame`, a
    dictionary, gets each frame's squared errors, and `within`, a dictionary, the RMS without the strays ("rms") and
    how many observations are strays ("strays") of how many ("observations")."""
    width, height, aspect = shot
    squares, seen = [], {frame: 0 for frame in cameras}
    for name, frame, u, v in tracks:
        if name in points and frame in cameras:
            camera = cameras[frame]
            ray = [p - c for p, c in zip(points[name], camera)]
            x, y, z = (dot(camera[i:i + 3], ray) for i in (3, 6, 9))
            depth = -z * math.tan(math.radians(camera[12]) / 2)
            squares.append(((x / depth - u) * width / 2) ** 2 + ((-aspect * y / depth - v) * height / 2) ** 2)
            seen[frame] += 1
            if by_frame is not None:
                by_frame.setdefault(frame, []).append(squares[-1])
    if within is not None:
        kept = [square for square in squares if square <= STRAY_PX ** 2]
        within.update(rms=math.sqrt(sum(kept) / len(kept)) if kept else math.inf, strays=len(squares) - len(kept),
                      observations=len(squares))
    return (math.sqrt(sum(squares) / len(squares)) if squares else math.inf), min(seen.values(), default=0)


def median_motion(shot, tracks):
    """The median distance a tracker moves from one frame to the next, in pixels."""
    width, height, _ = shot
    last, steps = {}, []
    for name, frame, u, v in sorted(tracks, key=lambda t: (t[0], t[1])):
        if name in last and last[name][0] == frame - 1:
            steps.append(math.hypot((u - last[name][1]) * width / 2, (v - last[name][2]) * height / 2))
        last[name] = (frame, u, v)
    return sorted(steps)[len(steps) // 2] if steps else None


def closing_error(solved, true):
    """How far the gap between the first and last cameras strays from the true one, the solve scaled to the truth, in
    per cent of the true path's length."""
    scale = similarity_scale(solved, true)
    length = sum(map(math.dist, true, true[1:]))
    return 100 * abs(scale * math.dist(solved[0], solved[-1]) - math.dist(true[0], true[-1])) / length


def top_eigenvector(m):
    """Of a symmetric 4x4 matrix, by Jacobi rotations."""
    a = [row[:] for row in m]
    vectors = [[float(i == j) for j in range(4)] for i in range(4)]
    for _ in range(50):
        off = sum(a[i][j] ** 2 for i in range(4) for j in range(4) if i != j)
        if off < 1e-30:
            break
        for p in range(3):
            for q in range(p + 1, 4):
                if abs(a[p][q]) < 1e-300:
                    continue
                theta = (a[q][q] - a[p][p]) / (2 * a[p][q])
                t = math.copysign(1, theta) / (abs(theta) + math.sqrt(theta * theta + 1))
                c = 1 / math.sqrt(t * t + 1)
                s = t * c
                for k in range(4):
                    akp, akq = a[k][p], a[k][q]
                    a[k][p], a[k][q] = c * akp - s * akq, s * akp + c * akq
                for k in range(4):
                    apk, aqk = a[p][k], a[q][k]
                    a[p][k], a[q][k] = c * apk - s * aqk, s * apk + c * aqk
                for k in range(4):
                    vkp, vkq = vectors[k][p], vectors[k][q]
                    vectors[k][p], vectors[k][q] = c * vkp - s * vkq, s * vkp + c * vkq
    best = max(range(4), key=lambda i: a[i][i])
    return [vectors[k][best] for k in range(4)]


def path_error(solved, true):
    """RMS distance of the solved path from the true one after the best similarity fit (Horn's closed form), in per
    cent of the true path's length."""
    def centred(path):
        mean = [sum(axis) / len(path) for axis in zip(*path)]
        return [[x - m for x, m in zip(p, mean)] for p in path]

    a, b = centred(solved), centred(true)
    (xx, xy, xz), (yx, yy, yz), (zx, zy, zz) = ([dot(i, j) for j in zip(*b)] for i in zip(*a))
    n = [[xx + yy + zz, yz - zy, zx - xz, xy - yx], [yz - zy, xx - yy - zz, xy + yx, zx + xz],
         [zx - xz, xy + yx, yy - xx - zz, yz + zy], [xy - yx, zx + xz, yz + zy, zz - xx - yy]]
    w, i, j, k = top_eigenvector(n)
    turn = [[w * w + i * i - j * j - k * k, 2 * (i * j - w * k), 2 * (i * k + w * j)],
            [2 * (i * j + w * k), w * w - i * i + j * j - k * k, 2 * (j * k - w * i)],
            [2 * (i * k - w * j), 2 * (j * k + w * i), w * w - i * i - j * j + k * k]]
    turned = [[dot(row, p) for row in turn] for p in a]
    spread = sum(dot(p, p) for p in turned)
    scale = sum(dot(p, q) for p, q in zip(turned, b)) / spread if spread else 0
    squares = sum(math.dist([scale * x for x in p], q) ** 2 for p, q in zip(turned, b))
    length = sum(map(math.dist, true, true[1:]))
    return 100 * math.sqrt(squares / len(b)) / length if length > 1e-9 else None


def similarity_scale(solved, true):
    """The scale of the best similarity fit of the solved points to the true ones (the RMS spread's ratio, which the
    best fit's scale is when the two differ by a similarity alone)."""
    def spread(path):
        mean = [sum(axis) / len(path) for axis in zip(*path)]
        return math.sqrt(sum(math.dist(p, mean) ** 2 for p in path) / len(path))

    return spread(true) / spread(solved) if spread(solved) else math.inf


def read_objects(path):
    """The exported moving objects: each name's solve error in pixels and its rows by frame (place, then its x, y and
    z axes, in the world)."""
    objects, current = {}, None
    for words in filter(None, map(str.split, open(path))):
        if words[0] == "OBJECT":
            current = objects[words[1]] = (float(words[2]), {})
        elif words[0] == "TRACKS":
            current = None
        elif current is not None:
            current[1][int(words[0])] = [float(x) for x in words[1:13]]
    return objects


def solve_linear(a, b):
    """x with a x = b, a square and well conditioned, by elimination with partial pivoting."""
    n = len(b)
    m = [row[:] + [value] for row, value in zip(a, b)]
    for column in range(n):
        pivot = max(range(column, n), key=lambda r: abs(m[r][column]))
        m[column], m[pivot] = m[pivot], m[column]
        for r in range(n):
            if r != column:
                factor = m[r][column] / m[column][column]
                m[r] = [x - factor * y for x, y in zip(m[r], m[column])]
    return [m[r][n] / m[r][r] for r in range(n)]


def quaternion(m):
    """Of a rotation matrix given by rows: (w, x, y, z)."""
    w = math.sqrt(max(0.0, 1 + m[0][0] + m[1][1] + m[2][2])) / 2
    x = math.copysign(math.sqrt(max(0.0, 1 + m[0][0] - m[1][1] - m[2][2])) / 2, m[2][1] - m[1][2])
    y = math.copysign(math.sqrt(max(0.0, 1 - m[0][0] + m[1][1] - m[2][2])) / 2, m[0][2] - m[2][0])
    z = math.copysign(math.sqrt(max(0.0, 1 - m[0][0] - m[1][1] + m[2][2])) / 2, m[1][0] - m[0][1])
    return [w, x, y, z]


def object_figures(cameras, solved, true):
    """A moving object's solve against its truth, both in the camera's frame (x right, y up, z back), on the frames
    that both have: the RMS distance of its path, in per cent of the path's length, and its worst turn, in degrees.

    The solve knows the object only up to its own scale, and its origin and axes are its own choice: the solved
    place is s (p + R o) for the true place p and turn R, an unknown scale s and an unknown spot o of the object, and
    the solved turn is R Q for an unknown fixed turn Q. s and s o come from a linear least-squares fit; Q is the mean
    of R^T times the solved turn over the frames, and the worst turn is the largest angle between a frame's and Q."""
    frames = sorted(cameras.keys() & solved.keys() & true.keys())
    if len(frames) < 2:
        return None, None
    places, turns = [], []
    for f in frames:
        camera, row = cameras[f], solved[f]
        axes = [camera[3:6], camera[6:9], camera[9:12]]
        offset = [a - b for a, b in zip(row[0:3], camera[0:3])]
        places.append([dot(axis, offset) for axis in axes])
        # Rows of the solved turn: the camera's axes against the object's.
        turns.append([[dot(axis, row[3 + 3 * j:6 + 3 * j]) for j in range(3)] for axis in axes])
    true_turns = [[[true[f][3 + 3 * j + i] for j in range(3)] for i in range(3)] for f in frames]
    normal, right = [[0.0] * 4 for _ in range(4)], [0.0] * 4
    for f, place, turn in zip(frames, places, true_turns):
        for i in range(3):
            row = [true[f][i]] + turn[i]
            for j in range(4):
                right[j] += row[j] * place[i]
                for k in range(4):
                    normal[j][k] += row[j] * row[k]
    scale, *spot = solve_linear(normal, right)
    spot = [x / scale for x in spot]
    fitted, squares = [], 0.0
    for f, place, turn in zip(frames, places, true_turns):
        point = [true[f][i] + dot(turn[i], spot) for i in range(3)]
        fitted.append(point)
        squares += sum((p / scale - q) ** 2 for p, q in zip(place, point))
    length = sum(map(math.dist, fitted, fitted[1:]))
    path = 100 * math.sqrt(squares / len(frames)) / length if length > 1e-9 else None
    differences = [quaternion([[sum(t[k][i] * u[k][j] for k in range(3)) for j in range(3)] for i in range(3)])
                   for t, u in zip(true_turns, turns)]
    mean = top_eigenvector([[sum(q[i] * q[j] for q in differences) for j in range(4)] for i in range(4)])
    worst = max(2 * math.degrees(math.acos(min(1.0, abs(dot(mean, q))))) for q in differences)
    return path, worst


def end_ratio(by_frame):
    """The RMS of the first and of the last tenth of the frames (at least 5) against the median frame's; the larger."""
    frames = sorted(by_frame)
    errors = [math.sqrt(sum(by_frame[f]) / len(by_frame[f])) for f in frames]
    if len(errors) < 20:
        return None
    k, median = max(5, len(errors) // 10), sorted(errors)[len(errors) // 2]
    ends = [math.sqrt(sum(e * e for e in part) / k) for part in (errors[:k], errors[-k:])]
    return max(ends) / median if median else None


# Runs tools/solve-shot with the frame cache's budget set, in gigabytes, before the shot opens.
WITH_BUDGET = """import importlib.machinery, sys, types
budget, path = float(sys.argv[1]), sys.argv[2]
tool = types.ModuleType("solve_shot")
tool.__file__ = path
importlib.machinery.SourceFileLoader("solve_shot", path).exec_module(tool)
plain = tool.solve
def solve(port, *rest):
    # The end of a preferences transaction applies them.
    if port.ask('%r "DBL" "maxcache" "PREF" SETTSLATTRvar' % budget) != [] or port.ask("BEGINP") != [] or \
            port.ask("ACCEPTP") != []:
        raise tool.Failure("the cache's budget could not be set")
    return plain(port, *rest)
tool.solve = solve
sys.argv = sys.argv[2:]
tool.main()
"""


def solve(footage, switches, outdir, program=None, budget=None):
    environment = dict(os.environ, MORAVELLE_BIN=BIN)
    if program:
        environment["MORAVELLE_PROGRAM"] = program
    command = [os.path.join(ROOT, "tools", "solve-shot"), footage, outdir, *switches]
    if budget:
        command = [sys.executable, "-c", WITH_BUDGET, str(budget)] + command
    started = time.time()
    result = subprocess.run(command, env=environment, capture_output=True, text=True)
    seconds = time.time() - started
    opened = [line for line in result.stdout.splitlines() if line.startswith("opened ")]
    total = int(opened[0].split()[-2]) if opened else 0
    def parts(prefix):
        lines = [line for line in result.stdout.splitlines() if line.startswith(prefix)]
        figures = {}
        for part in lines[0][len(prefix):].split(", ") if lines else []:
            label, _, value = part.rpartition(" ")
            figures[label] = float(value)
        return figures

    times, cpu = parts("times: "), parts("cpu: ")
    # 3: solved, with warnings about the camera.
    if result.returncode not in (0, 3):
        # The reason is the last line that says more than that the solve failed.
        said = [line.strip() for line in result.stderr.splitlines() if line.strip()] or ["no reason given"]
        reasons = [line for line in said if line not in ("Scene not solved.", "Cancelled or failed solving.")]
        return {"failure": (reasons or said)[-1], "total": total,
                "seconds": seconds}
    warnings = [line[len("warning: "):] for line in result.stdout.splitlines() if line.startswith("warning: ")]
    exported = [line for line in result.stdout.splitlines() if line.startswith("exports: ")]
    exports = {}
    for part in exported[0][len("exports: "):].split(", ") if exported else []:
        label, _, value = part.rpartition(" ")
        exports[label] = float(value)
    shot, cameras, points, tracks = read_solve(os.path.join(outdir, "solve.txt"))
    by_frame, within = {}, {}
    rms, fewest = reprojection(shot, cameras, points, tracks, by_frame, within)
    return {"total": total, "frames": len(cameras), "fewest": fewest, "rms": rms, "seconds": seconds, "times": times,
            "cpu": cpu,
            "rms_kept": within["rms"], "strays": within["strays"], "observations": within["observations"],
            "warnings": warnings, "ends": end_ratio(by_frame), "motion": median_motion(shot, tracks),
            "cameras": cameras, "focal": [shot[0] / 2 / math.tan(math.radians(c[12]) / 2) for c in cameras.values()],
            "exports": exports, "trackers": len(points)}


def truth_path(path):
    return {int(w[0]): [float(x) for x in w[1:4]] for w in map(str.split, open(path)) if w}


def truth_path_with_axes(path):
    return {int(w[0]): [float(x) for x in w[1:13]] for w in map(str.split, open(path)) if w}


def stage_figures(solve_txt, options, truth, reference=None, objects=None):
    """solve-truth's figures: the least RMS of the tracks and the focal length against the truth, per frame; with
    `reference`, a path, the full adjustment of the same tracks with the true focal length is written there; with
    `objects`, the exported moving objects, the least RMS of the first one's tracks too."""
    extra = (["reference=" + reference] if reference else []) + (["objects=" + objects] if objects else [])
    result = subprocess.run([os.path.join(BIN, "solve-truth"), solve_txt, *HD, *options, "frames=100", "truth=" + truth,
                             *extra], capture_output=True, text=True, check=True)
    figures = {}
    for line in result.stdout.splitlines():
        words = line.split()
        if line.startswith("  least possible RMS"):
            figures["tracks"] = float(words[3])
            figures["tracks_kept"] = float(words[5])
        elif line.startswith("  focal length against the truth"):
            figures["focal_mean"], figures["focal_worst"] = float(words[5]), float(words[9])
        elif line.startswith("  rotation against the truth"):
            figures["rotation"] = float(words[4])
        elif line.startswith("  the object's least possible RMS"):
            figures["object_tracks"], figures["object_tracks_kept"] = float(words[5]), float(words[7])
    return figures


def moving_object_figures(run, outdir, object_truth, goals):
    """The moving object's part of its row: the text, and the checks against the goals (error, path, turn)."""
    objects = read_objects(os.path.join(outdir, "objects.txt"))
    if len(objects) != 1:
        return "%d moving objects exported" % len(objects), [(False, "one moving object")]
    (error, rows), = objects.values()
    path, turn = object_figures(run["cameras"], rows, truth_path_with_axes(object_truth))
    error_goal, path_goal, turn_goal = goals
    if path is None:
        return "the object solved on %d frames" % len(rows), [(False, "object solved")]
    text = "object: %d of %d frames, %.3f px, path %.4f %% in the camera's frame, turn %.3f°" % (
        len(rows), run["total"], error, path, turn)
    return text, [(len(rows) == run["total"], "object's frames solved"), (error <= error_goal, "object's error"),
                  (path <= path_goal, "object's path"), (turn <= turn_goal, "object's turn")]


class Table:
    def __init__(self):
        self.missed = []
        print("%-30s %9s %7s %8s %9s %-18s %6s  %s" % ("shot", "frames", "fewest", "RMS px", "path %", "focal",
                                                      "time s", "stages"))

    def row(self, name, run, goals, path=None, focal=None, extra="", more=(), right=False):
        """`more`: further checks, each (met, what); goals None for a shot solved in the wrong mode, and `right` when
        such a solve meets the right mode's goals all the same."""
        if "failure" in run:
            print("%-30s did not solve: %s" % (name, run["failure"]))
            if goals is not None:
                self.missed.append(name + ": did not solve")
            return
        warnings = run.get("warnings", [])
        if goals is None:
            if not warnings and not right:
                self.missed.append(name + ": solved in the wrong mode without a warning")
            checks = []
        else:
            rms_goal, path_goal, focal_goal = goals
            checks = [(run["frames"] == run["total"], "frames solved"), (run["fewest"] >= LEAST_TRACKERS, "trackers"),
                      (run["rms"] <= rms_goal, "RMS"), (not warnings, "warned")]
            if path is not None and path_goal is not None:
                checks.append((path <= path_goal, "path"))
            if focal is not None and focal_goal is not None:
                checks.append((abs(focal) <= focal_goal, "focal"))
            checks += list(more)
        self.missed += ["%s: %s" % (name, what) for met, what in checks if not met]
        print("%-30s %4d of %-3d %6d %8.3f %9s %-18s %6.0f  %s" % (
            name, run["frames"], run["total"], run["fewest"], run["rms"], "" if path is None else "%.4f" % path,
            "" if focal is None else "%+.2f %%" % focal, run["seconds"], extra), flush=True)
        for warning in warnings:
            print("%-30s warns: %s" % ("", warning))

    def finish(self):
        for miss in self.missed:
            print("MISSED " + miss)
        return 1 if self.missed else 0


def road(only):
    build("moravelle", "prepare-user-folder", "render-shot", "solve-truth", "read-movie")
    cores = pin_cores()
    table, speeds = Table(), []
    for key, name, options, switches, goals in RENDERED:
        if only and key not in only:
            continue
        # A moving object's matte is how the artist tells the program where the object is, not a solving switch.
        setup = []
        if key in MOVING_OBJECT:
            movie, truth, matte, object_truth = render(key, HD + options, moving_object=True)
            setup = ["--object", matte]
        else:
            movie, truth = render(key, HD + options)
        outdir = os.path.join(WORK, key + "-solved")
        run = solve(movie, switches + setup, outdir)
        if "failure" in run:
            table.row(name, run, goals)
            continue
        true = truth_path(truth)
        frames = sorted(true.keys() & run["cameras"].keys())
        path = path_error([run["cameras"][f][:3] for f in frames], [true[f] for f in frames])
        # An ordinary move's path is held to what a full adjustment of the same tracks with the true focal length gives.
        ordinary = goals is not None and not switches and goals[1] is not None and goals[1] <= ORDINARY_PATH
        reference = os.path.join(outdir, "reference.txt") if ordinary else None
        objects = os.path.join(outdir, "objects.txt") if key in MOVING_OBJECT else None
        stages = stage_figures(os.path.join(outdir, "solve.txt"), options, truth, reference, objects)
        # A zoom is judged on its worst frame, a fixed lens on its one value.
        focal = stages["focal_worst"] if "--zoom" in switches else stages["focal_mean"]
        extra, more = "tracks %.3f, %.3f without strays" % (stages["tracks"], stages["tracks_kept"]), []
        if run["ends"] is not None:
            extra += ", ends %.2f of the median frame's error" % run["ends"]
            if key in END_RATIO:
                more.append((run["ends"] <= END_RATIO[key], "error at the ends"))
        if "rotation" in stages:
            extra += ", rotation %.3f°" % stages["rotation"]
            if key in ROTATION:
                more.append((stages["rotation"] <= ROTATION[key], "rotation"))
        right = False
        if key in RIGHT_ANYWAY:
            rms_goal, path_goal, focal_goal, rotation_goal = RIGHT_ANYWAY[key]
            right = (run["frames"] == run["total"] and run["rms"] <= rms_goal and
                     (path_goal is None or (path is not None and path <= path_goal)) and
                     focal is not None and abs(focal) <= focal_goal and
                     stages.get("rotation", math.inf) <= rotation_goal)
            if right:
                extra += ", right in spite of the mode"
        if key in CLOSING:
            closing = closing_error([run["cameras"][f][:3] for f in frames], [true[f] for f in frames])
            extra += ", first and last cameras %.2f %% of the path off the true gap" % closing
            more.append((closing <= CLOSING[key] and frames[0] == 0 and frames[-1] == max(true), "closing"))
        if key in FAST:
            low, high = FAST[key]
            extra += ", tracks move a median %.0f px a frame" % run["motion"]
            more.append((low <= run["motion"] <= high, "motion of %d to %d px a frame" % (low, high)))
        if key in MOVING_OBJECT:
            text, checks = moving_object_figures(run, outdir, object_truth, MOVING_OBJECT[key])
            extra += ", " + text
            if "object_tracks" in stages:
                extra += ", its tracks %.3f, %.3f without strays" % (stages["object_tracks"],
                                                                   stages["object_tracks_kept"])
            more += checks
        if reference:
            _, adjusted, _, _ = read_solve(reference)
            both = sorted(set(frames) & adjusted.keys())
            floor = path_error([adjusted[f][:3] for f in both], [true[f] for f in both]) if both else None
            if floor is not None:
                extra += ", full adjustment's path %.4f %%" % floor
                more.append((path is not None and path <= floor, "path against the full adjustment"))
        table.row(name, run, goals, path, focal, extra, more, right)
        speeds.append((name, run, *decode_figures(movie, cores)))
    for key, name, options, offset, goals in STEREO:
        if only and key not in only:
            continue
        movie, truth = render(key + "-left", HD + options)
        right_movie, right_truth = render(key + "-right", HD + options + ["eye-offset=%g" % offset])
        outdir = os.path.join(WORK, key + "-solved")
        run = solve(movie, ["--stereo", right_movie], outdir)
        if "failure" in run:
            table.row(name, run, goals)
            continue
        true, true_right = truth_path(truth), truth_path(right_truth)
        _, right_cameras, _, _ = read_solve(os.path.join(outdir, "solve-right.txt"))
        frames = sorted(true.keys() & run["cameras"].keys() & right_cameras.keys())
        path = path_error([run["cameras"][f][:3] for f in frames], [true[f] for f in frames])
        right_path = path_error([right_cameras[f][:3] for f in frames], [true_right[f] for f in frames])
        # Both eyes fitted to the truth at once set the solve's scale; the distance between the eyes is then in metres.
        both = [run["cameras"][f][:3] for f in frames] + [right_cameras[f][:3] for f in frames]
        true_both = [true[f] for f in frames] + [true_right[f] for f in frames]
        scale = similarity_scale(both, true_both)
        apart = sum(math.dist(run["cameras"][f][:3], right_cameras[f][:3]) for f in frames) / len(frames) * scale
        eyes = 100 * (apart / offset - 1)
        stages = stage_figures(os.path.join(outdir, "solve.txt"), options, truth)
        extra = "right eye's path %.4f %%, eyes %.4f m apart (%+.2f %%), tracks %.3f" % (
            right_path, apart, eyes, stages["tracks"])
        more = [(right_path <= goals[1], "right eye's path"), (abs(eyes) <= goals[2], "distance between the eyes")]
        if "rotation" in stages:
            extra += ", rotation %.3f°" % stages["rotation"]
        table.row(name, run, goals, path, stages["focal_mean"], extra, more)
    footage = os.environ.get("MORAVELLE_FOOTAGE")
    for folder, first, switches, goals, true_focal in FOOTAGE if footage else []:
        if only and folder not in only:
            continue
        source = os.path.join(footage, folder, first)
        if not os.path.exists(source):
            continue
        run = solve(source, switches, os.path.join(WORK, folder + "-solved"))
        path = focal = None
        truth = os.path.join(footage, folder, "truth.txt")
        if "failure" not in run and os.path.exists(truth):
            true = truth_path(truth)
            frames = sorted(true.keys() & run["cameras"].keys())
            path = path_error([run["cameras"][f][:3] for f in frames], [true[f] for f in frames])
        if "failure" not in run and true_focal:
            focal = 100 * (sum(run["focal"]) / len(run["focal"]) / true_focal - 1)
        table.row(folder, run, goals, path, focal)
    print_speed(speeds, cores)
    return table.finish()


# The speed goal's shots: key, name, render-shot options, frames, goals as RENDERED's. The walk is render-shot's, at 1280 by 720 over 480
# frames, at half the natural pace in the courtyard of seed 7, whose walls it stays clear of to the last frame.
SPEED_SHOTS = [
    ("orbit", "orbit", HD + ["move=orbit"], 100, (0.4, 0.05, None)),
    ("walk-720", "720p walk, 480 frames", ["width=1280", "height=720", "move=walk", "seed=7", "pace=0.5"], 480,
     (0.5, 0.05, None)),
]
SPEED_RATIO = 3
# The exporters' shot: a whole hand-held shot of the size an artist films, and the most of the solve's time that each
# exporter may take on it.
EXPORT_SHOT = ("handheld-630", "exports, 630-frame hand-held", ["width=640", "height=480", "move=handheld"], 630,
               (0.4, 0.05, None))
EXPORT_SHARE = 0.1


def export_speed(table, judged):
    """Every exporter of a whole shot on EXPORT_SHOT's solve, against the time of the solve's own stages."""
    key, name, options, frames, goals = EXPORT_SHOT
    movie, truth = render(key, options, frames)
    run = solve(movie, ["--exports"], os.path.join(WORK, key + "-exports"))
    if "failure" in run:
        table.row(name, run, goals)
        return
    stages = sum(value for part, value in run["times"].items() if part not in FIXED_PARTS + ("exporters",))
    exports = run["exports"]
    more = [(bool(exports), "exporters timed")] + [
        (seconds <= EXPORT_SHARE * stages, "%s within %g of the solve" % (title, EXPORT_SHARE))
        for title, seconds in exports.items()] if judged else []
    true = truth_path(truth)
    solved = sorted(true.keys() & run["cameras"].keys())
    path = path_error([run["cameras"][f][:3] for f in solved], [true[f] for f in solved])
    table.row(name, run, goals, path, extra="%d trackers, solve's stages %.2f s" % (run["trackers"], stages),
              more=more)
    print("    " + ", ".join("%s %.2f (%.3f)" % (title, seconds, seconds / stages) for title, seconds in
                             exports.items()) + ": seconds, and in brackets against the solve's stages")


def speed(arguments=()):
    # With --figures the road's time against the decode is printed and not judged: ./check shows it on every run.
    judged = "--figures" not in arguments
    build("moravelle", "prepare-user-folder", "render-shot", "read-movie")
    cores = pin_cores()
    table, speeds = Table(), []
    for key, name, options, frames, goals in SPEED_SHOTS:
        movie, truth = render(key, options, frames)
        run = solve(movie, [], os.path.join(WORK, key + "-speed"))
        if "failure" in run:
            table.row(name, run, goals)
            continue
        true = truth_path(truth)
        solved = sorted(true.keys() & run["cameras"].keys())
        path = path_error([run["cameras"][f][:3] for f in solved], [true[f] for f in solved])
        ffmpeg, reader = decode_figures(movie, cores)
        blips = run["times"].get("Computing Blips")
        more = [(run["seconds"] <= SPEED_RATIO * ffmpeg, "road within %d times ffmpeg's decode" % SPEED_RATIO),
                (blips is not None and run["total"] / blips >= run["total"] / min(reader.values()),
                 "blips as fast as the reader")] if judged else []
        table.row(name, run, goals, path, extra="road %.1f times ffmpeg's decode" % (
            run["seconds"] / ffmpeg), more=more)
        speeds.append((name, run, ffmpeg, reader))
    print_speed(speeds, cores)
    export_speed(table, judged)
    return table.finish()


# Runs ROAD_PROGRAM with the arguments it is given, and writes its peak resident memory, in kilobytes, to
# ROAD_PEAK_FILE.
PEAK_WRAPPER = """import os, sys
pid = os.fork()
if pid == 0:
    program = os.environ["ROAD_PROGRAM"]
    os.execv(program, [program] + sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
open(os.environ["ROAD_PEAK_FILE"], "w").write(str(usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status))
"""


SMALL_BUDGET = 2  # gigabytes: a third of the 1,000 frames


def cache_budget_megabytes():
    """The frame cache's shipped budget: half the machine's memory, rounded to the gigabyte."""
    gigabytes = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / (1 << 30)
    return max(round(gigabytes) / 2, 0.5) * 1024


def road_long():
    build("moravelle", "prepare-user-folder", "render-shot")
    options = HD + ["move=orbit"]
    long_movie, _ = render("orbit-1000", options, 1000)
    short_movie, _ = render("orbit-200", options, 200)
    with tempfile.TemporaryDirectory(prefix="road-") as scratch:
        wrapper = os.path.join(scratch, "measure")
        with open(wrapper, "w") as script:
            script.write("#!%s\n%s" % (sys.executable, PEAK_WRAPPER))
        os.chmod(wrapper, 0o755)
        runs = {}
        os.environ["ROAD_PROGRAM"] = os.path.join(BIN, "moravelle")
        # The shipped budget holds the whole shot on a large machine; the small one makes the cache let frames go.
        for key, frames, movie, budget in ((200, 200, short_movie, None), (1000, 1000, long_movie, None),
                                           ("small", 1000, long_movie, SMALL_BUDGET)):
            peak_file = os.path.join(scratch, "peak-%s" % key)
            os.environ["ROAD_PEAK_FILE"] = peak_file
            run = solve(movie, [], os.path.join(WORK, "orbit-%s-solved" % key), wrapper, budget)
            run["peak"] = int(open(peak_file).read()) / 1024 if os.path.exists(peak_file) else math.inf
            run["budget"] = budget * 1024 if budget else cache_budget_megabytes()
            runs[key] = run
    table = Table()
    for key, run in runs.items():
        table.row("orbit, %d frames" % (200 if key == 200 else 1000), run, (0.5, None, None),
                  extra="peak %.0f MB, cache budget %.0f MB" % (run["peak"], run["budget"]))
    ratio = runs[1000]["seconds"] / runs[200]["seconds"]
    print("  time of 1,000 frames against 200: %.2f (at most 7) %s" % (ratio, "ok" if ratio <= 7 else "MISSED"))
    if ratio > 7:
        table.missed.append("1,000 frames took %.1f times as long as 200" % ratio)
    for key in (1000, "small"):
        peak, budget = runs[key]["peak"], runs[key]["budget"]
        met = peak <= budget + 1024
        print("  peak memory of 1,000 frames: %.0f MB (at most the cache's %.0f MB and 1,024) %s" % (
            peak, budget, "ok" if met else "MISSED"))
        if not met:
            table.missed.append("peak memory %.0f MB with a budget of %.0f MB" % (peak, budget))
    return table.finish()


# The filmed clips of the folder that MORAVELLE_FOOTAGE names, each solved by the program's road and set beside
# COLMAP's solve of the same frames. A clip is a folder holding a movie or a folder "frames" of images; beside it may
# lie truth.txt (its true camera centres, "frame x y z"), lens.yaml (its lens calibrated with a target), calib.txt
# (a rectified lens's projection matrix) and colmap.txt (COLMAP's camera centres, "frame x y z", after a first line
# that holds its figures: "rms_px R frames N focal_px F" and "wall S s").
MOVIES = (".mp4", ".mov", ".mjpeg", ".avi", ".mkv", ".m4v")
# What a clip's folder doesn't say: the switches its road needs, and a true focal length in pixels.
REAL_SWITCHES = {"pan": ["--tripod"]}
REAL_FOCAL = {"office": 615.0}
# Clips that the road has solved whole, which it must solve every frame of, at most at this RMS over every exported
# observation, px: the aerial clip whose picture jolts and leans about frame 50.
REAL_WHOLE = {"airplane02": 0.6}
# Clips with a calibrated lens are solved a second time with the lens's distortion solved from the start.
DISTORTION_ROWS = ("chessboard", "square-grid")
# Goals against COLMAP: the program's path within this per cent of COLMAP's, its focal length within this per cent of
# COLMAP's, and within this per cent of a calibrated lens's.
REAL_PATH, REAL_FOCAL_GOAL, REAL_CALIBRATED = 1.0, 2.0, 3.0
COLMAP_RUN = "colmap.txt"
COLMAP_SOLVE = "colmap-solve.txt"


def clip_source(folder):
    """The movie or first image of a clip's folder, or None when it holds no footage (such as 2-D tracks alone)."""
    movies = sorted(f for f in os.listdir(folder) if f.lower().endswith(MOVIES))
    if movies:
        return os.path.join(folder, movies[0])
    frames = os.path.join(folder, "frames")
    return frames if os.path.isdir(frames) and os.listdir(frames) else None


def calibrated_focal(folder):
    """The focal length in pixels of a lens calibrated with a target (lens.yaml's fx) or of a rectified lens
    (calib.txt's first projection matrix), else None."""
    lens, calib = os.path.join(folder, "lens.yaml"), os.path.join(folder, "calib.txt")
    if os.path.exists(lens):
        for line in open(lens):
            words = line.split()
            if words[:1] == ["fx:"]:
                return float(words[1])
    if os.path.exists(calib):
        words = open(calib).readline().split()
        return float(words[1] if words[0].endswith(":") else words[0])
    return None


def read_colmap_run(path):
    """A stored COLMAP solve: its figures (rms_px, frames, focal_px, wall) from the first line, and its camera
    centres by frame."""
    lines = open(path).read().splitlines()
    words = lines[0].replace(":", " ").replace(",", " ").split() if lines else []
    figures = {}
    for key in ("rms_px", "frames", "focal_px"):
        if key in words and words.index(key) + 1 < len(words):
            figures[key] = float(words[words.index(key) + 1])
    if "wall" in words and words.index("wall") + 1 < len(words):
        figures["wall"] = float(words[words.index("wall") + 1])
    centres = {int(w[0]): [float(x) for x in w[1:4]] for w in map(str.split, lines[1:]) if len(w) >= 4}
    return figures, centres


def distort(model, params, x, y):
    """An ideal normalised image point (x, y) through COLMAP's camera model: where its lens puts it."""
    k1 = k2 = p1 = p2 = 0.0
    if model in ("SIMPLE_RADIAL", "RADIAL"):
        k1 = params[3]
        k2 = params[4] if model == "RADIAL" else 0.0
    elif model in ("OPENCV", "FULL_OPENCV"):
        k1, k2, p1, p2 = params[4:8]
    r2 = x * x + y * y
    radial = 1 + k1 * r2 + k2 * r2 * r2
    return x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x), y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y


def colmap_model_as_solve(model_dir, frame_of):
    """A COLMAP model written as text (cameras.txt, images.txt, points3D.txt) in the shape of the program's text export:
    (shot, cameras, points, tracks, focal length in pixels), so that one reprojection code judges both. Each observation
    is placed at its point's ideal projection plus its miss in the image, as COLMAP's lens maps the point there: the
    error is then the one in the image. (Removing the lens from the observation instead can land beyond the fold of a
    strong radial term, on the other side from where the model puts the point.) `frame_of` gives an image's frame from
    its name."""
    cameras_txt = [w for w in map(str.split, open(os.path.join(model_dir, "cameras.txt"))) if w and w[0][0] != "#"]
    if len(cameras_txt) != 1:
        raise ValueError("%d cameras in COLMAP's model, where one was asked for" % len(cameras_txt))
    _, model, width, height, *params = cameras_txt[0]
    width, height, params = float(width), float(height), [float(p) for p in params]
    fx, fy = (params[0], params[0]) if model.startswith(("SIMPLE", "RADIAL")) else (params[0], params[1])
    cx, cy = (params[1], params[2]) if model.startswith(("SIMPLE", "RADIAL")) else (params[2], params[3])
    fov = 2 * math.degrees(math.atan(width / 2 / fx))
    points = {w[0]: [float(x) for x in w[1:4]] for w in map(str.split, open(os.path.join(model_dir, "points3D.txt")))
              if w and w[0][0] != "#"}
    shot, cameras, tracks = [width, height, width / height], {}, []
    lines = [line for line in open(os.path.join(model_dir, "images.txt")) if not line.startswith("#")]
    for pose, seen in zip(lines[0::2], lines[1::2]):
        w = pose.split()
        qw, qx, qy, qz, tx, ty, tz = map(float, w[1:8])
        # camFromWorld's rows are the camera's x (right), y (down) and z (forward) axes in the world.
        rows = [[1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qw * qz), 2 * (qx * qz + qw * qy)],
                [2 * (qx * qy + qw * qz), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qw * qx)],
                [2 * (qx * qz - qw * qy), 2 * (qy * qz + qw * qx), 1 - 2 * (qx * qx + qy * qy)]]
        move = (tx, ty, tz)
        centre = [-sum(rows[r][c] * t for r, t in enumerate(move)) for c in range(3)]
        frame = frame_of(" ".join(w[9:]))
        cameras[frame] = centre + rows[0] + [-x for x in rows[1]] + [-x for x in rows[2]] + [fov]
        s = seen.split()
        for x, y, point in zip(s[0::3], s[1::3], s[2::3]):
            if point == "-1" or point not in points:
                continue
            inCamera = [dot(row, points[point]) + t for row, t in zip(rows, move)]
            if inCamera[2] <= 0:
                continue
            ideal = inCamera[0] / inCamera[2], inCamera[1] / inCamera[2]
            lensed = distort(model, params, *ideal)
            u = ideal[0] + (float(x) - cx) / fx - lensed[0]
            v = ideal[1] + (float(y) - cy) / fy - lensed[1]
            tracks.append((point, frame, u * fx / (width / 2), v * fy / (height / 2)))
    return shot, cameras, points, tracks, fx


def write_solve(path, shot, cameras, points, tracks):
    with open(path, "w") as out:
        out.write("SHOT %g %g %.9g\nCAMERA\n" % tuple(shot))
        for frame in sorted(cameras):
            out.write("%d %s\n" % (frame, " ".join("%.9g" % x for x in cameras[frame])))
        out.write("POINTS\n")
        for name, p in points.items():
            out.write("%s %.9g %.9g %.9g 0\n" % (name, *p))
        out.write("TRACKS\n")
        for name, frame, u, v in tracks:
            out.write("%s %d %.9g %.9g\n" % (name, frame, u, v))


def colmap_program():
    """Debian's colmap, installed on first use: an outside measure that the program doesn't depend on."""
    program = shutil.which("colmap")
    if not program:
        print("installing Debian's colmap package for the comparison", file=sys.stderr, flush=True)
        as_root = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(as_root + ["apt-get", "install", "-y", "--no-install-recommends", "colmap"], check=True,
                       stdout=sys.stderr, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        program = shutil.which("colmap")
    if not program:
        raise RuntimeError("colmap is not installed")
    return program


def rerun_colmap(source, workdir, cores):
    """COLMAP 3.8 on the clip as the stored solves were made (one camera, no focal length given, sequential matching,
    the mapper's defaults), on `cores` threads; writes colmap.txt and the largest model as colmap-solve.txt into
    `workdir`. Returns the seconds it took."""
    colmap = colmap_program()
    shutil.rmtree(workdir, ignore_errors=True)
    images, sparse = os.path.join(workdir, "images"), os.path.join(workdir, "sparse")
    os.makedirs(images)
    os.makedirs(sparse)
    if os.path.isdir(source):
        names = sorted(f for f in os.listdir(source) if not f.startswith("."))
        for name in names:
            os.symlink(os.path.join(source, name), os.path.join(images, name))
    else:
        subprocess.run(["ffmpeg", "-v", "error", "-i", source, "-start_number", "0", os.path.join(images, "%05d.png")],
                       check=True)
        names = sorted(os.listdir(images))
    frame_of = {name: i for i, name in enumerate(names)}.__getitem__
    database, threads = os.path.join(workdir, "database.db"), str(cores)
    started = time.time()
    for command in (["feature_extractor", "--database_path", database, "--image_path", images,
                     "--ImageReader.single_camera", "1", "--SiftExtraction.use_gpu", "0",
                     "--SiftExtraction.num_threads", threads],
                    ["sequential_matcher", "--database_path", database, "--SiftMatching.use_gpu", "0",
                     "--SiftMatching.num_threads", threads],
                    ["mapper", "--database_path", database, "--image_path", images, "--output_path", sparse,
                     "--Mapper.num_threads", threads]):
        subprocess.run([colmap, *command], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.time() - started
    best = None
    for model in sorted(os.listdir(sparse)):
        text = os.path.join(workdir, "text-" + model)
        os.makedirs(text)
        subprocess.run([colmap, "model_converter", "--input_path", os.path.join(sparse, model), "--output_path", text,
                        "--output_type", "TXT"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        solved = colmap_model_as_solve(text, frame_of)
        if best is None or len(solved[1]) > len(best[0][1]):
            best = solved, model
    if best is None:
        raise RuntimeError("COLMAP made no model")
    (shot, cameras, points, tracks, focal), model = best
    write_solve(os.path.join(workdir, COLMAP_SOLVE), shot, cameras, points, tracks)
    rms, _ = reprojection(shot, cameras, points, tracks)
    with open(os.path.join(workdir, COLMAP_RUN), "w") as out:
        out.write("# COLMAP 3.8 rerun by the bench, model %s of %d, %s threads, wall %.0f s: rms_px %.3f frames %d "
                  "focal_px %.1f\n" % (model, len(os.listdir(sparse)), threads, seconds, rms, len(cameras), focal))
        for frame in sorted(cameras):
            out.write("%d %.6f %.6f %.6f\n" % (frame, *cameras[frame][:3]))
    return seconds


def colmap_solve(folder, workdir, rerun):
    """COLMAP's solve of a clip: the one stored with the clip (its centres and COLMAP's own figures), unless this run
    ran COLMAP again (`rerun`) or the clip has none, when a rerun's in `workdir` is taken, with its observations, which
    this bench's own reprojection judges; None when there is neither."""
    for where in ((workdir, folder) if rerun else (folder, workdir)):
        path = os.path.join(where, COLMAP_RUN)
        if os.path.exists(path):
            figures, centres = read_colmap_run(path)
            run = {"figures": figures, "centres": centres, "stored": where == folder, "rms": figures.get("rms_px"),
                   "focal": figures.get("focal_px"), "seconds": figures.get("wall")}
            solve_txt = os.path.join(where, COLMAP_SOLVE)
            if os.path.exists(solve_txt):
                shot, cameras, points, tracks = read_solve(solve_txt)
                within = {}
                run["rms"], _ = reprojection(shot, cameras, points, tracks, within=within)
                run["rms_kept"], run["strays"] = within["rms"], within["strays"]
                run["observations"] = True
            return run
    return None


def real(arguments):
    footage = os.environ.get("MORAVELLE_FOOTAGE")
    rerun = "--rerun-colmap" in arguments
    only = [a for a in arguments if not a.startswith("--")]
    if not footage or not os.path.isdir(footage):
        print("real: MORAVELLE_FOOTAGE names no folder of clips; nothing measured")
        return 0
    build("moravelle", "prepare-user-folder")
    cores = pin_cores()
    work = os.path.join(WORK, "real")
    rows, missed = [], []
    for clip in sorted(os.listdir(footage)):
        folder = os.path.join(footage, clip)
        source = clip_source(folder) if os.path.isdir(folder) else None
        if source is None or (only and clip not in only):
            continue
        colmap_dir = os.path.join(work, clip + "-colmap")
        if rerun:
            print("COLMAP on %s ..." % clip, file=sys.stderr, flush=True)
            started = time.time()
            try:
                rerun_colmap(source, colmap_dir, cores)
            except (RuntimeError, ValueError, subprocess.CalledProcessError) as failure:
                # A failed run is a result too: COLMAP solved no frame of the clip.
                print("COLMAP on %s failed: %s" % (clip, failure), file=sys.stderr)
                os.makedirs(colmap_dir, exist_ok=True)
                with open(os.path.join(colmap_dir, COLMAP_RUN), "w") as out:
                    why = ("its %s ended with status %d" % (failure.cmd[1], failure.returncode)
                           if isinstance(failure, subprocess.CalledProcessError) else str(failure))
                    out.write("# COLMAP 3.8 rerun by the bench failed: %s, %d threads, wall %.0f s: frames 0\n" % (
                        why, cores, time.time() - started))
        theirs = colmap_solve(folder, colmap_dir, rerun)
        truth = os.path.join(folder, "truth.txt")
        true = truth_path(truth) if os.path.exists(truth) else None
        lens = calibrated_focal(folder)
        true_focal = REAL_FOCAL.get(clip, lens)
        for switches in [REAL_SWITCHES.get(clip, [])] + ([["--distortion"]] if clip in DISTORTION_ROWS else []):
            name = " ".join([clip] + switches)
            ours = solve(source, switches, os.path.join(work, clip + "".join(switches) + "-solved"))
            rows.append(real_row(name, ours, theirs, true, true_focal, lens is not None, missed))
    print_real(rows)
    for miss in missed:
        print("MISSED " + miss)
    return 1 if missed else 0


def real_row(name, ours, theirs, true, true_focal, calibrated, missed):
    """The figures of one clip's row, and its missed goals added to `missed`."""
    row = {"name": name, "ours": ours, "theirs": theirs}
    centres = None if "failure" in ours else {f: c[:3] for f, c in ours["cameras"].items()}
    if centres:
        row["focal"] = sum(ours["focal"]) / len(ours["focal"])
    if theirs:
        row["theirs_frames"] = sorted(theirs["centres"])
    if true and centres:
        frames = sorted(true.keys() & centres.keys())
        row["truth"] = path_error([centres[f] for f in frames], [true[f] for f in frames]) if len(frames) > 2 else None
    if true and theirs:
        frames = sorted(true.keys() & theirs["centres"].keys())
        row["theirs_truth"] = path_error([theirs["centres"][f] for f in frames],
                                         [true[f] for f in frames]) if len(frames) > 2 else None
    if theirs and centres:
        frames = sorted(theirs["centres"].keys() & centres.keys())
        row["against"] = path_error([centres[f] for f in frames],
                                    [theirs["centres"][f] for f in frames]) if len(frames) > 2 else None
    if true_focal and centres:
        row["focal_true"] = 100 * (row["focal"] / true_focal - 1)
    checks = []
    if "failure" in ours:
        checks.append((False, "did not solve: " + ours["failure"]))
    else:
        checks.append((not ours["warnings"], "warned"))
        if name in REAL_WHOLE:
            checks.append((ours["frames"] == ours["total"], "every frame solved"))
            checks.append((ours["rms"] <= REAL_WHOLE[name], "RMS at most %g px" % REAL_WHOLE[name]))
        if theirs:
            checks.append((set(theirs["centres"]) <= set(centres), "every frame COLMAP solves"))
            if theirs["rms"] is not None:
                checks.append((ours["rms"] <= theirs["rms"], "RMS at most COLMAP's"))
            if theirs["focal"]:
                checks.append((abs(row["focal"] / theirs["focal"] - 1) * 100 <= REAL_FOCAL_GOAL,
                               "focal length within %g %% of COLMAP's" % REAL_FOCAL_GOAL))
            if row.get("theirs_truth") is not None and row.get("truth") is not None:
                checks.append((row["truth"] <= row["theirs_truth"], "path at most COLMAP's error against the truth"))
            elif row.get("against") is not None:
                checks.append((row["against"] <= REAL_PATH, "path within %g %% of COLMAP's" % REAL_PATH))
        if calibrated and "focal_true" in row:
            checks.append((abs(row["focal_true"]) <= REAL_CALIBRATED,
                           "focal length within %g %% of the calibrated lens" % REAL_CALIBRATED))
    missed += ["%s: %s" % (name, what) for met, what in checks if not met]
    return row


def print_real(rows):
    """Moravelle's road beside COLMAP's solve, a clip a row. RMS is over every exported observation, then without the
    strays over STRAY_PX pixels (and how many there are), as COLMAP's model leaves them out. COLMAP's RMS is this
    bench's own reprojection of its observations where a rerun left them, else COLMAP's own figure from its stored
    solve, marked *."""
    def percent(value):
        return "" if value is None else "%.3f %%" % value

    def rms(run):
        if run.get("rms_kept") is None:
            return "%.3f" % run["rms"]
        return "%.3f %.3f %d" % (run["rms"], run["rms_kept"], run["strays"])

    print("\n%-26s %-17s %-26s %-19s %-17s %-9s %-15s %s" % (
        "clip", "frames M / C", "RMS px all kept strays M / C", "focal px M / C", "truth % M / C", "M to C %",
        "time s M / C", "focal against the lens, warnings"))
    for row in rows:
        ours, theirs = row["ours"], row["theirs"]
        total = ours.get("total", 0)
        c_frames = "%d" % len(theirs["centres"]) if theirs else "-"
        c_rms = "-" if not theirs or theirs["rms"] is None else "%s%s" % (
            rms(theirs), "" if theirs.get("observations") else "*")
        c_focal = "-" if not theirs or not theirs["focal"] else "%.1f" % theirs["focal"]
        c_time = "-" if not theirs or theirs["seconds"] is None else "%.0f" % theirs["seconds"]
        if "failure" in ours:
            print("%-26s %-17s %-26s %-19s %-17s %-9s %-15s did not solve: %s" % (
                row["name"], "0 / %s of %d" % (c_frames, total), "- / " + c_rms, "- / " + c_focal, "", "",
                "%.0f / %s" % (ours["seconds"], c_time), ours["failure"]))
            continue
        extra = [] if "focal_true" not in row else ["%+.2f %%" % row["focal_true"]]
        print("%-26s %-17s %-26s %-19s %-17s %-9s %-15s %s" % (
            row["name"], "%d / %s of %d" % (ours["frames"], c_frames, total), "%s / %s" % (rms(ours), c_rms),
            "%.1f / %s" % (row["focal"], c_focal),
            "" if "truth" not in row else "%s / %s" % (percent(row["truth"]), percent(row.get("theirs_truth"))),
            percent(row.get("against")), "%.0f / %s" % (ours["seconds"], c_time),
            ", ".join(extra + ["warns: " + w for w in ours["warnings"]])), flush=True)


BENCHMARKS = {"road": road, "speed": speed, "road_long": road_long, "real": real}

if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("\n".join(BENCHMARKS))
    elif sys.argv[1] in BENCHMARKS:
        sys.exit(BENCHMARKS[sys.argv[1]](*([sys.argv[2:]] if sys.argv[1] in ("road", "real", "speed") else [])))
    else:
        sys.exit(2)

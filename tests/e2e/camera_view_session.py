#!/usr/bin/env python3
"""The camera view driven with the real mouse and keyboard (xdotool), as an artist would use it.

usage: camera_view_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

Opens a movie through File > New and its file chooser; places trackers by hand and drags one; lassoes trackers and
deletes them; undoes and redoes; tracks a tracker with the tracker room's step button and corrects its key by dragging;
scrubs, plays, pans and zooms. What happened is read back through the command port,
and what is shown through screenshots. Every wait is bounded. MORAVELLE_SCREENSHOTS names a folder for the pictures.
"""

import os
import secrets
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_port_client import Port, check, quote  # noqa: E402

WAIT = 60


def xdo(*arguments):
    return subprocess.run(["xdotool", *map(str, arguments)], check=True, capture_output=True, text=True,
                          timeout=WAIT).stdout.strip()


def wait_until(condition, what, seconds=WAIT):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise TimeoutError("waited in vain for " + what)


def screenshot(name):
    folder = os.environ.get("MORAVELLE_SCREENSHOTS")
    if folder:
        subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], check=False, timeout=WAIT)


class Picture:
    """The whole display, from one screenshot."""

    def __init__(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True, capture_output=True,
                              timeout=WAIT).stdout
        fields, offset = [], 0
        while len(fields) < 4:
            while data[offset:offset + 1].isspace():
                offset += 1
            end = offset
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[offset:end])
            offset = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[offset + 1:]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


class Screen:
    """The main window, found by its title. Points are screen points."""

    def __init__(self):
        self.window = wait_until(lambda: xdo("search", "--onlyvisible", "--name", "Moravelle").split(), "the window")[0]
        values = dict(item.split("=") for item in xdo("getwindowgeometry", "--shell", self.window).splitlines())
        self.x, self.y = int(values["X"]), int(values["Y"])
        self.width, self.height = int(values["WIDTH"]), int(values["HEIGHT"])

    def move(self, x, y):
        xdo("mousemove", "--sync", int(x), int(y))

    def click(self, x, y, button=1, keys=()):
        self.move(x, y)
        for key in keys:
            xdo("keydown", key)
        xdo("click", button)
        for key in keys:
            xdo("keyup", key)
        time.sleep(0.3)

    def drag(self, points, button=1, keys=()):
        self.move(*points[0])
        for key in keys:
            xdo("keydown", key)
        xdo("mousedown", button)
        for point in points[1:]:
            time.sleep(0.03)
            self.move(*point)
        time.sleep(0.1)
        xdo("mouseup", button)
        for key in keys:
            xdo("keyup", key)
        time.sleep(0.4)

    def key(self, *keys):
        xdo("key", *keys)
        time.sleep(0.4)


# The camera view's background in a new user folder ("CamVu Camera view background").
BACKGROUND = (0x20, 0x20, 0x80)


def find_image(screen):
    """The rectangle of the frame in the camera view: the view's background lies beside it on two opposite sides."""
    picture = Picture()
    cx, cy = screen.x + screen.width // 2, screen.y + screen.height // 2

    def run(points):
        """The first and one past the last of the points that show the background."""
        hits = [i for i, (x, y) in enumerate(points) if picture.at(x, y) == BACKGROUND]
        return (hits[0], hits[-1] + 1) if hits else None

    row = [(x, cy) for x in range(screen.x, screen.x + screen.width)]
    column = [(cx, y) for y in range(screen.y, screen.y + screen.height)]
    left = [x for x, y in row[:screen.width // 2] if picture.at(x, y) == BACKGROUND]
    right = [x for x, y in row[screen.width // 2:] if picture.at(x, y) == BACKGROUND]
    if left and right:
        # Gutters left and right: the frame is as tall as the view, whose height a gutter column shows.
        top, bottom = run([(left[-1], y) for y in range(screen.y, screen.y + screen.height)])
        return left[-1] + 1, screen.y + top, right[0], screen.y + bottom
    above = [y for x, y in column[:screen.height // 2] if picture.at(x, y) == BACKGROUND]
    below = [y for x, y in column[screen.height // 2:] if picture.at(x, y) == BACKGROUND]
    check(above and below, "no camera view background beside the frame")
    first, end = run([(x, above[-1]) for x in range(screen.x, screen.x + screen.width)])
    return screen.x + first, above[-1] + 1, screen.x + end, below[0]


class Image:
    """Maps normalized image points (-1 to 1 across) to the screen while the view is at its first zoom."""

    def __init__(self, rect):
        self.left, self.top, self.right, self.bottom = rect

    def point(self, u, v):
        return (self.left + (u + 1) / 2 * (self.right - self.left), self.top + (v + 1) / 2 * (self.bottom - self.top))


def same_pixels(before, after, points, shift):
    """How many of the points show a colour after the picture moved by `shift` that one of their neighbours had before:
    resampling may put a pixel's edge a pixel further."""
    def near(x, y):
        colour = after.at(x + shift[0], y + shift[1])
        return any(before.at(x + dx, y + dy) == colour for dx in (-1, 0, 1) for dy in (-1, 0, 1))
    return sum(near(x, y) for x, y in points)


# Where the tracker room's controls lie in the main window at its first size.
TRACKERS_TAB = (275, 48)
TRACK_FORWARD_ONE = (156, 157)


# "CamVu Selected Trackers" in a new user folder.
SELECTED = (0xC8, 0, 0)


def selected_tracker_dot(picture, near, reach=20):
    """The centre of the selected tracker's dot, a square of three pixels, near a point. Its resize handles are squares of
    five, and its lines two pixels wide."""
    def marked(x, y):
        return picture.at(x, y) == SELECTED
    cx, cy = int(near[0]), int(near[1])
    found = [(x, y) for y in range(cy - reach, cy + reach) for x in range(cx - reach, cx + reach)
             if all(marked(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1))
             and not marked(x - 2, y) and not marked(x + 2, y)]
    # A line of the box may touch the dot and stretch it by a row.
    check(found and all(abs(x - found[0][0]) + abs(y - found[0][1]) <= 2 for x, y in found),
          "looked for one tracker dot near %r, found %r" % (near, found))
    return found[0]


def track_and_correct(port, screen, tracker):
    """Tracks the tracker at `tracker` two frames on with the tracker room's step button, then drags it to correct the
    key on the frame reached."""
    screen.click(*tracker)
    check(port.ask("NUMSELTRK") == [1], "clicking the tracker selected %r" % port.ask("NUMSELTRK"))
    screen.click(screen.x + TRACKERS_TAB[0], screen.y + TRACKERS_TAB[1])
    wait_until(lambda: port.ask("CURPANEL") == [0], "the tracker panel")
    start = port.ask("FRAME")[0]
    for step in (1, 2):
        screen.click(screen.x + TRACK_FORWARD_ONE[0], screen.y + TRACK_FORWARD_ONE[1])
        wait_until(lambda: port.ask("FRAME") == [start + step], "tracking to frame %d" % (start + step))
        check(port.ask("TOPUNDONAME") == [("str", "Track Forwards 1 Frame")],
              "the step was %r" % port.ask("TOPUNDONAME"))
    screenshot("camera_view_tracked")
    # The pattern followed its feature: the press goes on its centre dot, clear of the resize handle at the lower right
    # of the small pattern box.
    x, y = selected_tracker_dot(Picture(), tracker)
    screen.drag([(x, y), (x + 4, y + 2), (x + 8, y + 4), (x + 12, y + 6)])
    check(port.ask("TOPUNDONAME") == [("str", "Move Tracker")], "the correction was %r" % port.ask("TOPUNDONAME"))
    screen.key("ctrl+z")
    check(port.ask("TOPUNDONAME") == [("str", "Track Forwards 1 Frame")], "undo left %r" % port.ask("TOPUNDONAME"))
    screen.key("ctrl+y")
    check(port.ask("TOPUNDONAME") == [("str", "Move Tracker")], "redo left %r" % port.ask("TOPUNDONAME"))
    # Back to the first room, for what follows.
    screen.click(screen.x + 40, screen.y + 48)


def session(port, footage):
    screen = Screen()
    # File > New asks for the footage.
    screen.click(screen.x + 28, screen.y + 12)
    screen.click(screen.x + 56, screen.y + 38)
    wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Select"],
                                      capture_output=True).returncode == 0, "the file chooser")
    time.sleep(1.5)  # until it takes the keyboard
    xdo("type", "--delay", 5, footage)
    screen.key("Return")
    settings = lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Settings"],
                                      capture_output=True).returncode == 0
    opened = lambda: port.ask("TOPUNDONAME") == [("str", "opened shot")]
    # The shot's settings may be shown first: accept them once they are up.
    wait_until(lambda: opened() or settings(), "the shot to open or its settings")
    if not opened():
        time.sleep(0.5)  # until the dialog takes the keyboard
        screenshot("camera_view_shot_settings")
        screen.key("Return")
        wait_until(opened, "the shot to open")
    time.sleep(1)
    screenshot("camera_view_opened")
    image = Image(find_image(screen))
    check(image.right - image.left > 200 and image.bottom - image.top > 100, "the frame is not shown: %r" %
          ((image.left, image.top, image.right, image.bottom),))

    # Place a tracker by hand: C and a click.
    screen.click(*image.point(-0.3, 0.1), keys=("c",))
    check(port.ask("NUMTRACKER") == [1], "no tracker was placed")
    check(port.ask("TOPUNDONAME") == [("str", "Create Tracker")], "placing was not one undo step")
    # Drag it somewhere else: one step, "Move Tracker".
    x, y = image.point(-0.3, 0.1)
    screen.drag([(x, y), (x + 10, y + 5), (x + 30, y + 15), (x + 60, y + 30)])
    check(port.ask("TOPUNDONAME") == [("str", "Move Tracker")], "the drag was %r" % port.ask("TOPUNDONAME"))
    screenshot("camera_view_tracker")

    # Three more; then a lasso around two of them selects those two.
    for u, v in ((0.3, -0.4), (0.4, -0.3), (0.6, 0.5)):
        screen.click(*image.point(u, v), keys=("c",))
    check(port.ask("NUMTRACKER") == [4], "the trackers were not all placed")
    lasso = [image.point(u, v) for u, v in ((0.2, -0.5), (0.5, -0.5), (0.5, -0.2), (0.2, -0.2), (0.2, -0.45))]
    screen.drag(lasso)
    check(port.ask("TOPUNDONAME") == [("str", "Lasso Selection")], "no lasso: %r" % port.ask("TOPUNDONAME"))
    check(port.ask("NUMSELTRK") == [2], "the lasso selected %r" % port.ask("NUMSELTRK"))
    screen.key("Delete")
    check(port.ask("NUMTRACKER") == [2], "Delete left %r" % port.ask("NUMTRACKER"))
    screen.key("ctrl+z")
    check(port.ask("NUMTRACKER") == [4], "undo left %r" % port.ask("NUMTRACKER"))
    screen.key("ctrl+y")
    check(port.ask("NUMTRACKER") == [2], "redo left %r" % port.ask("NUMTRACKER"))

    # A drag moves a tracker by a quarter of the mouse's travel.
    track_and_correct(port, screen, (x + 15, y + 7.5))

    # Scrub with Control and the middle button, then play and stop.
    mx, my = image.point(0, 0.8)
    screen.drag([(mx, my), (mx + 20, my), (mx + 60, my), (mx + 120, my)], button=2, keys=("ctrl",))
    scrubbed = port.ask("FRAME")[0]
    check(scrubbed > 0, "the scrub stayed on frame 0")
    screen.key("space")
    wait_until(lambda: port.ask("FRAME")[0] != scrubbed, "playback to move")
    screen.key("space")

    def settled():
        first = port.ask("FRAME")
        time.sleep(0.5)
        return port.ask("FRAME") == first
    wait_until(settled, "playback to stop")

    # Pan with the middle button: the picture moves with the mouse.
    samples = [image.point(u / 10, v / 10) for u in range(-5, 6, 2) for v in range(-5, 6, 2)]
    samples = [(int(x), int(y)) for x, y in samples]
    screenshot("camera_view_before_pan")
    before = Picture()
    cx, cy = image.point(0, 0)
    screen.drag([(cx, cy), (cx + 20, cy + 10), (cx + 60, cy + 40)], button=2)
    after = Picture()
    screenshot("camera_view_panned")
    check(same_pixels(before, after, samples, (60, 40)) >= len(samples) * 0.8, "the pan did not move the picture")
    # The wheel zooms about the mouse: the point under it stays.
    before = Picture()
    screen.move(cx, cy)
    xdo("click", 4)
    time.sleep(0.5)
    after = Picture()
    check(after.at(int(cx), int(cy)) == before.at(int(cx), int(cy)), "the point under the mouse moved")
    check(same_pixels(before, after, samples, (0, 0)) < len(samples) * 0.5, "the wheel did not zoom")
    screenshot("camera_view_zoomed")
    return screen


def save_and_quit(port, path):
    port.ask("%s SETMVIFILENAME1" % quote(path))
    check(port.ask("SAVEFILENOW") == [1], "the save failed")
    # The program may end before or after it answers QUIT: its exit status is the answer.
    port.socket.sendall(b"QUIT\n")


def main():
    program, prepare, render = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="moravelle-camera-") as folder:
        work = lambda name: os.path.join(folder, name)
        os.makedirs(work("shot"))
        subprocess.run([prepare, work("user")], check=True, capture_output=True)
        frame = subprocess.run([render, work("shot")], check=True, capture_output=True, text=True).stdout.strip()
        # The frames become a movie, as an artist's footage would be.
        movie = work("shot.mov")
        subprocess.run(["ffmpeg", "-v", "error", "-framerate", "24", "-i", frame.replace("0000", "%04d"), "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", movie], check=True, timeout=WAIT)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port_number = probe.getsockname()[1]
        pin = secrets.token_hex(8)
        environment = dict(os.environ, MORAVELLE_USER_FOLDER=work("user"), MORAVELLE_PORT=str(port_number),
                           MORAVELLE_SECRET_PIN=pin)
        process = subprocess.Popen([program], env=environment)
        try:
            port = Port(port_number, pin)
            session(port, movie)
            save_and_quit(port, work("scene.mvi"))
            status = process.wait(timeout=WAIT)
        except BaseException:
            process.kill()
            process.wait()
            raise
        check(status == 0, "the program ended with status %d" % status)
    print("camera view session passed")


if __name__ == "__main__":
    main()

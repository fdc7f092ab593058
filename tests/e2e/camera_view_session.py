#!/usr/bin/env python3
"""The camera view driven with the real mouse and keyboard (xdotool), as an artist would use it.

usage: camera_view_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

Opens a movie through File > New and its file chooser; places trackers by hand and drags one; lassoes trackers and
deletes them; undoes and redoes; tracks a tracker with the tracker room's step button and corrects its key by dragging;
scrubs, plays, pans and zooms. What happened is read back through the command port,
and what is shown through screenshots. Every wait is bounded. MORAVELLE_SCREENSHOTS names a folder for the pictures.
"""

import itertools
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_port_client import check, note_slow_wait, quote, run_program  # noqa: E402

WAIT = 60


def xdo(*arguments):
    return subprocess.run(["xdotool", *map(str, arguments)], check=True, capture_output=True, text=True,
                          timeout=WAIT).stdout.strip()


def move_pointer(x, y):
    """Moves the pointer and waits until the display has it there. The tool's own wait, when the pointer is there
    already, is for a motion that never comes, and ends only at its time limit of some seconds."""
    x, y = int(x), int(y)
    where = dict(item.split("=") for item in xdo("getmouselocation", "--shell").splitlines())
    if (int(where["X"]), int(where["Y"])) != (x, y):
        xdo("mousemove", "--sync", x, y)


def wait_until(condition, what, seconds=WAIT):
    started = time.monotonic()
    while time.monotonic() < started + seconds:
        value = condition()
        if value:
            note_slow_wait(what, started, seconds)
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


def visible_windows(title="Moravelle"):
    """The visible windows whose titles hold `title`; none yet while the program is still opening its window (the
    search then ends with status 1)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True, text=True,
                           timeout=WAIT)
    return found.stdout.split()


class Screen:
    """The main window, found by its title. Points are screen points."""

    def __init__(self):
        self.window = wait_until(visible_windows, "the window")[0]
        values = dict(item.split("=") for item in xdo("getwindowgeometry", "--shell", self.window).splitlines())
        self.x, self.y = int(values["X"]), int(values["Y"])
        self.width, self.height = int(values["WIDTH"]), int(values["HEIGHT"])

    def move(self, x, y):
        move_pointer(x, y)

    def click(self, x, y, button=1, keys=()):
        """With `keys` held: the program follows the keys it is sent, so the window must have the keyboard first."""
        self.move(x, y)
        if keys:
            keyboard_in(self.window)
        for key in keys:
            xdo("keydown", key)
        xdo("click", button)
        for key in keys:
            xdo("keyup", key)
        time.sleep(0.3)

    def drag(self, points, button=1, keys=(), taken=None):
        """With `taken`, each move but the last waits for `taken(index)` to find that the program has handled it:
        moves that queue up while the program is busy reach it as the last of them alone, as a window system
        delivers them, and a drag whose path matters (a lasso) would lose its corners."""
        self.move(*points[0])
        if keys:
            keyboard_in(self.window)
        for key in keys:
            xdo("keydown", key)
        xdo("mousedown", button)
        for index, point in enumerate(points[1:], 1):
            time.sleep(0.03)
            self.move(*point)
            if taken and index < len(points) - 1:
                taken(index)
        time.sleep(0.1)
        xdo("mouseup", button)
        for key in keys:
            xdo("keyup", key)
        time.sleep(0.4)

    def key(self, *keys, to=None):
        """Types the keys once the window `to` has the keyboard; without `to`, into the window that has it now (one
        that wait_for_keyboard has just found)."""
        if to is not None:
            keyboard_in(to)
        xdo("key", *keys)
        time.sleep(0.4)


def windows_named(title, key="--name"):
    """The visible windows whose title holds `title`."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", key, title], capture_output=True, text=True,
                          timeout=WAIT).stdout.split()


def focused_window():
    found = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True, timeout=WAIT)
    return found.stdout.strip() if found.returncode == 0 else None


def keyboard_in(window):
    """Waits until that window has the keyboard. A window takes it some time after it shows, or after a click on it,
    and gets it back some time after a dialog over it closes: keys typed meanwhile go to another window, or none."""
    wait_until(lambda: focused_window() == window, "the keyboard in window %s" % window)


def wait_for_keyboard(title, besides=()):
    """Waits until a visible window whose title holds `title`, other than those `besides`, has the keyboard, and
    returns it: a window may show some time before it takes the keyboard, and keys typed meanwhile go elsewhere."""
    def focused():
        window = focused_window()
        return window if window not in besides and window in windows_named(title) else None
    return wait_until(focused, "the keyboard in " + title)


def answer_chooser(title, path):
    """Types a path into the file chooser of that title and accepts it. Should the chooser stay up with the keyboard,
    the keys were lost on the way, and the path is typed again."""
    for attempt in range(3):
        chooser = wait_for_keyboard(title)
        xdo("key", "ctrl+a")
        xdo("type", "--delay", 5, path)
        xdo("key", "Return")
        try:
            return wait_until(lambda: chooser not in windows_named(title), "the chooser " + title + " to close",
                              seconds=20)
        except TimeoutError:
            if attempt == 2 or focused_window() != chooser:
                raise


# The highlight of the menu row under the mouse.
MENU_HIGHLIGHT = (58, 124, 200)


def hover_row(screen, row, what, submenu=False):
    """Moves onto a menu row, whose point left of `row` then shows the highlight, and with `submenu` waits for the
    submenu to open beside it as well: leaving the row before would close it. The move is made again, a pixel to and
    fro along the row, until then: a menu that opens late gets no motion from a single move."""
    x, y = screen.x + row[0], screen.y + row[1]
    nudges = itertools.cycle((0, 1))
    # Menus have no title: they are counted among all the windows.
    menus = lambda: len(windows_named("", key="--class"))
    before = menus()

    def lit():
        screen.move(x + next(nudges), y)
        return Picture().at(x - 20, y) == MENU_HIGHLIGHT and (not submenu or menus() > before)
    wait_until(lit, "the row " + what)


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


def steady(measure, what):
    """What `measure` finds once it finds the same twice running; a failed check in it means not yet."""
    last = [None]

    def same():
        try:
            found = measure()
        except (AssertionError, TypeError):
            found = None
        last[0], before = found, last[0]
        return found is not None and found == before and found
    return wait_until(same, what)


def shown_image(screen):
    """The frame in the camera view, once it is drawn and keeps its place."""
    def rect():
        left, top, right, bottom = found = find_image(screen)
        return found if right - left > 200 and bottom - top > 100 else None
    return Image(steady(rect, "the frame in the camera view"))


class Image:
    """Maps normalized image points (-1 to 1 across) to the screen while the view is at its first zoom."""

    def __init__(self, rect):
        self.left, self.top, self.right, self.bottom = rect

    def point(self, u, v):
        return (self.left + (u + 1) / 2 * (self.right - self.left), self.top + (v + 1) / 2 * (self.bottom - self.top))


def outline_drawn(before, a, b):
    """Whether the screen now shows a lasso's outline (black, with white dashes over it) from a to b where the picture
    `before` showed none: most points of the side's middle have such a pixel, new, beside them."""
    after = Picture()
    a, b = (int(a[0]), int(a[1])), (int(b[0]), int(b[1]))
    ants = lambda picture, x, y: picture.at(x, y) in ((0, 0, 0), (255, 255, 255))
    samples = [(round(a[0] + (b[0] - a[0]) * t / 20), round(a[1] + (b[1] - a[1]) * t / 20)) for t in range(4, 17)]
    found = sum(any(ants(after, x + dx, y + dy) and not ants(before, x + dx, y + dy) for dx in (-1, 0, 1)
                    for dy in (-1, 0, 1)) for x, y in samples)
    return found >= len(samples) - 2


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
# File > New, from the main window's top left.
NEW_ROW = (56, 38)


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
    port.expect("NUMSELTRK", [1], "clicking the tracker")
    screen.click(screen.x + TRACKERS_TAB[0], screen.y + TRACKERS_TAB[1])
    wait_until(lambda: port.ask("CURPANEL") == [0], "the tracker panel")
    start = port.ask("FRAME")[0]
    for step in (1, 2):
        screen.click(screen.x + TRACK_FORWARD_ONE[0], screen.y + TRACK_FORWARD_ONE[1])
        wait_until(lambda: port.ask("FRAME") == [start + step], "tracking to frame %d" % (start + step))
        port.expect("TOPUNDONAME", [("str", "Track Forwards 1 Frame")], "the step")
    screenshot("camera_view_tracked")
    # The pattern followed its feature: the press goes on its centre dot, clear of the resize handle at the lower right
    # of the small pattern box.
    def dot():
        try:
            return selected_tracker_dot(Picture(), tracker)
        except AssertionError:
            return None
    x, y = wait_until(dot, "the selected tracker's dot near %r" % (tracker,))
    screen.drag([(x, y), (x + 4, y + 2), (x + 8, y + 4), (x + 12, y + 6)])
    port.expect("TOPUNDONAME", [("str", "Move Tracker")], "the correction")
    screen.key("ctrl+z", to=screen.window)
    port.expect("TOPUNDONAME", [("str", "Track Forwards 1 Frame")], "undo")
    screen.key("ctrl+y", to=screen.window)
    port.expect("TOPUNDONAME", [("str", "Move Tracker")], "redo")
    # Back to the first room, for what follows.
    screen.click(screen.x + 40, screen.y + 48)


def session(port, footage):
    screen = Screen()
    # File > New asks for the footage.
    screen.click(screen.x + 28, screen.y + 12)
    hover_row(screen, NEW_ROW, "New")
    screen.click(screen.x + NEW_ROW[0], screen.y + NEW_ROW[1])
    answer_chooser("Select", footage)
    opened = lambda: port.ask("TOPUNDONAME") == [("str", "opened shot")]
    # The shot's settings may be shown first: accept them once they have the keyboard.
    wait_until(lambda: opened() or windows_named("Settings"), "the shot to open or its settings", seconds=2 * WAIT)
    if not opened():
        settings = wait_for_keyboard("Settings")
        screenshot("camera_view_shot_settings")
        screen.key("Return", to=settings)
        wait_until(opened, "the shot to open", seconds=2 * WAIT)
    screenshot("camera_view_opened")
    image = shown_image(screen)

    # Place a tracker by hand: C and a click.
    screen.click(*image.point(-0.3, 0.1), keys=("c",))
    port.expect("NUMTRACKER", [1], "placing a tracker")
    port.expect("TOPUNDONAME", [("str", "Create Tracker")], "placing was not one undo step")
    port.expect("CURPANEL", [0], "the C key's panel")
    # Drag it somewhere else: one step, "Move Tracker".
    x, y = image.point(-0.3, 0.1)
    screen.drag([(x, y), (x + 10, y + 5), (x + 30, y + 15), (x + 60, y + 30)])
    port.expect("TOPUNDONAME", [("str", "Move Tracker")], "the drag")
    screenshot("camera_view_tracker")

    # Three more; then a lasso around two of them selects those two.
    for u, v in ((0.3, -0.4), (0.4, -0.3), (0.6, 0.5)):
        screen.click(*image.point(u, v), keys=("c",))
    port.expect("NUMTRACKER", [4], "placing three more trackers")
    lasso = [image.point(u, v) for u, v in ((0.2, -0.5), (0.5, -0.5), (0.5, -0.2), (0.2, -0.2), (0.2, -0.45))]
    # Each side waits until it is drawn, so that the program gets every corner of the lasso.
    before = Picture()
    screen.drag(lasso, taken=lambda i: wait_until(lambda: outline_drawn(before, lasso[i - 1], lasso[i]),
                                                  "the lasso's side %d" % i))
    port.expect("TOPUNDONAME", [("str", "Lasso Selection")], "the lasso")
    port.expect("NUMSELTRK", [2], "the lasso's selection")
    screen.key("Delete", to=screen.window)
    port.expect("NUMTRACKER", [2], "Delete")
    screen.key("ctrl+z", to=screen.window)
    port.expect("NUMTRACKER", [4], "undo")
    screen.key("ctrl+y", to=screen.window)
    port.expect("NUMTRACKER", [2], "redo")

    # A drag moves a tracker by a quarter of the mouse's travel.
    track_and_correct(port, screen, (x + 15, y + 7.5))

    # Scrub with Control and the middle button, then play and stop.
    mx, my = image.point(0, 0.8)
    screen.drag([(mx, my), (mx + 20, my), (mx + 60, my), (mx + 120, my)], button=2, keys=("ctrl",))
    # The frame the scrub reached, once it has taken the whole drag.
    wait_until(lambda: port.ask("FRAME")[0] > 0, "the scrub to leave frame 0")
    scrubbed = steady(lambda: port.ask("FRAME")[0], "the scrub to end")
    screen.key("space", to=screen.window)
    wait_until(lambda: port.ask("FRAME")[0] != scrubbed, "playback to move")
    screen.key("space", to=screen.window)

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
    wait_until(lambda: same_pixels(before, Picture(), samples, (60, 40)) >= len(samples) * 0.8,
               "the pan to move the picture")
    screenshot("camera_view_panned")
    # The wheel zooms about the mouse: the point under it stays.
    before = Picture()
    screen.move(cx, cy)
    xdo("click", 4)

    def zoomed():
        picture = Picture()
        return same_pixels(before, picture, samples, (0, 0)) < len(samples) * 0.5 and picture
    after = wait_until(zoomed, "the wheel to zoom")
    # The image point under the mouse stays there to within a window pixel, the sampling of the enlarged picture
    # aside.
    near = [before.at(int(cx) + dx, int(cy) + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
    check(after.at(int(cx), int(cy)) in near, "the point under the mouse moved")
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

        def run(port, _):
            session(port, movie)
            save_and_quit(port, work("scene.mvi"))

        run_program(program, work("user"), run)
    print("camera view session passed")


if __name__ == "__main__":
    main()

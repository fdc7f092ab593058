#!/usr/bin/env python3
"""Hostile projects opened as a user opens a file someone sent, then File > Export Again, with the real mouse and
keyboard (xdotool).

usage: sent_project_session.py PROGRAM PREPARE_USER_FOLDER RENDER_SHOT

A sender, on a user folder of its own, makes one project for each exporter that writes another program's script or
scene text: the camera gets a hostile name (quotes, backslashes, line feeds, the target's own statement and
substitution characters, characters beyond ASCII, drawn at random but for the first, which carries a line of Python
behind a backslash), and the project keeps that exporter as its last export with a file the sender chose: one
outside the project's folder with no extension, one of another kind, one that climbs out of a folder, one elsewhere
with the right extension. The user, on a user folder where nothing was ever chosen, opens each project as a sent file
is opened (the program started with it) and clicks File > Export Again: the export chooser must come, starting in the
"Exports" folder; the file chosen there, given without an extension, is written with the exporter's, and the
sender's file is left as it was. A second Export Again writes the chosen file without asking. Each export is read back
in its target's syntax (tests/support/script/exported_names.py) against an export of the same project with the
camera named plainly: the name must be one literal of its target, itself or its identifier form, and nothing else.
MORAVELLE_SENT_PROJECT_SEED repeats a run; MORAVELLE_SCREENSHOTS names a folder for the pictures.
"""

import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from camera_view_session import (Screen, answer_chooser, focused_window, hover_row, screenshot,  # noqa: E402
                                 wait_for_keyboard, wait_until, windows_named)
from command_port_client import check, quote, run_program  # noqa: E402
from export_session import FILE_MENU  # noqa: E402

# The File menu's Export Again row, two below Export, from the main window's top left.
EXPORT_AGAIN_ROW = (62, 320)
CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "script", "exported_names.py")

# Title, extension and the checker's language of each exporter that writes another program's text about a camera.
TARGETS = [("Blender (Python)", ".py", "py"), ("Maya ASCII", ".ma", "mel"), ("Nuke", ".nk", "nuke"),
           ("After Effects", ".jsx", "js")]
PIECES = ['"', "'", "\\", "\n", "\r\n", "\t", ";", "`", "$", "$(id)", "[exec id]", "{", "}", "#", "//", "*/",
          "</script>", "%s", "\u00e9", "\u2603", "\U0001d11e", "\u2028", "\u0085", " ", "x", "Cam", "42"]
PLAIN_NAME = "PnCamera"


def hostile_name(rng, index):
    if index == 0:
        return "Cam\\\nimport os; os.system('touch escaped')"
    return "".join(rng.choice(PIECES) for _ in range(rng.randint(3, 9)))


def tessel_text(text):
    """A Tessel string literal."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r") \
        .replace("\t", "\\t") + '"'


def run_tool(port, folder, lines):
    """Runs a few Tessel lines as a tool script."""
    script = os.path.join(folder, "tool.tsl")
    with open(script, "w", encoding="utf-8") as out:
        out.write("//TESSELT Session tool\n" + "\n".join(lines) + "\n")
    reply = port.ask("%s 1 RUNSCRIPTFILE2" % quote(script))
    check(reply[:1] == [1] or reply == [], "the tool said %r" % reply)


def send(port, footage, work, projects):
    """The sender: one project a target, each with a hostile camera name and a stored export file of its choosing."""
    for project in projects:
        port.ask("CLEARCHANGED NEWSCENE")
        check(port.ask("%s 0.0 NEWSHOT2" % quote(footage)) == [1], "the shot did not open")
        run_tool(port, work(""), ["Scene.activeObj.nm = %s" % tessel_text(project["name"]),
                                  "Scene.exportType = %s" % tessel_text(project["title"]),
                                  "Scene.exportFile = %s" % tessel_text(project["stored"])])
        port.ask("%s SETMVIFILENAME1" % quote(project["file"]))
        check(port.ask("SAVEFILENOW") == [1], "the sender's save failed")
    port.socket.sendall(b"QUIT\n")


def export_again(screen, what):
    screen.click(screen.x + FILE_MENU[0], screen.y + FILE_MENU[1])
    hover_row(screen, EXPORT_AGAIN_ROW, "Export Again")
    screenshot(what + "_menu")
    screen.click(screen.x + EXPORT_AGAIN_ROW[0], screen.y + EXPORT_AGAIN_ROW[1])


def settings_if_shown(title):
    """The exporter's settings, when it shows them, are taken as they are."""
    try:
        settings = wait_until(lambda: windows_named(title), "the settings of " + title, seconds=5)
    except TimeoutError:
        return
    wait_for_keyboard(title)
    subprocess.run(["xdotool", "key", "--window", settings[0], "Return"], check=False)


def written_answering_warnings(screen, written, what):
    """Waits for the export to be written. Before a solve the After Effects export says that its camera will stand
    still: the user reads that box and clicks OK as it comes."""
    def done():
        for box in windows_named("Moravelle"):
            if box != screen.window and box == focused_window():
                subprocess.run(["xdotool", "key", "--window", box, "Return"], check=False)
        return os.path.exists(written) and os.path.getsize(written) > 0
    wait_until(done, what)


def receive(port, work, project, index):
    """The user: the sent project is open; Export Again must ask, and write the chosen file with the extension."""
    wait_until(lambda: port.ask("MVIFILENAME") == [("str", project["file"])], "the sent project to open")
    screen = Screen()
    export_again(screen, "sent%d" % index)
    wait_for_keyboard("Export File Name")
    screenshot("sent%d_chooser" % index)
    chosen = work("mine%d" % index)
    answer_chooser("Export File Name", chosen)
    settings_if_shown(project["title"])
    written = chosen + project["extension"]
    written_answering_warnings(screen, written, "the export " + written)
    check(not os.path.exists(chosen), "the export was written without its extension")
    for victim in project["victims"]:
        with open(victim, encoding="utf-8") as text:
            check(text.read() == "precious", "the sender's file %s was written" % victim)
    # The next Export Again writes the chosen file unasked.
    os.rename(written, written + ".first")
    export_again(screen, "again%d" % index)
    settings_if_shown(project["title"])
    written_answering_warnings(screen, written, "the second export")
    check(not windows_named("Export File Name"), "Export Again asked again for the file the user chose")

    # The same project with the camera named plainly, exported through the port, for the read-back.
    run_tool(port, work(""), ["Scene.activeObj.nm = %s" % tessel_text(PLAIN_NAME)])
    plain = work("plain%d%s" % (index, project["extension"]))
    reply = port.ask("%s %s 1 RUNEXPORTER3" % (quote(project["title"]), quote(plain)))
    check(os.path.exists(plain), "the plain export failed: %r" % reply)
    names = work("names%d.txt" % index)
    with open(names, "w", encoding="ascii") as out:
        out.write("%s\t%s\n" % (PLAIN_NAME, project["name"].encode("utf-8").hex()))
    result = subprocess.run([sys.executable, CHECKER, project["language"], plain, written, names],
                            capture_output=True, text=True)
    check(result.returncode == 0, "%s: %r escaped: %s" % (project["title"], project["name"], result.stdout))
    port.ask("CLEARCHANGED")
    port.socket.sendall(b"QUIT\n")


def main():
    program, prepare, render = sys.argv[1:4]
    seed = int(os.environ.get("MORAVELLE_SENT_PROJECT_SEED", random.randrange(1 << 30)))
    print("seed %d" % seed)
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory(prefix="moravelle-sent-") as folder:
        work = lambda name: os.path.join(folder, name)
        os.makedirs(work("shot"))
        os.makedirs(work("sent/deep"))
        for user in ("sender", "user"):
            subprocess.run([prepare, work(user)], check=True, capture_output=True)
        footage = subprocess.run([render, work("shot")], check=True, capture_output=True, text=True).stdout.strip()
        projects = []
        for index, (title, extension, language) in enumerate(TARGETS):
            victim = work("victim%d" % index)
            stored = [victim, victim + ".txt", work("sent/deep/../../victim%d%s" % (index, extension)),
                      victim + extension][index % 4]
            victims = [victim, victim + ".txt", work("victim%d%s" % (index, extension)), victim + extension]
            for path in victims:
                with open(path, "w", encoding="utf-8") as out:
                    out.write("precious")
            projects.append({"title": title, "extension": extension, "language": language, "stored": stored,
                             "victims": victims, "name": hostile_name(rng, index),
                             "file": work("sent/project%d.mvi" % index)})
        run_program(program, work("sender"), lambda port, _: send(port, footage, work, projects))
        for index, project in enumerate(projects):
            run_program(program, work("user"), lambda port, _: receive(port, work, project, index),
                        arguments=(project["file"],))
        check(not os.path.exists(work("escaped")), "a camera name ran as a line of Python")
        print("%d sent projects, each exported again through the chooser, and every name read back as one name"
              % len(projects))
    print("sent project session passed")


if __name__ == "__main__":
    main()

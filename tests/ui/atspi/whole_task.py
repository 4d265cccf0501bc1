"""The whole task by keyboard, with the window read over AT-SPI as a screen reader reads it.

whole_task.py PROGRAM WORK: runs PROGRAM (on the display and D-Bus session it is given) in a
small directory tree made under WORK, presses keys through AT-SPI's own key synthesis and
checks, at each step, what a screen reader is told: the tree's lines by their own names with
level and state, the current line focused and selected, the drive shown, the entries with the
ones the button would write saying so, the status bar's announcements (once per change, the
count only once typing pauses), a named busy progress bar, and answers within 0.1 s while a
pass runs. Exits 77 when no AT-SPI bus can be had.
"""

import os
import subprocess
import sys
import time

SKIP = 77

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    import pyatspi
except (ImportError, ValueError) as error:
    print(f"SKIP: pyatspi can't be loaded: {error}")
    sys.exit(SKIP)

PROGRAM, WORK = sys.argv[1], sys.argv[-1]
# How long a screen reader may wait for an answer while a pass runs.
LONGEST_ANSWER = 0.1
# Files in the directory whose passes are timed: enough for passes of a few tenths of a second
# on one processor, to which the program is held so that its passes last long enough for the
# progress bar to show however many processors would keep files in flight.
BIG_COUNT = 50000

KEYS = {"Tab": 0xFF09, "Return": 0xFF0D, "Up": 0xFF52, "Down": 0xFF54, "space": 0x20}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", flush=True)
    return condition


def pump(seconds=0.0):
    """Lets AT-SPI's events in for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def wait_for(condition, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump()
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    pump()
    return condition()


def map_file(path, rsc_name):
    header = bytearray(1024)
    field = rsc_name.encode() + b".rsc\0"
    header[288 : 288 + len(field)] = field
    with open(path, "wb") as out:
        out.write(header)


def key(name):
    Atspi.generate_keyboard_event(KEYS[name], None, Atspi.KeySynthType.SYM)
    pump(0.05)


def type_text(text):
    for character in text:
        Atspi.generate_keyboard_event(0, character, Atspi.KeySynthType.STRING)
        pump(0.03)


def states(accessible):
    return accessible.getState().getStates()


def find(root, role, name=None):
    """The first object of role (and name) below root, not looking into lists and trees."""
    if root.getRole() == role and (name is None or root.name == name):
        return root
    if root.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TREE, pyatspi.ROLE_COMBO_BOX):
        return None
    for index in range(root.childCount):
        child = root.getChildAtIndex(index)
        found = child and find(child, role, name)
        if found:
            return found
    return None


class Heard:
    """What the window tells a screen reader: focus changes and announcements, in order."""

    def __init__(self):
        self.focused = []
        self.announced = []
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:focused",
                                               "object:state-changed:showing")

    def on_event(self, event):
        if not event.detail1:
            return
        try:
            role, name = event.source.getRole(), event.source.name
        except Exception:  # an object gone by the time its event is read
            return
        if event.type.endswith("focused"):
            self.focused.append(name)
        elif role == pyatspi.ROLE_NOTIFICATION:
            self.announced.append(name)

    def last_focused(self):
        return self.focused[-1] if self.focused else None


def tree_lines(tree):
    """The tree's children as (name, description, "open" | "closed")."""
    lines = []
    for index in range(tree.childCount):
        line = tree.getChildAtIndex(index)
        line_states = states(line)
        state = "open" if pyatspi.STATE_EXPANDED in line_states else (
            "closed" if pyatspi.STATE_COLLAPSED in line_states else "neither")
        lines.append((line.name, line.description, state))
    return lines


def expected_lines(directory, subdirectories):
    parts = [part for part in directory.split("/") if part]
    lines = [("/", "level 1", "open")]
    lines += [(part, f"level {depth + 2}", "open") for depth, part in enumerate(parts)]
    lines += [(name, f"level {len(parts) + 2}", "closed") for name in subdirectories]
    return lines


def find_window():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app and app.name == "maprsc" and app.childCount:
            return app.getChildAtIndex(0)
    return None


def probe():
    """whole_task.py --probe WORK: asks the window one question after another, as a screen
    reader that has no events to handle, until a line comes on its input; then prints how
    many it asked, the longest wait for an answer, and whether the progress bar was busy."""
    frame = find_window()
    tree = frame and find(frame, pyatspi.ROLE_TREE, "Directories")
    status = frame and find(frame, pyatspi.ROLE_STATUS_BAR)
    bar = status and find(status, pyatspi.ROLE_PROGRESS_BAR)
    if not (tree and bar):
        print("no tree or progress bar", flush=True)
        return 1
    print("ready", flush=True)
    os.set_blocking(sys.stdin.fileno(), False)
    longest, questions, busy = 0.0, 0, False
    while not sys.stdin.readline():
        start = time.monotonic()
        tree.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        bar_states = states(bar)
        longest = max(longest, time.monotonic() - start)
        questions += 1
        busy = busy or pyatspi.STATE_BUSY in bar_states
        time.sleep(0.01)
    print(questions, longest, int(busy), flush=True)
    return 0


def answers_during_pass(heard, press, outcome):
    """Presses a key that starts a pass, and waits for outcome to be announced while another
    process asks questions; how many it asked, the longest wait, and whether the bar was busy."""
    prober = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--probe", WORK],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = prober.stdout.readline().strip()
    if not check(ready == "ready", f"the prober found the window ({ready})"):
        prober.kill()
        return 0, 0.0, False
    press()
    wait_for(lambda: outcome in heard.announced, 60)
    prober.stdin.write("stop\n")
    prober.stdin.flush()
    questions, longest, busy = prober.stdout.readline().split()
    prober.wait(10)
    return int(questions), float(longest), busy == "1"


def main():
    root = os.path.join(os.path.realpath(WORK), "maps_root")
    maps = os.path.join(root, "maps")
    os.makedirs(os.path.join(maps, "sub"))
    map_file(os.path.join(maps, "a.map"), "topo")
    map_file(os.path.join(maps, "b.MAP"), "old_v2")
    map_file(os.path.join(maps, "c.sit"), "old_v1")
    big = os.path.join(root, "big")
    os.makedirs(big)
    for index in range(BIG_COUNT):
        map_file(os.path.join(big, f"sheet{index:05d}.map"), "old_v3")

    # The session bus starts the AT-SPI bus when asked for its address.
    try:
        from gi.repository import Gio
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                          GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
        pyatspi.Registry.getDesktop(0).childCount
    except Exception as error:
        print(f"SKIP: no AT-SPI bus: {error}")
        return SKIP

    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    one_processor = {min(os.sched_getaffinity(0))}
    program = subprocess.Popen([PROGRAM], cwd=maps, env=environment,
                               preexec_fn=lambda: os.sched_setaffinity(0, one_processor),
                               stdout=sys.stderr,
                               stderr=subprocess.STDOUT)
    try:
        return run_task(program, root, maps, big)
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()


def run_task(program, root, maps, big):
    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app and app.name == "maprsc" and app.childCount:
                return app
        return None

    app = wait_for(application, 30)
    if not app:
        if program.poll() is not None:
            print(f"FAIL: the program ended ({program.returncode})")
            return 1
        print("FAIL: the program never showed up on the AT-SPI bus")
        return 1
    frame = app.getChildAtIndex(0)
    heard = Heard()
    tree = find(frame, pyatspi.ROLE_TREE, "Directories")
    file_list = find(frame, pyatspi.ROLE_LIST, "Map files")
    drive = find(frame, pyatspi.ROLE_COMBO_BOX, "Drive")
    old_name = find(frame, pyatspi.ROLE_TEXT, "Old Rsc Name")
    new_name = find(frame, pyatspi.ROLE_TEXT, "New Rsc Name")
    status = find(frame, pyatspi.ROLE_STATUS_BAR)
    if not all(check(found, f"the window has {what}") for found, what in [
            (tree, "the tree"), (file_list, "the map list"), (drive, "the drive box"),
            (old_name, "the old name's box"), (new_name, "the new name's box"),
            (status, "a status bar")]):
        return 1
    bar = find(status, pyatspi.ROLE_PROGRESS_BAR)
    check(bar and bar.name == "Progress", "the status bar holds a progress bar named Progress")

    # No window manager here: the window is given the keyboard as a window manager would.
    window = subprocess.run(["xdotool", "search", "--name", "^Form1$"], capture_output=True,
                            text=True).stdout.split()
    if not check(window, "the window is on the display"):
        return 1
    subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=False)
    if not check(wait_for(lambda: pyatspi.STATE_ACTIVE in states(frame)), "the window is active"):
        return 1

    # The drive shown, as the combo box's text.
    text = drive.queryText()
    shown = text.getText(0, text.characterCount)
    check(shown and (root + "/").startswith(shown.rstrip("/") + "/"),
          f"the drive box's text is the drive that holds {root} (it says {shown!r})")

    # Tab, Tab: the tree, its current line focused. Opened in a directory with one
    # subdirectory, that subdirectory is closed.
    key("Tab")
    key("Tab")
    check(wait_for(lambda: heard.last_focused() == "maps"),
          f"Tab into the tree focuses its current line (last focused: {heard.last_focused()})")
    check(tree_lines(tree) == expected_lines(maps, ["sub"]),
          f"the tree's lines with their levels and states: {tree_lines(tree)}")
    current = len(expected_lines(maps, [])) - 1
    check(list(tree.queryTable().getSelectedRows()) == [current],
          "the current line is the tree's selection")
    key("Down")
    check(wait_for(lambda: heard.last_focused() == "sub"), "Down speaks the line below")
    key("Up")
    check(wait_for(lambda: heard.last_focused() == "maps"), "Up speaks the line above")

    # Enter on the current line reads the Rsc names; the outcome is announced once.
    heard.announced.clear()
    key("Return")
    check(wait_for(lambda: heard.announced == ["3 files read"]) and
          (pump(1.5) or heard.announced == ["3 files read"]),
          f"entering announces its pass's outcome once: {heard.announced}")

    # A line opens by its action, as by Enter; then Up and Enter come back.
    sub_line = tree.getChildAtIndex(current + 1)
    action = sub_line.queryAction()
    check(action.nActions == 1 and action.getName(0).lower() == "open",
          "a tree line's action is Open")
    action.doAction(0)
    check(wait_for(lambda: tree_lines(tree) == expected_lines(maps + "/sub", [])),
          f"the Open action entered the line's directory: {tree_lines(tree)}")
    pump(0.5)
    key("Up")
    key("Return")
    check(wait_for(lambda: tree_lines(tree) == expected_lines(maps, ["sub"]) and
                   heard.announced[-1:] == ["3 files read"]),
          "Up and Enter come back, and say so")

    # The names, typed key by key: the count is announced once typing pauses, and only then.
    key("Tab")
    check(wait_for(lambda: heard.last_focused() == "New Rsc Name"), "Tab to the new name")
    type_text("renamed")
    key("Tab")
    check(wait_for(lambda: heard.last_focused() == "Old Rsc Name"), "Tab to the old name")
    pump(1.5)
    heard.announced.clear()
    type_text("old_v")
    check(heard.announced == [], f"nothing announced while typing goes on: {heard.announced}")
    check(wait_for(lambda: heard.announced == ["2 of 3 files match"]) and
          (pump(1.5) or heard.announced == ["2 of 3 files match"]),
          f"the count announced once, after typing: {heard.announced}")

    # The rows, each heard whole; the ones the button would write say so.
    rows = [(file_list.getChildAtIndex(index).name, file_list.getChildAtIndex(index).description)
            for index in range(file_list.childCount)]
    check(rows == [("a.map \\ topo", ""), ("b.MAP \\ old_v2", "matches"),
                   ("c.sit \\ old_v1", "matches")], f"the rows as heard: {rows}")

    # The button: its outcome announced once; the status bar says it too.
    heard.announced.clear()
    key("Tab")
    check(wait_for(lambda: heard.last_focused() == "Переименовать"), "Tab to the button")
    key("space")
    renamed = "2 files renamed. Ctrl+Z takes it back"
    check(wait_for(lambda: heard.announced == [renamed]) and
          (pump(1.5) or heard.announced == [renamed]),
          f"the rename announced once: {heard.announced}")
    check(status.name == renamed, f"the status bar's name is its text: {status.name!r}")
    key("Tab")
    check(wait_for(lambda: heard.last_focused() == "a.map \\ topo"),
          f"Tab into the map list focuses its current row ({heard.last_focused()})")
    key("Down")
    check(wait_for(lambda: heard.last_focused() == "b.MAP \\ renamed"),
          f"Down in the list speaks the row below ({heard.last_focused()})")

    # The large directory: up to the root's line, Enter, down to "big", Enter. Its reading and
    # its rename are passes that take a while; questions are answered all along.
    for _ in range(2):  # the drive box, the tree
        key("Tab")
    check(wait_for(lambda: heard.last_focused() == "maps"),
          f"back in the tree (last focused: {heard.focused[-4:]})")
    key("Up")
    key("Return")
    check(wait_for(lambda: [line[0] for line in tree_lines(tree)][-2:] == ["big", "maps"]),
          "the root's subdirectories are shown")
    key("Down")
    check(wait_for(lambda: heard.last_focused() == "big"), "on the large directory's line")
    heard.announced.clear()
    read_text = f"{BIG_COUNT:,} files read"
    questions, longest, busy = answers_during_pass(heard, lambda: key("Return"), read_text)
    print(f"reading {BIG_COUNT} files: {questions} questions, the longest answer {longest:.3f} s")
    check(read_text in heard.announced, f"the reading pass ended: {heard.announced}")

    for _ in range(3):  # the new name, the old name, the button
        key("Tab")
    check(wait_for(lambda: heard.last_focused() == "Переименовать"), "back on the button")
    heard.announced.clear()
    renamed_text = f"{BIG_COUNT:,} files renamed. Ctrl+Z takes it back"
    questions, longest, busy = answers_during_pass(heard, lambda: key("space"), renamed_text)
    print(f"renaming {BIG_COUNT} files: {questions} questions, the longest answer {longest:.3f} s,"
          f" the bar {'seen' if busy else 'never seen'} busy")
    check(renamed_text in heard.announced, f"the rename pass ended: {heard.announced}")
    check(questions >= 5, f"questions were asked during the rename ({questions})")
    check(longest <= LONGEST_ANSWER,
          f"every question during the rename answered within {LONGEST_ANSWER} s")
    check(busy, "the progress bar is busy while the rename runs")
    pump(0.5)
    check(not (pyatspi.STATE_BUSY in states(bar)), "the bar is not busy once the pass is over")

    if program.poll() is not None:
        check(False, f"the program ran to the end ({program.returncode})")
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("PASS: the whole task as a screen reader meets it")
    return 0


sys.exit(probe() if sys.argv[1] == "--probe" else main())

#!/usr/bin/python3
"""End-to-end tests of what a screen reader finds on Linux: each case runs in
a session bus of its own (dbus-run-session) with the accessibility bus of
at-spi2-core, its status switched on (or not yet), and reads the real
programs through the reader's own API, pyatspi, while xdotool drives them on
Xvfb with openbox. Debian's /usr/bin/python3, for pyatspi.

  screen_reader_e2e.py --list
  screen_reader_e2e.py --lobby PATH --intro2 PATH --intro3 PATH --intro4 PATH --ending PATH
      --standin PATH [--artifacts DIR] CASE
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e_support"))
from xsession import (PLAY, Failure, case_command_line, case_registry, centre, check, open_display,  # noqa: E402
                      programs, run_case)
from linux_host import Display, Program, game_folder  # noqa: E402

CASES, case = case_registry()
MENU_BUTTONS = ["Play game", "Storyline", "Credits", "Quit"]
# Reading order: top to bottom, then left to right.
MENU_TEXTS = ["Tovik's Adventure...", "Main menu...", "Select a mode from the menu..."]
ACCESSIBILITY_LIBRARIES = ("libatspi", "libatk", "atk-bridge", "libgtk", "libglib", "libgobject")


# ------------------------------------------------------------------ the reader's side


class Reader:
    """pyatspi on this case's session bus, with the events it heard."""

    def __init__(self):
        import pyatspi
        from gi.repository import GLib
        self.pyatspi, self.context = pyatspi, GLib.MainContext.default()
        self.events = []
        pyatspi.Registry.registerEventListener(self.events.append, "focus:", "object:state-changed:focused",
                                               "object:text-changed", "window:activate",
                                               "object:children-changed")

    def spin(self, seconds=0.0):
        end = time.monotonic() + seconds
        while True:
            while self.context.iteration(False):
                pass
            if time.monotonic() >= end:
                return
            time.sleep(0.01)

    def wait(self, what, probe, timeout=10.0):
        """Like xsession.wait_until, with the reader's events taken meanwhile."""
        deadline = time.monotonic() + timeout
        while True:
            self.spin()
            try:
                last = probe()
            except Exception as error:  # the application may be coming or going
                last = error
            if last and not isinstance(last, Exception):
                return last
            if time.monotonic() > deadline:
                raise Failure(f"timed out after {timeout:.0f} s waiting for {what() if callable(what) else what}"
                              f" (last seen: {last!r})")
            time.sleep(0.05)

    def applications(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        return [a for a in (desktop.getChildAtIndex(i) for i in range(desktop.childCount)) if a is not None]

    def application(self, name, timeout=10.0):
        return self.wait(lambda: f"the application {name} (there: {[a.name for a in self.applications()]})",
                         lambda: next((a for a in self.applications() if a.name == name), None), timeout)

    def screen(self, app, heading, timeout=10.0):
        """The application's one shown screen, once it is the one named so."""
        def shown():
            frames = [w for w in app if w is not None and self.has(w, "STATE_SHOWING")]
            return frames[0] if len(frames) == 1 and frames[0].name == heading else None

        return self.wait(lambda: f"the screen {heading!r} (there: {[(w.name, w.getRoleName()) for w in app]})", shown,
                         timeout)

    def has(self, obj, state):
        return obj.getState().contains(getattr(self.pyatspi, state))

    def children(self, obj, role=None):
        out = [obj.getChildAtIndex(i) for i in range(obj.childCount)]
        return [c for c in out if role is None or c.getRole() == getattr(self.pyatspi, role)]

    def text(self, obj):
        return obj.queryText().getText(0, -1)

    def press(self, obj):
        name, action = obj.name, obj.queryAction()
        check(action.nActions == 1 and action.getName(0) == "click", f"{name} has no click action")
        check(action.doAction(0), f"the click action of {name} said no")

    def heard(self, kind, source, detail1=None, any_data=None):
        return [e for e in self.events if e.type == kind and e.source is not None and e.source.name == source
                and (detail1 is None or e.detail1 == detail1) and (any_data is None or e.any_data == any_data)]


# ------------------------------------------------------------------ the session


def switch_on():
    """As a reader does: the launcher's status says assistive technology is on."""
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                    "variant:boolean:true"], check=True, capture_output=True, timeout=15)


def loaded(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {os.path.basename(line.split()[-1]) for line in f if "/" in line}


class Context:
    def __init__(self, args, work):
        self.args, self.work, self.display = args, work, None

    def open_display(self):
        self.display = open_display(lambda: Display(self.work))
        return self.display

    def close(self):
        if self.display:
            self.display.close()


def buttons_of(reader, frame):
    return {b.name: b for b in reader.children(frame, "ROLE_PUSH_BUTTON")}


def self_events(reader, kind):
    return [e for e in reader.events if e.type == kind]


def frame_gone(reader, frame):
    """A hidden screen's object: defunct, or an error, as for any object gone."""
    try:
        return reader.has(frame, "STATE_DEFUNCT")
    except Exception:
        return True


def check_lines_as_drawn(reader, label):
    """The label's lines are where it wraps them, top to bottom, and each
    character's box lies in the label's."""
    text = label.queryText()
    whole = text.getText(0, -1)
    box = label.queryComponent().getExtents(reader.pyatspi.DESKTOP_COORDS)
    lines, offset = [], 0
    while offset < len(whole):
        line, start, end = text.getTextAtOffset(offset, reader.pyatspi.TEXT_BOUNDARY_LINE_START)
        check(start == offset and end > start, f"the line at {offset} is {line!r} from {start} to {end}")
        lines.append((line, text.getCharacterExtents(start, reader.pyatspi.DESKTOP_COORDS)))
        offset = end
    check(len(lines) > 1 and "".join(line for line, _ in lines) == whole,
          f"{whole!r} comes as the lines {[line for line, _ in lines]}")
    tops = [extents[1] for _, extents in lines]
    check(tops == sorted(set(tops)), f"the lines' tops are {tops}")
    for line, (x, y, w, h) in lines:
        check(box.x <= x and x + w <= box.x + box.width and box.y <= y and y + h <= box.y + box.height and w > 0,
              f"the first character of {line!r} has the box {(x, y, w, h)}, outside the label's {box}")


# ------------------------------------------------------------------ cases


@case("menu_read_and_pressed")
def _(ctx):
    switch_on()
    reader = Reader()
    d = ctx.open_display()
    p = Program(d, ctx.args.lobby)
    menu = p.screen("menu")
    app = reader.application("lobby")
    frame = reader.screen(app, MENU_TEXTS[0])
    check(frame.getRole() == reader.pyatspi.ROLE_FRAME, f"the menu is a {frame.getRoleName()}, not a frame")
    check(reader.has(frame, "STATE_ACTIVE"), "the menu is not the active window")
    buttons = buttons_of(reader, frame)
    check(sorted(buttons) == sorted(MENU_BUTTONS), f"the menu's push buttons are {sorted(buttons)}")
    labels = reader.children(frame, "ROLE_LABEL")
    check([reader.text(label) for label in labels] == MENU_TEXTS,
          f"the menu's texts, in reading order, are {[reader.text(label) for label in labels]}")
    images = reader.children(frame, "ROLE_IMAGE")
    check(len(images) == 1 and images[0].name == "", f"the menu's picture is not one image without a name: {images}")
    focused = [name for name, b in buttons.items() if reader.has(b, "STATE_FOCUSED")]
    check(focused == ["Play game"], f"focused on the menu: {focused}")
    extents = buttons["Play game"].queryComponent().getExtents(reader.pyatspi.DESKTOP_COORDS)
    want = centre(menu, PLAY)
    check(extents.x <= want[0] < extents.x + extents.width and extents.y <= want[1] < extents.y + extents.height,
          f"Play game's box {extents} does not hold its centre on screen {want}")

    d.key("Tab")
    reader.wait("a focus event on Credits", lambda: reader.heard("object:state-changed:focused", "Credits", 1))
    check(reader.has(buttons["Credits"], "STATE_FOCUSED") and not reader.has(buttons["Play game"], "STATE_FOCUSED"),
          "after Tab, Credits is not the one focused")

    d.move(*centre(menu, PLAY))
    hint = "Play Tovik's Adventure..."
    reader.wait("the hint's text-changed event", lambda: reader.heard("object:text-changed:insert", hint, any_data=hint))
    check(reader.text(labels[2]) == hint, f"the hint line reads {reader.text(labels[2])!r}")

    reader.press(buttons["Storyline"])
    story = reader.screen(app, "Storyline...")
    labels = reader.children(story, "ROLE_LABEL")
    texts = [reader.text(label) for label in labels]
    check(texts[:2] == ["Storyline...", "Once upon a time, our hero, Tovik, lived a happy life with his friends..."],
          f"the first story page reads {texts}")
    check(list(buttons_of(reader, story)) == ["Next"], f"the story page's buttons: {list(buttons_of(reader, story))}")
    reader.wait("the story page's activation", lambda: reader.heard("window:activate", "Storyline..."))
    check_lines_as_drawn(reader, labels[1])

    # The menu left the tree: readers were told, and what they kept of it is gone.
    reader.wait("the menu's removal", lambda: [e for e in self_events(reader, "object:children-changed:remove")
                                                if e.source is not None and e.source.name == "lobby"])
    check([w.name for w in app] == ["Storyline..."], f"the application's windows: {[w.name for w in app]}")
    check(frame_gone(reader, frame), "the hidden menu still answers as a screen")
    try:
        still = frame.getChildAtIndex(3)
    except Exception:
        still = None  # an error, as for any object gone
    check(still is None, f"the hidden menu still has the child {still and still.name!r}")
    p.screen("story")
    d.key("alt+F4")
    p.ends_with(0)


@case("menu_read_in_french")
def _(ctx):
    """LANG=fr_FR.UTF-8: the reader gets the French names, texts and hints."""
    switch_on()
    reader = Reader()
    d = ctx.open_display()
    env = {k: v for k, v in d.env.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    p = Program(d, ctx.args.lobby, env=dict(env, LANG="fr_FR.UTF-8"))
    menu = p.screen("menu")
    frame = reader.screen(reader.application("lobby"), "L'aventure de Tovik...")
    buttons = buttons_of(reader, frame)
    check(sorted(buttons) == sorted(["Jouer", "Histoire", "Crédits", "Quitter"]),
          f"the menu's push buttons are {sorted(buttons)}")
    labels = reader.children(frame, "ROLE_LABEL")
    texts = [reader.text(label) for label in labels]
    check(texts == ["L'aventure de Tovik...", "Menu principal...", "Choisis dans le menu..."],
          f"the menu's texts, in reading order, are {texts}")
    d.move(*centre(menu, PLAY))
    hint = "Joue à l'aventure de Tovik..."
    reader.wait("the hint's text-changed event", lambda: reader.heard("object:text-changed:insert", hint, any_data=hint))
    d.key("alt+F4")
    p.ends_with(0)


@case("briefing_and_failure_box_read_and_pressed")
def _(ctx):
    switch_on()
    reader = Reader()
    d = ctx.open_display()
    _, copy = game_folder(ctx, ctx.args.intro2, hold=False)  # no level program beside it: the launch fails
    p = Program(d, copy)
    p.screen("briefing")
    app = reader.application("intro2")
    brief = reader.wait("the briefing", lambda: next(
        (w for w in app if w is not None and reader.has(w, "STATE_SHOWING")), None))
    texts = [reader.text(label) for label in reader.children(brief, "ROLE_LABEL")]
    check(texts[0] == brief.name and "Press RETURN to toggle this ability!" in texts and len(texts) == 8,
          f"the briefing reads {texts}, named {brief.name!r}")
    buttons = buttons_of(reader, brief)
    check(list(buttons) == ["Continue"] and reader.has(buttons["Continue"], "STATE_FOCUSED"),
          f"the briefing's buttons: {list(buttons)}")

    reader.press(buttons["Continue"])
    box = reader.wait("the failure box", lambda: next(
        (w for w in app if w is not None and w.getRole() == reader.pyatspi.ROLE_DIALOG
         and reader.has(w, "STATE_SHOWING")), None))
    check(box.name == "intro2" and reader.has(box, "STATE_MODAL"), f"the box is {box.name!r}, modal: "
          f"{reader.has(box, 'STATE_MODAL')}")
    message = reader.text(box)
    check("Level2.exe" in message or "Level2" in message, f"the box's text does not name the level: {message!r}")
    check([reader.text(label) for label in reader.children(box, "ROLE_LABEL")] == [message],
          "the box's label is not its message")
    ok = buttons_of(reader, box)
    check(list(ok) == ["OK"] and reader.has(ok["OK"], "STATE_FOCUSED"), f"the box's buttons: {list(ok)}")
    reader.wait("the box's focus event", lambda: reader.heard("focus:", "OK"))
    reader.press(ok["OK"])
    p.ends_with(2)


@case("switched_on_after_the_start")
def _(ctx):
    reader = Reader()
    d = ctx.open_display()
    p = Program(d, ctx.args.lobby)
    p.screen("menu")
    time.sleep(1)  # past the first frame: the program has asked and heard "off"
    reader.spin(0.5)
    check("lobby" not in [a.name for a in reader.applications()], "lobby is a reader's application while off")
    libraries = loaded(p.pid)
    check(not [lib for lib in libraries if lib.startswith(ACCESSIBILITY_LIBRARIES + ("libdbus",))],
          f"with accessibility off, lobby loaded {sorted(lib for lib in libraries if lib.startswith('lib'))}")
    switch_on()
    app = reader.application("lobby")
    frame = reader.screen(app, MENU_TEXTS[0])
    check(reader.has(frame, "STATE_ACTIVE"), "the menu shown before is not the active window")
    buttons = buttons_of(reader, frame)
    check(reader.has(buttons["Play game"], "STATE_FOCUSED"), "Play game is not focused")
    d.key("Tab")
    reader.wait("a focus event on Credits", lambda: reader.heard("focus:", "Credits"))
    d.key("alt+F4")
    p.ends_with(0)


@case("without_a_session_bus_nothing_is_loaded")
def _(ctx):
    d = ctx.open_display()
    env = dict(d.env)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env["XDG_RUNTIME_DIR"] = os.path.join(ctx.work, "empty")  # no per-user bus there either
    os.makedirs(env["XDG_RUNTIME_DIR"])
    p = Program(d, ctx.args.lobby, env=env)
    p.screen("menu")
    time.sleep(1)
    libraries = loaded(p.pid)
    check(not [lib for lib in libraries if lib.startswith(ACCESSIBILITY_LIBRARIES + ("libdbus",))],
          f"without a session bus, lobby loaded {sorted(lib for lib in libraries if lib.startswith('lib'))}")
    d.key("alt+F4")
    p.ends_with(0)


# ------------------------------------------------------------------ main


def in_own_session(argv):
    """Runs again inside a session bus of its own, with the launcher's
    settings in memory and its sockets in a folder of this case's."""
    runtime = tempfile.mkdtemp(prefix="screen-reader-run-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, SCREEN_READER_E2E_SESSION="1", GSETTINGS_BACKEND="memory", XDG_RUNTIME_DIR=runtime)
    try:
        return subprocess.run(["dbus-run-session", "--", sys.executable] + argv, env=env).returncode
    finally:
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    args, status = case_command_line(CASES, programs("lobby", "intro2", "intro3", "intro4", "ending", "standin"))
    if args is None:
        return status
    if not os.environ.get("SCREEN_READER_E2E_SESSION"):
        return in_own_session(sys.argv)

    return run_case(args, CASES, lambda work: Context(args, work), "screen-reader-e2e-", keep_out=("game", "xdg"),
                    label=f"screen_reader.{args.case}")


if __name__ == "__main__":
    sys.exit(main())

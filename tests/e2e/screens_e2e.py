#!/usr/bin/env python3
"""End-to-end tests of the five programs: each case starts its own Xvfb and
openbox, runs the real program, drives it with real pointer and key events
from xdotool, and looks at windows (xwininfo, xprop) and at screen pixels
(ImageMagick's import). Standard library only.

  screens_e2e.py --list
  screens_e2e.py --lobby PATH --intro2 PATH ... --standin PATH [--artifacts DIR] CASE
"""

import argparse
import ctypes
import os
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

IMPORT = "/usr/bin/import"  # ImageMagick's; a stand-in may shadow it on PATH


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(what, probe, timeout=10.0, interval=0.05):
    """Polls probe until it returns something true; fails after timeout.
    what may be a function, to describe the state at the time of failure."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() > deadline:
            what = what() if callable(what) else what
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what} (last seen: {last!r})")
        time.sleep(interval)


# ------------------------------------------------------------------ pictures


class Picture:
    """A screenshot as 8-bit RGB rows."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_ppm(data):
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos : pos + 1].isspace():
                pos += 1
            if data[pos : pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end : end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        pos += 1
        check(fields[0] == b"P6", "import did not give a binary PPM")
        width, height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
        body = data[pos:]
        if maxval > 255:
            body = body[0::2]  # keep the high byte of each 16-bit sample
        check(len(body) >= width * height * 3, "short screenshot")
        return Picture(width, height, body[: width * height * 3])

    def crop(self, x, y, w, h):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        rows = [self.rgb[(r * self.width + x0) * 3 : (r * self.width + x1) * 3] for r in range(y0, y1)]
        return b"".join(rows)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i : i + 3])

    def save_png(self, path):
        raw = b"".join(b"\0" + self.rgb[r * self.width * 3 : (r + 1) * self.width * 3] for r in range(self.height))

        def chunk(kind, payload):
            return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


def uniform(data):
    return data[:3] * (len(data) // 3) == data


# ------------------------------------------------------------------ X


class Win:
    def __init__(self, wid, name, x, y, w, h, mapped):
        self.id, self.name, self.x, self.y, self.w, self.h, self.mapped = wid, name, x, y, w, h, mapped

    def rect(self):
        return (self.x, self.y, self.w, self.h)

    def __repr__(self):
        state = "mapped" if self.mapped else "unmapped"
        return f"<{self.id:#x} {self.name!r} {self.w}x{self.h}+{self.x}+{self.y} {state}>"


# What each screen looks like from outside: title and size.
SCREENS = {
    "menu": ("Form1", 433, 329),
    "story": ("Form3", 433, 329),
    "credits": ("Form2", 433, 329),
    "briefing": ("Form1", 529, 361),
    "ending": ("Form3", 489, 305),
}


def is_screen(win, kind):
    return (win.name, win.w, win.h) == SCREENS[kind]


# Places inside the windows, as (x, y, w, h).
PLAY, STORYLINE, CREDITS, QUIT = (16, 88, 153, 33), (16, 120, 153, 33), (16, 152, 153, 33), (304, 288, 113, 25)
BOTTOM = (304, 288, 113, 25)  # Next / Back on the story and credits screens
DES = (16, 288, 265, 25)
CONTINUE = (400, 320, 113, 25)
ENDING_QUIT = (224, 264, 113, 25)


def centre(win, rect):
    return (win.x + rect[0] + rect[2] // 2, win.y + rect[1] + rect[3] // 2)


def die_with_parent():
    """In the child before exec: if the runner is killed outright (a CTest
    timeout), the kernel ends this process too."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def end_standin(pid):
    try:
        with open(f"/proc/{int(pid)}/cmdline", "rb") as f:
            if f.read().startswith(b"Level"):
                os.kill(int(pid), signal.SIGKILL)
    except (ValueError, OSError):
        pass


class Display:
    """One Xvfb with openbox on it; every process started here is ended on close."""

    def __init__(self, work, size="1024x768"):
        self.work = work
        self.size = tuple(int(v) for v in size.split("x"))
        self.procs = []
        try:
            self.start(size)
        except BaseException:
            self.close()
            raise

    def start(self, size):
        self.name = self.start_xvfb(size)
        self.env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XAUTHORITY"):
            self.env.pop(var, None)
        self.env["DISPLAY"] = self.name
        config = os.path.join(self.work, "xdg")
        os.makedirs(config, exist_ok=True)
        wm_env = dict(self.env, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=config)
        wm = self.spawn(["openbox", "--sm-disable"], env=wm_env, log="openbox.log")

        def state():
            return (f"openbox to manage the screen (Xvfb status {self.xvfb.poll()}, openbox status {wm.poll()},"
                    f" openbox said {self.log('openbox.log')!r})")

        wait_until(state, lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 15)
        root = self.x("xwininfo", "-root")
        check(f"geometry {size}+0+0" in root, f"{self.name} is not the display just started: {root}")
        self.move(0, 0)

    def start_xvfb(self, size):
        """Starts Xvfb on a display number nobody uses. Xvfb's own choice
        (-displayfd alone) trusts lock files in /tmp, which a server in
        another mount namespace does not share with us."""
        in_use = open("/proc/net/unix").read()
        for number in random.sample(range(100, 900), 80):
            if (f"/tmp/.X11-unix/X{number}\n" in in_use or os.path.exists(f"/tmp/.X{number}-lock")
                    or os.path.exists(f"/tmp/.X11-unix/X{number}")):
                continue
            read_end, write_end = os.pipe()
            xvfb = self.spawn(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", f"{size}x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,), log="xvfb.log")
            os.close(write_end)
            reported = b""
            deadline = time.monotonic() + 15
            while not reported.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    break
                reported += chunk
            os.close(read_end)
            if reported.strip() == str(number).encode() and xvfb.poll() is None:
                self.xvfb = xvfb
                return f":{number}"
            if xvfb.poll() is None:
                xvfb.kill()
            xvfb.wait(5)
        raise Failure("no free display number for Xvfb")

    def log(self, name):
        with open(os.path.join(self.work, name), errors="replace") as f:
            return f.read().strip()

    def spawn(self, args, env=None, log=None, cwd=None, pass_fds=()):
        out = open(os.path.join(self.work, log), "wb") if log else subprocess.DEVNULL
        proc = subprocess.Popen(args, env=env or getattr(self, "env", None), cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT if log else subprocess.DEVNULL,
                                pass_fds=pass_fds, start_new_session=True, preexec_fn=die_with_parent)
        if log:
            out.close()
        self.procs.append(proc)
        return proc

    def close(self):
        # Stand-in level programs run in sessions of their own: end them by the pid they recorded.
        for folder, _, files in os.walk(self.work):
            for name in files:
                for run in records(os.path.join(folder, name)) if name.endswith(".record") else ():
                    end_standin(run.get("pid", ""))
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(3)

    # -------------------------------------------------------------- commands

    def x(self, *args, check=True, timeout=15):
        result = subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(args[:3])}... failed: {result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

    def info(self, wid):
        text = self.x("xwininfo", "-id", str(wid), check=False)
        if "Map State" not in text:
            return None  # gone meanwhile
        name = re.search(r'^xwininfo: Window id: \S+ (?:"(.*)"|\(has no name\))$', text, re.M)

        def field(label):
            return int(re.search(rf"^\s*{label}:\s*(-?\d+)", text, re.M).group(1))

        return Win(wid, name.group(1) or "" if name else "", field("Absolute upper-left X"),
                   field("Absolute upper-left Y"), field("Width"), field("Height"), "IsViewable" in text)

    def windows_of(self, pid):
        ids = self.x("xdotool", "search", "--pid", str(pid), check=False).split()
        return [w for w in (self.info(int(i)) for i in ids) if w]

    def clients(self):
        """Windows the window manager manages now (mapped ones)."""
        text = self.x("xprop", "-root", "_NET_CLIENT_LIST", check=False)
        return [w for w in (self.info(int(i, 16)) for i in re.findall(r"0x[0-9a-f]+", text)) if w]

    def focus(self):
        return int(self.x("xdotool", "getwindowfocus", check=False).strip() or 0)

    def shot(self):
        data = subprocess.run([IMPORT, "-silent", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                              capture_output=True, timeout=20).stdout
        return Picture.from_ppm(data)

    def move(self, x, y):
        self.x("xdotool", "mousemove", str(x), str(y))
        wait_until(f"the pointer at {x},{y}", lambda: self.pointer() == (x, y), 5)

    def pointer(self):
        text = self.x("xdotool", "getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in text.split())
        return int(values["X"]), int(values["Y"])

    def click(self, point, repeat=1):
        self.move(*point)
        time.sleep(0.05)  # let the motion reach the program before the press
        self.x("xdotool", "click", "--repeat", str(repeat), "--delay", "40", "1")

    def key(self, *keys, delay=12):
        self.x("xdotool", "key", "--delay", str(delay), *keys, timeout=120)


class Program:
    """One of the five programs, running on a Display."""

    def __init__(self, display, path, cwd=None, env=None):
        self.display, self.path = display, path
        self.name = os.path.basename(path)
        self.proc = display.spawn([path], env=env, cwd=cwd, log=f"{self.name}.log")
        self.pid = self.proc.pid
        self.status = None

    def log(self):
        with open(os.path.join(self.display.work, f"{self.name}.log"), errors="replace") as f:
            return f.read()

    def windows(self):
        return self.display.windows_of(self.pid)

    def mapped(self):
        return [w for w in self.windows() if w.mapped]

    def screen(self, kind, not_id=None, focused=True):
        """Waits until exactly one of our windows is mapped and it is the given
        screen, drawn; with focused, also until it has the keyboard focus."""

        def only():
            check(self.proc.poll() is None, f"{self.name} exited ({self.proc.returncode}) instead of showing {kind}:"
                  f" {self.log().strip()}")
            shown = self.mapped()
            return shown[0] if len(shown) == 1 and is_screen(shown[0], kind) and shown[0].id != not_id else None

        win = wait_until(lambda: f"{self.name} to show only its {kind} screen (windows: {self.windows()})", only)
        self.drawn(win)
        if focused:
            wait_until(lambda: f"the {kind} screen to get the keyboard focus by itself (focus on"
                       f" {self.display.focus():#x}, screen {win.id:#x})", lambda: self.display.focus() == win.id, 5)
        time.sleep(0.1)
        check([w.id for w in self.mapped()] == [win.id], f"the {kind} screen did not stay alone: {self.mapped()}")
        return win

    def drawn(self, win):
        """Waits until the window's pixels are painted and steady."""
        state = {"last": None}

        def steady():
            now = self.display.shot().crop(*win.rect())
            ok = now == state["last"] and not uniform(now)
            state["last"] = now
            return ok

        wait_until(f"{win} to be drawn", steady, 10, 0.1)

    def wait_exit(self, timeout=10):
        try:
            self.status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.name} still runs {timeout} s later; windows: {self.windows()}")
        return self.status

    def ends_with(self, status, timeout=10):
        got = self.wait_exit(timeout)
        check(got == status, f"{self.name} exited with {got}, expected {status}; output: {self.log().strip()!r}")
        titles = {"Form1", "Form2", "Form3", self.name}
        wait_until("the program's windows to go", lambda: not self.windows() and not [
            w for w in self.display.clients() if w.name in titles], 5)


# ------------------------------------------------------------------ cases

CASES = {}


def case(name):
    def register(fn):
        CASES[name] = fn
        return fn

    return register


class Context:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.display = None

    def open_display(self, size="1024x768"):
        try:
            self.display = Display(self.work, size)
        except Failure as error:
            # The test environment, not the programs: one more try on a new display.
            print(f"retrying the display start-up: {error}", file=sys.stderr)
            self.display = Display(self.work, size)
        return self.display

    def bin(self, name):
        return getattr(self.args, name)

    def lobby(self, size="1024x768"):
        d = self.open_display(size)
        p = Program(d, self.bin("lobby"))
        return d, p, p.screen("menu")


def des(display, menu):
    return display.shot().crop(menu.x + DES[0], menu.y + DES[1], DES[2], DES[3])


def buttons(display, menu):
    shot = display.shot()
    return shot.crop(menu.x + 16, menu.y + 88, 153, 97) + shot.crop(menu.x + QUIT[0], menu.y + QUIT[1], 113, 25)


def barrier(display, menu):
    """Events reach the program in order: once a later Tab has moved the focus
    on screen, everything sent before it has been handled and drawn."""
    before = buttons(display, menu)
    display.key("Tab")
    wait_until("the focus to move", lambda: buttons(display, menu) != before)
    time.sleep(0.1)


def hover(display, menu, rect):
    display.move(*centre(menu, rect))


def hint_after_hover(display, menu, rect, old):
    """Hovers a button and returns the hint line once it differs from old."""
    hover(display, menu, rect)

    def changed():
        now = des(display, menu)
        return now if now != old else None

    return wait_until("the hint to change", changed)


# ---------------------------------------------------------------- windows


def centred_menu(ctx, size):
    d, p, menu = ctx.lobby(size)
    width, height = d.size
    check((menu.x, menu.y) == ((width - 433) // 2, (height - 329) // 2) and (menu.w, menu.h) == (433, 329),
          f"menu {menu} is not centred on {width}x{height}")
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", d.x("xwininfo", "-children", "-id", str(menu.id)))
    frame = d.info(int(parent.group(1), 16))
    check(frame.rect() == menu.rect(), f"the window manager's frame {frame} differs from the window {menu}: a border")
    extents = d.x("xprop", "-id", str(menu.id), "_NET_FRAME_EXTENTS", check=False)
    check("= 0, 0, 0, 0" in extents, f"frame extents: {extents.strip()}")
    state = d.x("xprop", "-id", str(menu.id), "_NET_WM_STATE")
    check("_NET_WM_STATE_SKIP_TASKBAR" in state, f"no taskbar skip: {state.strip()}")
    d.shot().save_png(os.path.join(ctx.work, "menu.png"))
    d.click(centre(menu, QUIT))
    p.ends_with(0)


@case("window.menu_centred_borderless_1024x768")
def _(ctx):
    centred_menu(ctx, "1024x768")


@case("window.menu_centred_borderless_1280x1024")
def _(ctx):
    centred_menu(ctx, "1280x1024")


# ---------------------------------------------------------------- hint line


@case("hint.kept_after_hovering_quit")
def _(ctx):
    d, p, menu = ctx.lobby()
    start = des(d, menu)
    hover(d, menu, QUIT)
    barrier(d, menu)
    check(des(d, menu) == start, "hovering Quit first changed the hint line")
    play = hint_after_hover(d, menu, PLAY, start)
    hover(d, menu, QUIT)
    barrier(d, menu)
    check(des(d, menu) == play, "hovering Quit after Play game changed the hint line")
    d.click(centre(menu, QUIT))
    p.ends_with(0)


@case("hint.kept_off_the_buttons")
def _(ctx):
    d, p, menu = ctx.lobby()
    story = hint_after_hover(d, menu, STORYLINE, des(d, menu))
    for place, what in (((menu.x + 300, menu.y + 30), "the title"), ((menu.x + 90, menu.y + 250), "the menu panel"),
                        ((5, 5), "outside the window")):
        d.move(*place)
        barrier(d, menu)
        check(des(d, menu) == story, f"moving onto {what} changed the hint line")
    d.click(centre(menu, QUIT))
    p.ends_with(0)


@case("hint.one_per_button")
def _(ctx):
    d, p, menu = ctx.lobby()
    start = des(d, menu)
    play = hint_after_hover(d, menu, PLAY, start)
    credits = hint_after_hover(d, menu, CREDITS, play)
    story = hint_after_hover(d, menu, STORYLINE, credits)
    again = hint_after_hover(d, menu, PLAY, story)
    hints = {"start": start, "Play game": play, "Credits": credits, "Storyline": story}
    check(len(set(hints.values())) == 4, "two of the hint lines look the same")
    check(again == play, "Play game's hint looks different the second time")
    d.shot().save_png(os.path.join(ctx.work, "hint.png"))
    d.click(centre(menu, QUIT))
    p.ends_with(0)


# ---------------------------------------------------------------- keyboard


def keys_open(ctx, keys, kind):
    d, p, menu = ctx.lobby()
    d.key(*keys)
    if kind is None:
        p.ends_with(0)
        return
    shown = p.screen(kind, not_id=menu.id)
    check(not d.info(menu.id).mapped, "the menu stayed mapped")
    if kind == "briefing":
        width, height = d.size
        check((shown.x, shown.y) == ((width - 529) // 2, (height - 361) // 2), f"briefing {shown} is not centred")
    d.key("alt+F4")
    p.ends_with(0)


for keys, kind in ((("Return",), "briefing"), (("Tab", "Return"), "credits"), (("Tab", "Tab", "Return"), "story"),
                   (("Tab", "Tab", "Tab", "Return"), None), (("shift+Tab", "Return"), None),
                   (("Tab", "Tab", "Tab", "space"), None), (("shift+Tab", "space"), None),
                   (("space",), "briefing"), (("Tab", "space"), "credits"), (("Tab", "Tab", "space"), "story"),
                   (("Tab", "Tab", "Tab", "Tab", "Return"), "briefing"),
                   (("Tab", "shift+Tab", "Return"), "briefing")):
    label = "_".join(k.replace("+", "_").lower() for k in keys)
    case(f"keys.{label}_gives_{kind or 'exit'}")(lambda ctx, keys=keys, kind=kind: keys_open(ctx, keys, kind))


# ---------------------------------------------------------------- ending the lobby


@case("quit.click")
def _(ctx):
    d, p, menu = ctx.lobby()
    d.click(centre(menu, QUIT))
    p.ends_with(0)


@case("quit.close_request_on_the_menu")
def _(ctx):
    d, p, menu = ctx.lobby()
    d.key("alt+F4")
    p.ends_with(0)


@case("quit.close_request_on_a_story")
def _(ctx):
    d, p, menu = ctx.lobby()
    d.key("Tab", "Tab", "Return")
    p.screen("story")
    d.key("alt+F4")
    p.ends_with(0)


@case("quit.status_0_in_each_of_30_runs")
def _(ctx):
    # Ending has failed only now and then (status 1 after an X error), so a
    # single run would rarely show it.
    d = ctx.open_display()
    ways = ((("Return",), "briefing"), (("Tab", "Return"), "credits"), (("Tab", "Tab", "Return"), "story"), ((), "menu"))
    for round in range(30):
        keys, kind = ways[round % len(ways)]
        p = Program(d, ctx.bin("lobby"))
        menu = p.screen("menu")
        if keys:
            d.key(*keys)
            p.screen(kind, not_id=menu.id)
        d.key("alt+F4")
        status = p.wait_exit()
        check(status == 0, f"round {round + 1} (closing the {kind}): exited with {status}: {p.log().strip()!r}")


@case("quit.with_hidden_screens")
def _(ctx):
    d, p, menu = ctx.lobby()
    d.click(centre(menu, STORYLINE))
    win = p.screen("story", focused=False)
    for step in ("Next", "Next", "Back"):
        d.click(centre(win, BOTTOM))
        win = p.screen("menu" if step == "Back" else "story", not_id=win.id, focused=False)
    d.click(centre(menu, CREDITS))
    win = p.screen("credits", focused=False)
    d.click(centre(win, BOTTOM))
    p.screen("menu", focused=False)
    check(len(p.windows()) == 5, f"expected five windows, shown and hidden: {p.windows()}")
    d.click(centre(menu, QUIT))
    p.ends_with(0, timeout=3)


# ---------------------------------------------------------------- round trips


@case("trip.storyline_by_pointer")
def _(ctx):
    d, p, menu = ctx.lobby()
    before = hint_after_hover(d, menu, STORYLINE, des(d, menu))
    d.click(centre(menu, STORYLINE))
    seen = [menu.id]
    win = p.screen("story", not_id=menu.id, focused=False)
    for step in ("Next", "Next", "Back"):
        seen.append(win.id)
        d.click(centre(win, BOTTOM))
        win = p.screen("menu" if step == "Back" else "story", not_id=win.id, focused=False)
    check(win.id == menu.id, "Back showed a new menu window instead of the first one")
    check(len(set(seen)) == 4, f"the three stories are not three windows: {seen}")
    check(des(d, menu) == before, "the hint line is not what it was before the storyline")
    d.click(centre(menu, QUIT))
    p.ends_with(0)


@case("trip.storyline_by_keys")
def _(ctx):
    d, p, menu = ctx.lobby()
    before = des(d, menu)
    d.key("Tab", "Tab", "Return")
    win = p.screen("story", not_id=menu.id)
    for step in ("Next", "Next", "Back"):
        d.key("Return")
        win = p.screen("menu" if step == "Back" else "story", not_id=win.id)
    check(win.id == menu.id, "Back showed a new menu window instead of the first one")
    check(des(d, menu) == before, "the hint line is not what it was before the storyline")
    d.key("Return")  # the focus stayed on Storyline
    p.screen("story", not_id=menu.id)
    d.key("alt+F4")
    p.ends_with(0)


@case("trip.credits_by_pointer")
def _(ctx):
    d, p, menu = ctx.lobby()
    about = hint_after_hover(d, menu, CREDITS, des(d, menu))
    d.click(centre(menu, CREDITS))
    win = p.screen("credits", not_id=menu.id, focused=False)
    d.click(centre(win, BOTTOM))
    back = p.screen("menu", focused=False)
    check(back.id == menu.id, "Back showed a new menu window")
    check(des(d, menu) == about, "after Credits and Back the hint is not About the creators")
    d.shot().save_png(os.path.join(ctx.work, "back-from-credits.png"))
    d.click(centre(menu, QUIT))
    p.ends_with(0)


@case("trip.credits_by_keys")
def _(ctx):
    d, p, menu = ctx.lobby()
    before = des(d, menu)
    d.key("Tab", "Return")
    p.screen("credits", not_id=menu.id)
    d.key("Return")
    check(p.screen("menu").id == menu.id, "Back showed a new menu window")
    check(des(d, menu) == before, "the hint line changed without a hover")
    d.key("space")  # the focus stayed on Credits
    p.screen("credits", not_id=menu.id)
    d.key("alt+F4")
    p.ends_with(0)


# ---------------------------------------------------------------- briefings and launches


def game_folder(ctx, program, level=None, mode=0o755, hold=True):
    """A folder holding a copy of the program and, if level, the stand-in as it."""
    folder = os.path.join(ctx.work, "game")
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy2(program, copy)
    if level:
        put_standin(ctx, folder, level, mode)
    if hold:
        # The stand-in stays alive a while, to show nobody waits for it.
        with open(os.path.join(folder, "hold-seconds"), "w") as f:
            f.write("20\n")
    return folder, copy


def put_standin(ctx, folder, level, mode=0o755):
    target = os.path.join(folder, level)
    shutil.copyfile(ctx.bin("standin"), target)
    os.chmod(target, mode)


def records(path):
    """The stand-in's runs: one dict per launch."""
    runs, block = [], {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                line = line.rstrip("\n")
                if line == "end":
                    runs.append(block)
                    block = {}
                elif "=" in line:
                    k, v = line.split("=", 1)
                    block[k] = v
    return runs


BRIEFING_PLACES = {"intro2": (232, 219), "intro3": (244, 207), "intro4": (232, 219)}


def press(d, win, how, rect):
    if how == "click":
        d.click(centre(win, rect))
    elif how == "double click":
        d.click(centre(win, rect), repeat=2)
    elif how == "Return twice":
        d.key("Return", "Return", delay=5)
    else:
        d.key(how)


def launches(ctx, program, level, how, lobby=False):
    d = ctx.open_display()
    folder, copy = game_folder(ctx, ctx.bin(program), level)
    p = Program(d, copy)
    if lobby:
        menu = p.screen("menu")
        d.click(centre(menu, PLAY))
        brief = p.screen("briefing", not_id=menu.id, focused=how not in ("click", "double click"))
    else:
        brief = p.screen("briefing", focused=how not in ("click", "double click"))
        want = BRIEFING_PLACES[program]
        check((brief.x, brief.y) == want, f"{program}'s briefing {brief} is not at {want}")
    d.shot().save_png(os.path.join(ctx.work, "briefing.png"))
    record = os.path.join(folder, level + ".record")
    press(d, brief, how, CONTINUE)
    p.ends_with(0)
    wait_until("the level program to run", lambda: records(record), 10)
    time.sleep(0.5)  # room for a second launch to show itself
    runs = records(record)
    check(len(runs) == 1, f"{len(runs)} launches of {level}")
    run = runs[0]
    check(run["argv0"] == level and run["argc"] == "1", f"{level} got argv {run}")
    check(run["sid"] == run["pid"], f"{level} is not in a session of its own: {run}")
    check(set(run["fds"].split(",")) <= {"0", "1", "2"}, f"{level} inherited descriptors {run['fds']}")
    check(os.path.exists(f"/proc/{run['pid']}"), f"{level} is gone: the stand-in should still be holding")


for program, level, how in (("intro2", "Level2.exe", "Return"), ("intro3", "Level3.exe", "space"),
                            ("intro4", "Level4.exe", "click"), ("intro3", "Level3.exe", "Return twice"),
                            ("intro3", "Level3.exe", "double click"), ("intro2", "Level2.exe", "KP_Enter")):
    label = how.replace(" ", "_").lower()
    case(f"launch.{program}_continue_by_{label}")(
        lambda ctx, program=program, level=level, how=how: launches(ctx, program, level, how))

for how in ("click", "Return", "space"):
    case(f"launch.lobby_play_then_continue_by_{how.lower()}")(
        lambda ctx, how=how: launches(ctx, "lobby", "Level1.exe", how, lobby=True))


def message_box(d, title):
    boxes = wait_until(f"a message box titled {title}",
                       lambda: [w for w in d.clients() if w.name == title and w.mapped], 10)
    return boxes[0]


def cannot_launch(ctx, program, level, place):
    d = ctx.open_display()
    folder, copy = game_folder(ctx, ctx.bin(program), hold=False)
    elsewhere = os.path.join(ctx.work, "elsewhere")
    os.makedirs(elsewhere)
    env, cwd = None, None
    if place == "not executable":
        put_standin(ctx, folder, level, 0o644)
    elif place == "only in the working folder":
        put_standin(ctx, elsewhere, level)
        cwd = elsewhere
    elif place == "only on PATH":
        put_standin(ctx, elsewhere, level)
        env = dict(d.env, PATH=elsewhere + ":" + d.env.get("PATH", "/usr/bin:/bin"))
    p = Program(d, copy, cwd=cwd, env=env)
    if program == "lobby":
        menu = p.screen("menu")
        d.key("Return")
        p.screen("briefing", not_id=menu.id)
    else:
        p.screen("briefing")
    d.key("Return")
    box = message_box(d, program)
    wait_until("the message box to get the keyboard focus", lambda: d.focus() == box.id, 5)
    p.drawn(box)
    d.shot().save_png(os.path.join(ctx.work, "message-box.png"))
    check(p.proc.poll() is None, "the program ended before the message box was dismissed")
    d.key("Return")
    p.ends_with(2)
    check(not [w for w in d.clients() if w.name == program], "the message box is still there")
    for where in (folder, elsewhere):
        check(not records(os.path.join(where, level + ".record")), f"{level} was started from {where}")


for program, level, place in (("intro3", "Level3.exe", "absent"), ("intro3", "Level3.exe", "not executable"),
                              ("intro3", "Level3.exe", "only in the working folder"),
                              ("intro3", "Level3.exe", "only on PATH"), ("lobby", "Level1.exe", "absent"),
                              ("intro4", "Level4.exe", "only in the working folder")):
    label = place.replace(" ", "_").lower()
    case(f"launch_fails.{program}_{label}")(
        lambda ctx, program=program, level=level, place=place: cannot_launch(ctx, program, level, place))


@case("launch.close_request_on_a_briefing_starts_nothing")
def _(ctx):
    d = ctx.open_display()
    folder, copy = game_folder(ctx, ctx.bin("intro3"), "Level3.exe", hold=False)
    p = Program(d, copy)
    p.screen("briefing")
    d.key("alt+F4")
    p.ends_with(0)
    time.sleep(0.5)
    check(not records(os.path.join(folder, "Level3.exe.record")), "closing the briefing started the level")


# ---------------------------------------------------------------- ending


def ending(ctx, size, how):
    d = ctx.open_display(size)
    p = Program(d, ctx.bin("ending"))
    win = p.screen("ending", focused=how != "click")
    check((win.x, win.y, win.w, win.h) == (219, 183, 489, 305), f"ending {win} on {size}")
    press(d, win, how, ENDING_QUIT)
    p.ends_with(0)


for size, how in (("1024x768", "Return"), ("800x600", "space"), ("1280x1024", "click")):
    case(f"ending.{size}_quit_by_{how.lower()}")(lambda ctx, size=size, how=how: ending(ctx, size, how))


# ---------------------------------------------------------------- no display


@case("no_display.one_line_and_status_1")
def _(ctx):
    env = dict(os.environ)
    for var in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(var, None)
    for name in ("lobby", "intro2", "intro3", "intro4", "ending"):
        try:
            result = subprocess.run([ctx.bin(name)], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure(f"{name} still runs 10 s after starting without a display")
        err = result.stderr.decode(errors="replace")
        check(result.returncode == 1, f"{name} without a display exited {result.returncode}: {err!r}")
        check(err.endswith("\n") and err.count("\n") == 1 and err.strip(), f"{name} wrote {err!r} to stderr")
        check(result.stdout == b"", f"{name} wrote {result.stdout!r} to stdout")


# ---------------------------------------------------------------- many events


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"^VmRSS:\s+(\d+)", f.read(), re.M).group(1))


@case("load.many_events_keep_it_responsive_and_small")
def _(ctx):
    d, p, menu = ctx.lobby()
    start = des(d, menu)
    story = hint_after_hover(d, menu, STORYLINE, start)
    play = hint_after_hover(d, menu, PLAY, story)
    spots = [centre(menu, r) for r in (PLAY, STORYLINE, CREDITS, QUIT)] + [(menu.x + 300, menu.y + 30), (3, 3)]
    moves = [spots[i % len(spots)] for i in range(3000)]
    moves[-1] = centre(menu, PLAY)

    def send(batch):
        for at in range(0, len(batch), 250):
            args = []
            for x, y in batch[at : at + 250]:
                args += ["mousemove", str(x), str(y)]
            d.x("xdotool", *args, timeout=60)

    send(moves[:100])
    d.key("Tab", "Tab", "Tab", "Tab")
    hover(d, menu, PLAY)
    barrier(d, menu)
    time.sleep(0.3)
    early = rss_kb(p.pid)
    send(moves[100:])
    d.key(*["Tab"] * 500, delay=2)
    wait_until("the flood to be handled (the hint of the last hover, Play game)", lambda: des(d, menu) == play, 30)
    hover(d, menu, STORYLINE)
    wait_until("the Storyline hint after the flood", lambda: des(d, menu) == story, 10)
    barrier(d, menu)
    time.sleep(0.3)
    late = rss_kb(p.pid)
    print(f"RSS after 100 moves: {early} kB, after 3000 moves and 500 Tabs: {late} kB")
    check(late - early <= 2048, f"RSS grew from {early} kB to {late} kB")
    d.click(centre(menu, QUIT))
    p.ends_with(0)


# ------------------------------------------------------------------ main


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    for name in ("lobby", "intro2", "intro3", "intro4", "ending", "standin"):
        parser.add_argument(f"--{name}")
    parser.add_argument("--artifacts", default=None)
    parser.add_argument("--budget", type=float, default=100, help="seconds before the case gives up")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print(";".join(CASES))
        return 0
    if args.case not in CASES:
        print(f"unknown case {args.case}", file=sys.stderr)
        return 2
    fn = CASES[args.case]

    def give_up(signum, frame):
        raise Failure(f"gave up after {args.budget:.0f} s" if signum == signal.SIGALRM else f"signal {signum}")

    signal.signal(signal.SIGTERM, give_up)
    signal.signal(signal.SIGALRM, give_up)
    signal.setitimer(signal.ITIMER_REAL, args.budget)
    work = tempfile.mkdtemp(prefix="screens-e2e-")
    ctx = Context(args, work)
    started = time.monotonic()
    ok = False
    try:
        fn(ctx)
        ok = True
    except Exception as error:  # report, keep evidence, clean up
        print(f"FAIL {args.case}: {error}", file=sys.stderr)
        if not isinstance(error, Failure):
            traceback.print_exc()
        if ctx.display:
            try:
                ctx.display.shot().save_png(os.path.join(work, "failure.png"))
            except Exception:
                pass
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        if ctx.display:
            ctx.display.close()
        if args.artifacts:
            target = os.path.join(args.artifacts, args.case)
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(work, target, ignore=shutil.ignore_patterns("game", "elsewhere", "xdg"))
            if not ok:
                print(f"evidence in {target}", file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{'ok' if ok else 'FAILED'} {args.case} in {time.monotonic() - started:.1f} s")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

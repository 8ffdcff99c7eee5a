"""The Linux programs on a virtual display (Xvfb with a window manager,
driven by xdotool): their windows as xwininfo sees them, a game folder with
the stand-in level program beside a program, and the trip runner's adapter
for this host. Standard library only."""

import os
import re
import shutil
import signal
import subprocess
import time

from driver import records
from xsession import SCREENS, VirtualDisplay, Failure, check, uniform, wait_until


class Win:
    def __init__(self, wid, name, x, y, w, h, mapped):
        self.id, self.name, self.x, self.y, self.w, self.h, self.mapped = wid, name, x, y, w, h, mapped

    def rect(self):
        return (self.x, self.y, self.w, self.h)

    def __repr__(self):
        state = "mapped" if self.mapped else "unmapped"
        return f"<{self.id:#x} {self.name!r} {self.w}x{self.h}+{self.x}+{self.y} {state}>"


def is_screen(win, kind):
    return (win.name, win.w, win.h) == SCREENS[kind]


def end_standin(pid):
    try:
        with open(f"/proc/{int(pid)}/cmdline", "rb") as f:
            if f.read().startswith(b"Level"):
                os.kill(int(pid), signal.SIGKILL)
    except (ValueError, OSError):
        pass


class Display(VirtualDisplay):
    """The shared virtual display, with this host's view of windows; stand-in
    level programs started on it end with it too."""

    def close(self):
        # Stand-in level programs run in sessions of their own: end them by the pid they recorded.
        for folder, _, files in os.walk(self.work):
            for name in files:
                for run in records(os.path.join(folder, name)) if name.endswith(".record") else ():
                    end_standin(run.get("pid", ""))
        VirtualDisplay.close(self)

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


class Program:
    """One of the five programs, running on a Display."""

    def __init__(self, display, path, cwd=None, env=None):
        self.display, self.path = display, path
        self.name = os.path.basename(path)
        self.proc = display.spawn([path], env=env, cwd=cwd, log=f"{self.name}.log", err_log=f"{self.name}.err")
        self.pid = self.proc.pid
        self.status = None

    def log(self):
        with open(os.path.join(self.display.work, f"{self.name}.log"), errors="replace") as f:
            return f.read() + self.errors()

    def errors(self):
        """What it wrote to standard error."""
        with open(os.path.join(self.display.work, f"{self.name}.err"), errors="replace") as f:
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



# ------------------------------------------------------------------ game folders and the level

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


def launched_once(folder, level):
    """The stand-in as level in folder was started once, as the launcher
    should start it, and runs on by itself."""
    record = os.path.join(folder, level + ".record")
    wait_until("the level program to run", lambda: records(record), 10)
    time.sleep(0.5)  # room for a second launch to show itself
    runs = records(record)
    check(len(runs) == 1, f"{len(runs)} launches of {level}")
    run = runs[0]
    check(run["argv0"] == level and run["argc"] == "1", f"{level} got argv {run}")
    check(run["sid"] == run["pid"], f"{level} is not in a session of its own: {run}")
    check(set(run["fds"].split(",")) <= {"0", "1", "2"}, f"{level} inherited descriptors {run['fds']}")
    check(os.path.exists(f"/proc/{run['pid']}"), f"{level} is gone: the stand-in should still be holding")
    check("cwd" in run, "the stand-in did not record its working folder")
    check(os.path.realpath(run["cwd"]) == os.path.realpath(folder),
          f"{level} ran in {run['cwd']}, not in the folder that holds it, {folder}")



def message_box(d, title):
    boxes = wait_until(f"a message box titled {title}",
                       lambda: [w for w in d.clients() if w.name == title and w.mapped], 10)
    return boxes[0]


class LinuxHost:
    """The trip runner's adapter here (driver.Trip): lobby on the case's
    display, started from the build or from a game folder, and its windows
    as the program's own (xdotool search --pid)."""

    key_pause, settle = 0.0, 0.05

    def __init__(self, ctx):
        self.ctx, self.evidence = ctx, ctx.work

    def start_lobby(self, level):
        self.display = self.ctx.open_display()
        self.size = self.display.size
        folder, copy = game_folder(self.ctx, self.ctx.bin("lobby"), level) if level else (None, self.ctx.bin("lobby"))
        self.program = Program(self.display, copy)
        self.menu = self.program.screen("menu")
        return folder, self.menu

    def screen(self, kind, not_id, focused):
        win = self.program.screen(kind, not_id=not_id, focused=focused)
        if kind != "menu":
            info = self.display.info(self.menu.id)
            check(not (info and info.mapped), "the menu stayed mapped")
        return win

    def box(self):
        box = message_box(self.display, self.program.name)
        wait_until(lambda: f"the box to get the keyboard (focus on {self.display.focus():#x})",
                   lambda: self.display.focus() == box.id, 5)
        return box

    def ends_with(self, status, within):
        self.program.ends_with(status, timeout=within)

    def level_started_once(self, folder, level):
        launched_once(folder, level)

    def windows(self):
        return self.program.windows()

    def done(self):
        pass  # the program has ended; the display is the case's

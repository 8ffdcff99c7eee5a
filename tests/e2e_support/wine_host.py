"""The Windows programs under Wine on a virtual display: the session the
Wine runner set up, its windows as xdotool and xwininfo see them, and the trip
runner's adapter for this host. Standard library only."""

import collections
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

from driver import click, keys, records_in, send
from xsession import SCREENS, Failure, XDisplay, centre, centred, check, on_screen, size_of, wait_until

# Wine takes keys one at a time, and a press a moment after the pointer came.
KEY_PAUSE, SETTLE = 0.15, 0.1

SCREEN = (1024, 768)

# A visible top-level window as xdotool reports it.
Window = collections.namedtuple("Window", "title x y w h")


class Session:
    """The Wine session e2e.py setup started (its state in state_dir): Windows
    programs started in it, its windows as xdotool sees them, input and pixels."""

    def __init__(self, state_dir):
        with open(os.path.join(state_dir, "state.json")) as f:
            self.state = json.load(f)
        self.state_dir = state_dir
        self.display = XDisplay(self.state["display"], dict(
            os.environ, WINEPREFIX=self.state["prefix"], WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=d"))
        self.env = self.display.env
        self.started = []
        self.log_dir = os.path.join(state_dir, "logs")
        os.makedirs(self.log_dir, exist_ok=True)

    # ------------------------------------------------------------ programs

    def start(self, exe, cwd, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        log = open(os.path.join(self.log_dir, os.path.basename(exe) + ".log"), "ab")
        process = subprocess.Popen(
            [self.state["wine"], exe], cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            start_new_session=True)
        log.close()
        self.started.append(process)
        return process

    def wine_tool(self, *args):
        """Runs one of Wine's own programs (reg, ...) in the session to its end."""
        done = subprocess.run([self.state["wine"]] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        check(done.returncode == 0, "wine %s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace")))

    def exit_status(self, process, timeout=10.0):
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program was still running %.0f s later" % timeout)

    def stop_all(self):
        for p in self.started:
            if p.poll() is None:
                p.kill()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass
        self.started = []
        # Gives Wine time to take the windows of killed programs away.
        wait_until("the display to be empty", lambda: not self.windows(), timeout=10)

    def unix_path(self, windows_path):
        """Where a path a Windows program reports (Z:\\tmp\\x) is on this machine."""
        path = windows_path[4:] if windows_path.startswith("\\\\?\\") else windows_path
        check(len(path) >= 2 and path[1] == ":", "%r is not a path on a drive" % windows_path)
        drive = os.path.join(self.state["prefix"], "dosdevices", path[0].lower() + ":")
        check(os.path.exists(drive), "%r is on a drive the Wine prefix does not have" % windows_path)
        return os.path.join(os.path.realpath(drive), path[2:].replace("\\", "/").lstrip("/"))

    def started_once(self, folder, level):
        """The stand-in as level in folder was started once, with the command
        line exactly as declared and show mode 2, in the folder that holds it."""
        wait_until("the level program to record its start", lambda: records_in(folder), 15)
        time.sleep(1.0)  # a second start would have recorded itself by now
        runs = records_in(folder)
        check(len(runs) == 1, "the level program was started %d times" % len(runs))
        run = runs[0]
        got = {key: run.get(key) for key in ("command", "uses_show_window", "show")}
        check(got == {"command": "[%s ]" % level, "uses_show_window": "1", "show": "2"},
              "the level program was started with %r" % got)
        check("cwd" in run, "the stand-in did not record its working folder")
        here = self.unix_path(run["cwd"])
        check(os.path.exists(here) and os.path.samefile(here, folder),
              "the level program ran in %s (%s here), not in the folder that holds it, %s" % (run["cwd"], here, folder))

    # ------------------------------------------------------------ windows

    def xdotool(self, *args, check_status=True):
        return self.display.x("xdotool", *args, check=check_status)

    def windows(self, name=None):
        """Visible top-level windows with a title: {id: Window}."""
        found = {}
        out = self.xdotool("search", "--onlyvisible", "--name", name or ".", check_status=False)
        for wid in out.split():
            title = self.xdotool("getwindowname", wid, check_status=False).strip()
            if not title or title.startswith("Openbox"):
                continue
            shell = self.xdotool("getwindowgeometry", "--shell", wid, check_status=False)
            g = dict(line.split("=", 1) for line in shell.split() if "=" in line)
            if not {"X", "Y", "WIDTH", "HEIGHT"} <= g.keys():
                continue
            found[wid] = Window(title, int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"]))
        return found

    def one_window(self, what, title, size=None, timeout=15.0):
        """Waits until exactly one visible window has this title (and size)."""
        def matching():
            ws = {k: v for k, v in self.windows("^%s$" % title).items() if size is None or v[3:] == tuple(size)}
            return ws if len(ws) == 1 else None
        wid, geometry = next(iter(wait_until(what, matching, timeout).items()))
        return wid, geometry

    def in_desktop(self, desktop, title, size):
        """Waits for the one viewable window of this title and size inside the
        Wine virtual desktop of this name. Returns its id, its place on the
        X screen as a Window, and its place on the desktop (Windows' own
        coordinates). xwininfo, as xdotool misplaces windows that are not
        children of the root."""
        def inside():
            found = []
            for wid in self.xdotool("search", "--name", "^%s$" % title, check_status=False).split():
                tree = self.display.x("xwininfo", "-children", "-id", wid, check=False)
                if not re.search(r'^\s*Parent window id: \S+ "%s - Wine desktop"$' % re.escape(desktop), tree, re.M):
                    continue
                text = self.display.x("xwininfo", "-id", wid, check=False)
                if "IsViewable" not in text:
                    continue
                g = {k: int(v) for k, v in re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|"
                                                        r"Relative upper-left X|Relative upper-left Y|Width|Height):"
                                                        r"\s*(-?\d+)", text, re.M)}
                if (g["Width"], g["Height"]) == tuple(size):
                    found.append((wid, Window(title, g["Absolute upper-left X"], g["Absolute upper-left Y"], *size),
                                  (g["Relative upper-left X"], g["Relative upper-left Y"])))
            return found[0] if len(found) == 1 else None
        return wait_until("one %s window in the %s desktop" % (title, desktop), inside, 20)

    def shown(self):
        """What is on the display, as sorted (title, w, h) tuples."""
        return sorted((t, w, h) for t, x, y, w, h in self.windows().values())

    def window_manager_hints(self, wid):
        """(skips the taskbar, has decorations) as the window asks the window manager."""
        out = self.display.x("xprop", "-id", wid, "_NET_WM_STATE", "_MOTIF_WM_HINTS")
        skip = "_NET_WM_STATE_SKIP_TASKBAR" in out
        decorated = True
        for line in out.splitlines():
            if line.startswith("_MOTIF_WM_HINTS") and "=" in line:
                flags, _, decorations = [int(v, 0) for v in line.split("=", 1)[1].split(",")[:3]]
                decorated = not (flags & 2) or decorations != 0
        return skip, decorated

    def focused(self, wid, timeout=10.0):
        """Waits until wid holds the keyboard focus, and still does a moment later."""
        def has_focus():
            return self.display.focus() == int(wid)
        wait_until("window %s to take the keyboard focus" % wid, has_focus, timeout)
        time.sleep(0.3)
        wait_until("window %s to keep the keyboard focus" % wid, has_focus, timeout)

    # ------------------------------------------------------------ input and pixels

    def click(self, window, box):
        """Clicks the middle of box (left, top, width, height) inside window."""
        send(self.display, window, click(box), settle=SETTLE)

    def hover(self, window, box):
        self.display.move(*centre(window, box))

    def keys(self, *names):
        """Presses each key in turn, at Wine's pace."""
        send(self.display, None, keys(*names), KEY_PAUSE)

    def grab(self, window, box=None):
        """The pixels of box inside window (all of it without box), as rows of (r, g, b)."""
        return self.display.shot(on_screen(window, box or (0, 0, window.w, window.h))).rows()



def first_window(s, program, kind, place, exe=None, cwd=None):
    """Starts program, waits for its first window and checks its place and size."""
    title, size = SCREENS[kind][0], size_of(kind)
    process = s.start(exe or s.exe[program], cwd=cwd or s.scratch)
    wid, window = s.one_window("%s's first window" % program, title, size)
    check(window[1:] == tuple(place) + tuple(size),
          "%s: first window at %d,%d size %dx%d; expected %d,%d size %dx%d"
          % ((program,) + window[1:] + tuple(place) + tuple(size)))
    return process, wid, window


# A window as the trip runner knows it: xdotool's id and where it is.
Placed = collections.namedtuple("Placed", "id title x y w h")


class WineHost:
    """The trip runner's adapter here (driver.Trip): lobby.exe in the
    session, started from the build or from a folder of its own with the
    stand-in beside it, on the session's 1024x768 screen."""

    key_pause, settle, size = KEY_PAUSE, SETTLE, SCREEN

    def __init__(self, s):
        self.s, self.display, self.evidence = s, s.display, s.log_dir

    def start_lobby(self, level):
        s, exe, cwd, folder = self.s, None, None, None
        if level:
            folder = tempfile.mkdtemp(prefix="lobby-", dir=s.scratch)
            exe = os.path.join(folder, "lobby.exe")
            shutil.copy(s.exe["lobby"], exe)
            shutil.copy(s.stand_in, os.path.join(folder, level))
            cwd = tempfile.mkdtemp(prefix="cwd-", dir=s.scratch)
        self.process, wid, window = first_window(s, "lobby", "menu", centred("menu"), exe, cwd)
        s.focused(wid)
        return folder, Placed(wid, *window)

    def screen(self, kind, not_id, focused):
        s, title = self.s, SCREENS[kind][0]

        def alone():
            if s.shown() != [SCREENS[kind]]:
                return None
            ws = {k: v for k, v in s.windows("^%s$" % title).items() if k != not_id}
            return next(iter(ws.items())) if len(ws) == 1 else None

        try:
            wid, win = wait_until("the %s screen alone" % kind, alone, 10)
        except Failure:
            raise Failure("showing %s, expected only the %s screen" % (s.shown(), kind))
        if focused:
            s.focused(wid)
        return Placed(wid, *win)

    def box(self):
        wid, win = self.s.one_window("lobby's message box", "lobby")
        self.s.focused(wid)
        return Placed(wid, *win)

    def ends_with(self, status, within):
        got = self.s.exit_status(self.process, within)
        check(got == status, "lobby ended with status %d, expected %d" % (got, status))

    def level_started_once(self, folder, level):
        self.s.started_once(folder, level)

    def windows(self):
        return list(self.s.windows().values())

    def done(self):
        self.s.stop_all()

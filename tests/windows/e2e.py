#!/usr/bin/env python3
"""End-to-end tests of the 64-bit Windows programs under Wine, on a virtual
display of their own, driven by real pointer and key events (xdotool).

  e2e.py setup STATE --wine WINE64 --wineserver WINESERVER --keeper KEEP_EXE
      starts Xvfb on a free display, openbox, and a Wine prefix under STATE
  e2e.py cleanup STATE
      stops what setup started
  e2e.py run STATE SCENARIO --exe NAME=PATH ... --stand-in EXE --assets DIR
      runs one scenario against the programs
  e2e.py exec STATE EXE
      runs a Windows test program in the session; its status is the result

Every wait is bounded; a scenario fails with a message saying what it saw.
"""
import argparse
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SCREEN = (1024, 768)
LIGHT_BLUE = (0xB5, 0xED, 0xFF)
YELLOW = (0xFF, 0xFF, 0x00)

# ---------------------------------------------------------------- what the screens declare, in pixels

# Element boxes (left, top, width, height) inside their window.
FORM1 = {
    "play": (16, 88, 153, 33),
    "storyline": (16, 120, 153, 33),
    "credits": (16, 152, 153, 33),
    "quit": (304, 288, 113, 25),
    "des": (16, 288, 265, 25),
}
BOTTOM_RIGHT_BUTTON = (304, 288, 113, 25)  # Next / Back on the story and credits screens
CONTINUE = (400, 320, 113, 25)
ENDING_QUIT = (224, 264, 113, 25)

MENU_SIZE = (433, 329)
BRIEFING_SIZE = (529, 361)
ENDING_SIZE = (489, 305)


def centred(size):
    return ((SCREEN[0] - size[0]) // 2, (SCREEN[1] - size[1]) // 2)


# ---------------------------------------------------------------- small tools


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(what, predicate, timeout=10.0, step=0.1):
    """Polls predicate until it returns something truthy; fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(step)


def tool(*args, env=None, timeout=10, check_status=True):
    try:
        done = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not finish within %d s" % (" ".join(args), timeout))
    if check_status and done.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace").strip()))
    return done.stdout


def read_bmp(path):
    """A 24-bit uncompressed BMP as rows of (r, g, b), top row first."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        row = y if height < 0 else abs(height) - 1 - y
        at = offset + row * stride
        rows.append([(data[at + 3 * x + 2], data[at + 3 * x + 1], data[at + 3 * x]) for x in range(width)])
    return rows


# ---------------------------------------------------------------- the display and the Wine session


class Session:
    def __init__(self, state_dir):
        with open(os.path.join(state_dir, "state.json")) as f:
            self.state = json.load(f)
        self.state_dir = state_dir
        self.env = dict(os.environ)
        self.env.update(
            DISPLAY=self.state["display"],
            WINEPREFIX=self.state["prefix"],
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=d",
        )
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

    # ------------------------------------------------------------ windows

    def xdotool(self, *args, check_status=True):
        return tool("xdotool", *args, env=self.env, check_status=check_status).decode()

    def windows(self, name=None):
        """Visible top-level windows with a title: {id: (title, x, y, w, h)}."""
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
            found[wid] = (title, int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"]))
        return found

    def one_window(self, what, title, size=None, timeout=15.0):
        """Waits until exactly one visible window has this title (and size)."""
        def matching():
            ws = {k: v for k, v in self.windows("^%s$" % title).items() if size is None or v[3:] == tuple(size)}
            return ws if len(ws) == 1 else None
        wid, geometry = next(iter(wait_until(what, matching, timeout).items()))
        return wid, geometry

    def shown(self):
        """What is on the display, as sorted (title, w, h) tuples."""
        return sorted((t, w, h) for t, x, y, w, h in self.windows().values())

    def window_manager_hints(self, wid):
        """(skips the taskbar, has decorations) as the window asks the window manager."""
        out = tool("xprop", "-id", wid, "_NET_WM_STATE", "_MOTIF_WM_HINTS", env=self.env).decode()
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
            return self.xdotool("getwindowfocus", check_status=False).strip() == wid
        wait_until("window %s to take the keyboard focus" % wid, has_focus, timeout)
        time.sleep(0.3)
        wait_until("window %s to keep the keyboard focus" % wid, has_focus, timeout)

    # ------------------------------------------------------------ input and pixels

    def click(self, window, box):
        """Clicks the middle of box (left, top, width, height) inside window."""
        self.hover(window, box)
        time.sleep(0.1)
        self.xdotool("click", "1")

    def hover(self, window, box):
        x = window[1] + box[0] + box[2] // 2
        y = window[2] + box[1] + box[3] // 2
        self.move_to(x, y)

    def move_to(self, x, y):
        # --sync waits for the pointer to move, so not when it is already there.
        at = dict(kv.split(":") for kv in self.xdotool("getmouselocation").split() if ":" in kv)
        if (int(at.get("x", -1)), int(at.get("y", -1))) != (x, y):
            self.xdotool("mousemove", "--sync", str(x), str(y))

    def keys(self, *names):
        """Presses each key; "hold:KEY" holds it long enough for the keyboard to repeat it."""
        for n in names:
            if n.startswith("hold:"):
                self.xdotool("keydown", n[5:])
                time.sleep(1.5)
                self.xdotool("keyup", n[5:])
            else:
                self.xdotool("key", n)
            time.sleep(0.15)

    def grab(self, window, box=None):
        """The pixels of box inside window (all of it without box), as rows of (r, g, b)."""
        left, top, width, height = box or (0, 0, window[3], window[4])
        raw = tool("import", "-silent", "-window", "root", "-crop",
                   "%dx%d+%d+%d" % (width, height, window[1] + left, window[2] + top), "-depth", "8", "rgb:-",
                   env=self.env)
        check(len(raw) == width * height * 3, "a screen grab came back with %d bytes" % len(raw))
        return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                for y in range(height)]


# ---------------------------------------------------------------- setup and cleanup


def setup(args):
    os.makedirs(args.state, exist_ok=True)
    cleanup_quietly(args.state)
    logs = os.path.join(args.state, "logs")
    os.makedirs(logs, exist_ok=True)
    state = {"wine": args.wine, "wineserver": args.wineserver, "prefix": os.path.join(args.state, "prefix"), "pids": []}

    # Xvfb picks a free display and writes its number to the pipe.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=open(os.path.join(logs, "xvfb.log"), "wb"),
        stderr=subprocess.STDOUT, start_new_session=True)
    os.close(write_end)
    state["pids"].append([xvfb.pid, "Xvfb"])
    number = b""
    end = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < end:
        if not select.select([read_end], [], [], max(0.0, end - time.monotonic()))[0]:
            break
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        save_state(args.state, state)
        raise Failure("Xvfb did not start; see %s" % os.path.join(logs, "xvfb.log"))
    state["display"] = ":" + number.decode().strip()
    save_state(args.state, state)
    env = dict(os.environ, DISPLAY=state["display"])

    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                          stdout=open(os.path.join(logs, "openbox.log"), "wb"), stderr=subprocess.STDOUT,
                          start_new_session=True)
    state["pids"].append([wm.pid, "openbox"])
    save_state(args.state, state)
    # Answers only once a window manager keeps the desktop properties.
    wait_until("openbox to manage the display",
               lambda: subprocess.run(["xdotool", "get_desktop"], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, timeout=10).returncode == 0, 20)

    env.update(WINEPREFIX=state["prefix"], WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=d")
    boot_log = open(os.path.join(logs, "wineboot.log"), "wb")
    tool_status = subprocess.run([args.wine, "wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                                 stdout=boot_log, stderr=subprocess.STDOUT, timeout=180).returncode
    check(tool_status == 0, "wineboot failed (%d); see %s" % (tool_status, boot_log.name))
    subprocess.run([args.wineserver, "-w"], env=env, timeout=120)
    keeper = subprocess.Popen([args.wine, args.keeper], env=env, stdin=subprocess.DEVNULL,
                              stdout=open(os.path.join(logs, "keeper.log"), "wb"), stderr=subprocess.STDOUT,
                              start_new_session=True)
    state["pids"].append([keeper.pid, os.path.basename(args.keeper)])
    save_state(args.state, state)
    time.sleep(2)  # the desktop process settles
    print("display %s, prefix %s" % (state["display"], state["prefix"]))


def save_state(directory, state):
    with open(os.path.join(directory, "state.json"), "w") as f:
        json.dump(state, f)


def cleanup_quietly(directory):
    path = os.path.join(directory, "state.json")
    if not os.path.exists(path):
        return
    with open(path) as f:
        state = json.load(f)
    if state.get("display") and os.path.isdir(state.get("prefix", "")):
        env = dict(os.environ, DISPLAY=state["display"], WINEPREFIX=state["prefix"])
        try:
            subprocess.run([state["wineserver"], "-k"], env=env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (OSError, subprocess.TimeoutExpired):
            pass
    # Only the processes setup started, newest first, each by its id, and
    # only while that id still names the same program.
    for pid, name in reversed(state.get("pids", [])):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                running = f.read().decode(errors="replace")
            if name in running:
                os.kill(pid, signal.SIGTERM)
        except (OSError, ProcessLookupError):
            pass
    os.remove(path)


def cleanup(args):
    cleanup_quietly(args.state)


# ---------------------------------------------------------------- scenarios


def first_window(s, program, title, size, place):
    """Starts program, waits for its first window and checks its place and size."""
    process = s.start(s.exe[program], cwd=s.scratch)
    wid, window = s.one_window("%s's first window" % program, title, size)
    check(window[1:] == tuple(place) + tuple(size),
          "%s: first window at %d,%d size %dx%d; expected %d,%d size %dx%d"
          % ((program,) + window[1:] + tuple(place) + tuple(size)))
    return process, wid, window


def scenario_first_windows(s):
    """Each program's first window: place, size, borderless and without a
    taskbar entry, activation, pictures pixel for pixel, colours; then each
    way out ends it with status 0."""
    assets = s.assets
    cases = [
        # program, title, size, place, pictures {box: bmp}, colour probes {point: colour}, way out
        ("lobby", "Form1", MENU_SIZE, centred(MENU_SIZE),
         {(200, 56, 221, 218): "menu.bmp"},
         {(432, 328): LIGHT_BLUE, (20, 200): YELLOW, (8, 48): YELLOW},
         ("click", FORM1["quit"])),
        ("intro2", "Form1", BRIEFING_SIZE, (232, 219),
         {(360, 48, 160, 120): "level2.bmp", (432, 224, 85, 77): "cage.bmp"},
         {(528, 360): LIGHT_BLUE, (370, 300): YELLOW},
         ("keys", "alt+F4")),
        ("intro3", "Form1", BRIEFING_SIZE, (244, 207),
         {(360, 48, 160, 120): "level3.bmp", (432, 224, 85, 77): "cage.bmp"},
         {(528, 360): LIGHT_BLUE, (370, 300): YELLOW},
         ("keys", "alt+F4")),
        ("intro4", "Form1", BRIEFING_SIZE, (232, 219),
         {(360, 48, 160, 120): "level4.bmp", (432, 224, 85, 77): "cage.bmp"},
         {(528, 360): LIGHT_BLUE, (370, 300): YELLOW},
         ("keys", "alt+F4")),
        ("ending", "Form3", ENDING_SIZE, (219, 183),
         {(352, 64, 132, 228): "ending.bmp"},
         {(488, 304): LIGHT_BLUE, (12, 290): YELLOW},
         ("keys", "space")),
    ]
    for program, title, size, place, pictures, probes, way_out in cases:
        process, wid, window = first_window(s, program, title, size, place)
        s.focused(wid)  # shown and made active
        skips_taskbar, decorated = s.window_manager_hints(wid)
        check(skips_taskbar, "%s: the window asks for a taskbar entry" % program)
        check(not decorated, "%s: the window asks for a frame" % program)
        time.sleep(0.3)
        shot = s.grab(window)
        for box, bmp in pictures.items():
            expected = read_bmp(os.path.join(assets, bmp))
            got = [row[box[0]:box[0] + box[2]] for row in shot[box[1]:box[1] + box[3]]]
            check(got == expected, "%s: the picture at %s is not %s pixel for pixel" % (program, box[:2], bmp))
        for (x, y), colour in probes.items():
            check(shot[y][x] == colour, "%s: pixel %d,%d is %s, expected %s" % (program, x, y, shot[y][x], colour))
        if way_out[0] == "click":
            s.click(window, way_out[1])
        else:
            s.keys(way_out[1])
        status = s.exit_status(process)
        check(status == 0, "%s ended with status %d after %s" % (program, status, way_out))
        s.stop_all()


def scenario_hint(s):
    """The hint line follows the pointer over the menu buttons and nothing
    else on the window changes with it."""
    process, wid, window = first_window(s, "lobby", "Form1", MENU_SIZE, centred(MENU_SIZE))
    s.focused(wid)
    des = FORM1["des"]

    def outside_des(shot):
        return [[p for x, p in enumerate(row) if not (des[0] <= x < des[0] + des[2] and des[1] <= y < des[1] + des[3])]
                for y, row in enumerate(shot)]

    before = s.grab(window)
    start_hint = s.grab(window, des)
    hints = {}
    for button in ("play", "storyline", "credits"):
        previous = s.grab(window, des)
        s.hover(window, FORM1[button])
        hints[button] = wait_until("the hint to change over %s" % button,
                                   lambda: (lambda now: now if now != previous else None)(s.grab(window, des)), 5)
    check(len({str(h) for h in [start_hint] + list(hints.values())}) == 4,
          "the start text and the three hints are not four different pictures")
    for hint in hints.values():
        # Transparent on the yellow panel: its far right stays panel yellow.
        check(hint[12][-2] == YELLOW, "the hint's background is %s, not the panel's yellow" % (hint[12][-2],))
    # Back over Play game: its hint again, exactly.
    s.hover(window, FORM1["play"])
    wait_until("the Play game hint to come back", lambda: s.grab(window, des) == hints["play"], 5)
    # Quit has no hint: the line keeps what it shows.
    s.hover(window, FORM1["quit"])
    time.sleep(0.5)
    after = s.grab(window)
    check([row[des[0]:des[0] + des[2]] for row in after[des[1]:des[1] + des[3]]] == hints["play"],
          "hovering Quit changed the hint line")
    check(outside_des(after) == outside_des(before), "something besides the hint line changed on hovering")
    s.keys("alt+F4")
    check(s.exit_status(process) == 0, "lobby did not end with status 0 on Alt+F4")
    s.stop_all()


def scenario_keyboard(s):
    """Tab order with wrap in both directions, Enter and Space on the focus,
    a held Enter pressing once."""
    storyline = [("Form3",) + MENU_SIZE]
    credits = [("Form2",) + MENU_SIZE]
    briefing = [("Form1",) + BRIEFING_SIZE]
    cases = [
        # keys from the start (focus on Play game, the lowest tab index), what shows after
        (["Tab", "Tab", "Return"], storyline),
        (["Tab", "Return"], credits),
        (["Return"], briefing),
        (["Tab", "Tab", "Tab", "Tab", "space"], briefing),  # wraps forward to Play game
        (["shift+Tab", "Tab", "Tab", "Return"], credits),
        (["shift+Tab", "Return"], None),  # wraps back to Quit: the program ends
        (["hold:Return"], briefing),  # presses once, not Continue on the next screen too
    ]
    for keys, expected in cases:
        process, wid, window = first_window(s, "lobby", "Form1", MENU_SIZE, centred(MENU_SIZE))
        s.focused(wid)
        s.keys(*keys)
        if expected is None:
            status = s.exit_status(process)
            check(status == 0, "%s: lobby ended with status %d" % (" ".join(keys), status))
        else:
            try:
                wait_until("the screen after %s" % " ".join(keys), lambda: s.shown() == expected, 10)
            except Failure:
                raise Failure("%s: showing %s, expected %s" % (" ".join(keys), s.shown(), expected))
        s.stop_all()


def scenario_round_trips(s):
    """Storyline: Next, Next, Back brings the menu back as it was left; the
    credits likewise; Quit ends with status 0."""
    process, menu_id, menu = first_window(s, "lobby", "Form1", MENU_SIZE, centred(MENU_SIZE))
    s.focused(menu_id)
    start_hint = s.grab(menu, FORM1["des"])
    s.hover(menu, FORM1["storyline"])
    hint = wait_until("the Storyline hint",
                      lambda: (lambda now: now if now != start_hint else None)(s.grab(menu, FORM1["des"])), 5)

    seen = set()
    s.click(menu, FORM1["storyline"])
    for step in ("Story1", "Story2", "Story3"):
        def new_story():
            ws = s.windows("^Form3$")
            fresh = [w for w in ws if w not in seen]
            return (fresh[0], ws[fresh[0]]) if len(ws) == 1 and fresh else None
        wid, story = wait_until(step, new_story, 10)
        seen.add(wid)
        check(story[3:] == MENU_SIZE and story[1:3] == centred(MENU_SIZE), "%s is at %s" % (step, story[1:]))
        check(not s.windows("^Form1$"), "the menu is still shown with %s" % step)
        s.focused(wid)
        s.click(story, BOTTOM_RIGHT_BUTTON)  # Next, Next, Back

    back_id, back = s.one_window("the menu again", "Form1", MENU_SIZE)
    check(back_id == menu_id and back == menu, "the menu came back as another window or elsewhere: %s" % (back,))
    check(not s.windows("^Form3$"), "a storyline screen is still shown")
    check(s.grab(back, FORM1["des"]) == hint, "the menu did not keep its hint line")

    s.focused(menu_id)
    s.click(menu, FORM1["credits"])
    credits_id, credits = s.one_window("the credits", "Form2", MENU_SIZE)
    check(credits[1:3] == centred(MENU_SIZE), "the credits are at %s" % (credits[1:3],))
    check(not s.windows("^Form1$"), "the menu is still shown with the credits")
    s.focused(credits_id)
    s.click(credits, BOTTOM_RIGHT_BUTTON)
    back_id, back = s.one_window("the menu after the credits", "Form1", MENU_SIZE)
    check(back_id == menu_id, "the menu came back as another window")
    s.focused(menu_id)
    s.click(menu, FORM1["quit"])
    check(s.exit_status(process) == 0, "Quit did not end lobby with status 0")
    s.stop_all()


def briefing_dir(s, with_stand_in):
    """A folder holding intro3.exe, and the stand-in as Level3.exe if asked."""
    folder = tempfile.mkdtemp(prefix="intro3-", dir=s.scratch)
    shutil.copy(s.exe["intro3"], os.path.join(folder, "intro3.exe"))
    if with_stand_in:
        shutil.copy(s.stand_in, os.path.join(folder, "Level3.exe"))
    return folder


def records(folder):
    path = os.path.join(folder, "started.txt")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return [r for r in text.split("command=")[1:]]


def scenario_launch(s):
    """Continue starts Level3.exe beside intro3.exe once, with the command
    line exactly as declared and show mode 2, and intro3 ends with status 0."""
    folder = briefing_dir(s, True)
    elsewhere = tempfile.mkdtemp(prefix="cwd-", dir=s.scratch)
    process = s.start(os.path.join(folder, "intro3.exe"), cwd=elsewhere)
    wid, window = s.one_window("intro3's briefing", "Form1", BRIEFING_SIZE)
    s.focused(wid)
    s.click(window, CONTINUE)
    status = s.exit_status(process)
    check(status == 0, "intro3 ended with status %d after starting the level" % status)
    started = wait_until("the level program to record its start", lambda: records(folder), 15)
    time.sleep(1.0)
    started = records(folder)
    check(len(started) == 1, "the level program was started %d times" % len(started))
    check(started[0] == "[Level3.exe ]\nuses_show_window=1\nshow=2\n",
          "the level program was started with %r" % started[0])
    s.stop_all()


def scenario_launch_failure(s):
    """Without Level3.exe beside intro3.exe — even with one in the current
    directory and on the PATH — a message box titled intro3 appears, nothing
    is started, and intro3 ends with a non-zero status once it is dismissed."""
    cases = [
        ("nowhere", False),
        ("only in the current directory and on PATH", True),
    ]
    for where, decoy in cases:
        folder = briefing_dir(s, False)
        current = tempfile.mkdtemp(prefix="cwd-", dir=s.scratch)
        if decoy:
            shutil.copy(s.stand_in, os.path.join(current, "Level3.exe"))
        process = s.start(os.path.join(folder, "intro3.exe"), cwd=current,
                          extra_env={"WINEPATH": current} if decoy else None)
        wid, window = s.one_window("intro3's briefing", "Form1", BRIEFING_SIZE)
        s.focused(wid)
        s.keys("Return")  # Continue has the focus
        box_id, box = s.one_window("the message box (Level3.exe %s)" % where, "intro3")
        check(process.poll() is None, "intro3 ended before the message was dismissed")
        s.focused(box_id)
        s.keys("Return")
        status = s.exit_status(process)
        check(status != 0, "intro3 ended with status 0 though Level3.exe could not start")
        check(status == 2, "intro3 ended with status %d, expected 2" % status)
        check(not records(current) and not records(folder), "a Level3.exe was started from %s" % where)
        s.stop_all()


SCENARIOS = {
    "first_windows": scenario_first_windows,
    "hint": scenario_hint,
    "keyboard": scenario_keyboard,
    "round_trips": scenario_round_trips,
    "launch": scenario_launch,
    "launch_failure": scenario_launch_failure,
}


def run(args):
    s = Session(args.state)
    s.exe = dict(item.split("=", 1) for item in args.exe)
    s.stand_in = args.stand_in
    s.assets = args.assets
    s.scratch = tempfile.mkdtemp(prefix="scenario-", dir=args.state)
    try:
        SCENARIOS[args.scenario](s)
    finally:
        for p in s.started:
            if p.poll() is None:
                p.kill()
        shutil.rmtree(s.scratch, ignore_errors=True)


def execute(args):
    s = Session(args.state)
    try:
        done = subprocess.run([s.state["wine"], args.exe], env=s.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not finish within 120 s" % args.exe)
    sys.stdout.write(done.stdout.decode(errors="replace"))
    check(done.returncode == 0, "%s exited with status %d" % (os.path.basename(args.exe), done.returncode))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("setup")
    p.add_argument("state")
    p.add_argument("--wine", required=True)
    p.add_argument("--wineserver", required=True)
    p.add_argument("--keeper", required=True)
    p = sub.add_parser("cleanup")
    p.add_argument("state")
    p = sub.add_parser("run")
    p.add_argument("state")
    p.add_argument("scenario", choices=sorted(SCENARIOS))
    p.add_argument("--exe", action="append", default=[], help="NAME=PATH")
    p.add_argument("--stand-in", required=True)
    p.add_argument("--assets", required=True)
    p = sub.add_parser("exec")
    p.add_argument("state")
    p.add_argument("exe")
    args = parser.parse_args()
    try:
        {"setup": setup, "cleanup": cleanup, "run": run, "exec": execute}[args.command](args)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

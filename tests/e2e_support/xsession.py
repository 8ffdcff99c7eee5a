"""The display layer every end-to-end runner shares: a virtual X display
(Xvfb with openbox) on a display number checked to be free, X tools run on
it with bounded waits, screenshots as pixels, the screens' geometry in
pixels, and a runner's cases and command line. Standard library only."""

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
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() > deadline:
            what = what() if callable(what) else what
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what} (last seen: {last!r})")
        time.sleep(interval)


def case_registry():
    """A runner's cases by name, and the decorator that adds one."""
    cases = {}

    def case(name):
        def register(fn):
            cases[name] = fn
            return fn

        return register

    return cases, case


def give_up_after(budget):
    """From now on, a case that runs past budget seconds, or gets SIGTERM
    (ctest's time-out), fails where it stands, so its evidence is kept."""
    def give_up(signum, frame):
        raise Failure(f"gave up after {budget:.0f} s" if signum == signal.SIGALRM else f"signal {signum}")

    signal.signal(signal.SIGTERM, give_up)
    signal.signal(signal.SIGALRM, give_up)
    signal.setitimer(signal.ITIMER_REAL, budget)


def case_command_line(cases, own, budget=100, listed=None):
    """A runner's command line: its own arguments (own adds them to the
    parser), --list, --artifacts, --budget and the case. (args, None) for a
    case to run; (None, status) once --list has printed the cases (0), or
    for a case there is no such (2). A runner that adds cases to another's
    lists only its own (listed)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    own(parser)
    parser.add_argument("--artifacts", default=None)
    parser.add_argument("--budget", type=float, default=budget, help="seconds before the case gives up")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print(";".join(cases if listed is None else listed))
        return None, 0
    if args.case not in cases:
        print(f"unknown case {args.case}", file=sys.stderr)
        return None, 2
    return args, None


def programs(*names):
    """Adds a path argument for each program a runner starts."""
    def add(parser):
        for name in names:
            parser.add_argument(f"--{name}")
    return add


def run_case(args, cases, make_context, prefix, keep_out=(), label=None):
    """Runs the case args.case names, within args.budget seconds, in a work
    folder of its own: one line for how it went, and, under args.artifacts,
    the folder as evidence (but for the patterns in keep_out), with a
    screenshot where it failed with a display open. The context make_context
    makes of the folder may have a display, and closes what it started in
    close(). 0 if the case passed, else 1."""
    label = label or args.case
    give_up_after(args.budget)
    work = tempfile.mkdtemp(prefix=prefix)
    started = time.monotonic()
    ok = False
    ctx = None
    try:
        ctx = make_context(work)
        cases[args.case](ctx)
        ok = True
    except Exception as error:  # report, keep evidence, clean up
        print(f"FAIL {label}: {error}", file=sys.stderr)
        if not isinstance(error, Failure):
            traceback.print_exc()
        display = getattr(ctx, "display", None)
        if display:
            try:
                display.shot().save_png(os.path.join(work, "failure.png"))
            except Exception:
                pass
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        if ctx is not None:
            ctx.close()
        if args.artifacts:
            target = os.path.join(args.artifacts, args.case)
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(work, target, ignore=shutil.ignore_patterns(*keep_out))
            if not ok:
                print(f"evidence in {target}", file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{'ok' if ok else 'FAILED'} {label} in {time.monotonic() - started:.1f} s")
    return 0 if ok else 1


def status_of(step):
    """A command's exit status: 0 once step() is done, 1 with the failure
    on standard error if it fails."""
    try:
        step()
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    return 0


def notice(line):
    """Shows line at once where run-tests runs the tests: ctest holds a
    test's own output until the test ends. run-tests names its output's
    descriptor in RUN_TESTS_NOTICE_FD."""
    try:
        os.write(int(os.environ["RUN_TESTS_NOTICE_FD"]), (line + "\n").encode())
    except (KeyError, ValueError, OSError):
        pass  # not under run-tests


def run_tool(args, env=None, timeout=15, check_status=True):
    """Runs a command line tool to its end; its standard output as text."""
    try:
        done = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(args)} did not finish within {timeout} s")
    if check_status and done.returncode != 0:
        raise Failure(f"{' '.join(args[:3])}... failed: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout.decode(errors="replace")


# ------------------------------------------------------------------ pictures


class Picture:
    """A screenshot as 8-bit RGB rows."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_ppm(data):
        fields, pos = [], 0
        while len(fields) < 4:
            check(pos < len(data), "a screenshot came back without a whole PPM header")
            while data[pos : pos + 1].isspace():
                pos += 1
            if data[pos : pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while end < len(data) and not data[end : end + 1].isspace():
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

    def rows(self):
        """Rows of (r, g, b), top row first, as read_bmp gives them."""
        return [[self.pixel(x, y) for x in range(self.width)] for y in range(self.height)]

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


# ------------------------------------------------------------------ the screens, in pixels

# What each screen looks like from outside: title, width, height.
SCREENS = {
    "menu": ("Form1", 433, 329),
    "story": ("Form3", 433, 329),
    "credits": ("Form2", 433, 329),
    "briefing": ("Form1", 529, 361),
    "ending": ("Form3", 489, 305),
}

# Places inside the windows, as (x, y, w, h).
PLAY = (16, 88, 153, 33)
STORYLINE = (16, 120, 153, 33)
CREDITS = (16, 152, 153, 33)
QUIT = (304, 288, 113, 25)
MENU_BUTTONS = (16, 88, 153, 97)  # Play game, Storyline and Credits together
HINT = (16, 288, 265, 25)  # the menu's hint line
BOTTOM_RIGHT = (304, 288, 113, 25)  # Next / Back on the story and credits screens
CONTINUE = (400, 320, 113, 25)
ENDING_QUIT = (224, 264, 113, 25)

# The names trip tables use for them.
ELEMENTS = {"play": PLAY, "storyline": STORYLINE, "credits": CREDITS, "quit": QUIT, "next": BOTTOM_RIGHT,
            "back": BOTTOM_RIGHT, "continue": CONTINUE}

# First windows placed where they are declared rather than centred.
DECLARED_PLACES = {"intro2": (232, 219), "intro3": (244, 207), "intro4": (232, 219), "ending": (219, 183)}


# Where the first window goes on small screens, for the centred menu and the
# fixed places of a briefing and the ending. A window that would not lie on
# the screen moves the least needed to fit; one larger than the screen puts
# its top-left corner at the screen's (nothing on these displays reserves a
# part of the screen, so the work area is all of it); 1024x768 keeps every
# usual place. Each row: the program, its screen, the display, the window's
# place, and how its button is pressed: clicked where it lies on the screen,
# by keys where it does not.
SMALL_SCREENS = (
    ("lobby", "menu", "1024x768", (295, 219), "click"),
    ("lobby", "menu", "640x480", (103, 75), "click"),
    ("lobby", "menu", "320x240", (0, 0), "keys"),  # Quit, at 304..417 x 288..313, is off the screen
    ("intro2", "briefing", "1024x768", (232, 219), "click"),
    ("intro2", "briefing", "640x480", (111, 119), "click"),
    ("intro2", "briefing", "320x240", (0, 0), "keys"),  # Continue at 400..513 x 320..345
    ("ending", "ending", "1024x768", (219, 183), "click"),
    ("ending", "ending", "640x480", (151, 175), "click"),
    ("ending", "ending", "320x240", (0, 0), "keys"),  # Quit at 224..337 x 264..289
)
# Each program's button there, and the keys that press it from where the window opens.
SMALL_SCREEN_BUTTONS = {"lobby": (QUIT, ("shift+Tab", "Return")), "intro2": (CONTINUE, ("Return",)),
                        "ending": (ENDING_QUIT, ("Return",))}


def size_of(kind):
    return SCREENS[kind][1:]


def scaled(rect, dpi):
    """A box of the 96-DPI layout at another DPI: edges in twips (15 a pixel)
    scaled and rounded half up, as the programs do."""
    def px(v):
        return (v * 15 * dpi + 720) // 1440
    x, y, w, h = rect
    return (px(x), px(y), px(x + w) - px(x), px(y + h) - px(y))


def centred(kind, screen=(1024, 768)):
    width, height = size_of(kind)
    return ((screen[0] - width) // 2, (screen[1] - height) // 2)


def centre(win, rect):
    """The middle of rect inside a window that has x and y."""
    return (win.x + rect[0] + rect[2] // 2, win.y + rect[1] + rect[3] // 2)


def on_screen(win, rect):
    """rect inside the window, as a box on the screen."""
    return (win.x + rect[0], win.y + rect[1], rect[2], rect[3])


# ------------------------------------------------------------------ modes

# Modes a test switches a virtual screen to, with cvt's 60 Hz timings: Xvfb
# offers only the mode it started with until others are added.
MODES = {
    "800x600": ("38.25", "800", "832", "912", "1024", "600", "603", "607", "624", "-hsync", "+vsync"),
    "640x480": ("23.75", "640", "664", "720", "800", "480", "483", "487", "500", "-hsync", "+vsync"),
}


def add_mode(display, name):
    """Offers the mode on the screen's one output ("screen", Xvfb's), once."""
    if re.search(rf"^\s+{name}\s", display.x("xrandr"), re.M):
        return
    display.x("xrandr", "--newmode", name, *MODES[name])
    display.x("xrandr", "--addmode", "screen", name)


def switch_mode(display, name):
    """The screen takes the mode, and its size."""
    display.x("xrandr", "--output", "screen", "--mode", name, "--fb", name)
    check(f"geometry {name}+0+0" in display.x("xwininfo", "-root"), f"the screen did not become {name}")


# ------------------------------------------------------------------ an X display


class XDisplay:
    """An X display by name: runs X tools on it, moves the pointer, sends keys
    and takes screenshots."""

    def __init__(self, name, env=None):
        self.name = name
        self.env = dict(env or os.environ)
        for var in ("WAYLAND_DISPLAY", "XAUTHORITY"):
            self.env.pop(var, None)
        self.env["DISPLAY"] = name

    def x(self, *args, check=True, timeout=15):
        return run_tool(args, env=self.env, timeout=timeout, check_status=check)

    def focus(self):
        return int(self.x("xdotool", "getwindowfocus", check=False).strip() or 0)

    def pointer(self):
        text = self.x("xdotool", "getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in text.split())
        return int(values["X"]), int(values["Y"])

    def move(self, x, y):
        self.x("xdotool", "mousemove", str(x), str(y))
        wait_until(f"the pointer at {x},{y}", lambda: self.pointer() == (x, y), 5)

    def click(self, point, repeat=1, settle=0.05):
        self.move(*point)
        time.sleep(settle)  # let the motion reach the program before the press
        self.x("xdotool", "click", "--repeat", str(repeat), "--delay", "40", "1")

    def key(self, *keys, delay=12):
        self.x("xdotool", "key", "--delay", str(delay), *keys, timeout=120)

    def hold(self, key, seconds=1.5):
        """Holds key down long enough for the server to repeat it, then lets
        the repeats that are still queued arrive."""
        self.auto_repeat_on()
        self.x("xdotool", "keydown", key)
        try:
            time.sleep(seconds)
        finally:
            self.x("xdotool", "keyup", key)
        time.sleep(0.5)

    def auto_repeat_on(self):
        # The server is started with repeat on; xset, where it is installed,
        # makes sure nothing turned it off since.
        if shutil.which("xset", path=self.env.get("PATH")):
            self.x("xset", "r", "on")
            state = self.x("xset", "q")
            check("auto repeat:  on" in state, f"the X server does not repeat held keys: {state.strip()}")

    def shot(self, box=None):
        """The whole screen, or box (x, y, w, h) of it."""
        args = [IMPORT, "-silent", "-window", "root"]
        if box:
            args += ["-crop", "%dx%d+%d+%d" % (box[2], box[3], box[0], box[1])]
        data = subprocess.run(args + ["-depth", "8", "ppm:-"], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=20).stdout
        picture = Picture.from_ppm(data)
        if box:
            check((picture.width, picture.height) == tuple(box[2:]),
                  f"a screenshot of {box} came back {picture.width}x{picture.height}")
        return picture


def die_with_parent():
    """In the child before exec: if the runner is killed outright (a CTest
    timeout), the kernel ends this process too."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class VirtualDisplay(XDisplay):
    """One Xvfb with openbox on it (without, with wm=False; another window
    manager named as in WINDOW_MANAGERS). With tied, every
    process started here ends with the runner and on close; without, they
    outlive it (a set-up step whose clean-up step runs later) and close is the
    only way they end. heads: the server's screens, each (width, height),
    where there are several (with +xinerama in server_args, one screen of
    heads that all start at 0,0); size is then the largest's."""

    def __init__(self, work, size=(1024, 768), tied=True, depth=24, wm=True, heads=None, server_args=()):
        self.heads = [tuple(h) for h in heads] if heads else [tuple(size)]
        size = (max(w for w, _ in self.heads), max(h for _, h in self.heads))
        self.work, self.size, self.tied, self.depth, self.wm = work, size, tied, depth, wm
        self.server_args = list(server_args)
        self.procs = []
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        name = self.start_xvfb()
        XDisplay.__init__(self, name)
        if self.wm:
            self.start_wm()
        root = self.x("xwininfo", "-root")
        geometry = "%dx%d+0+0" % self.size
        check(f"geometry {geometry}" in root and f"Depth: {self.depth}\n" in root,
              f"{self.name} is not the display just started: {root}")
        self.move(0, 0)

    # Window managers by name (wm=True is openbox). xfwm4 reads its settings
    # over D-Bus and will not run without a session bus.
    WINDOW_MANAGERS = {
        "openbox": ["openbox", "--sm-disable"],
        "xfwm4": ["dbus-run-session", "--", "xfwm4", "--compositor=on"],
    }

    def start_wm(self):
        name = "openbox" if self.wm is True else self.wm
        config = os.path.join(self.work, "xdg")
        os.makedirs(config, exist_ok=True)
        wm_env = dict(self.env, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=config, NO_AT_BRIDGE="1")
        wm = self.spawn(self.WINDOW_MANAGERS[name], env=wm_env, log=f"{name}.log")

        def state():
            return (f"{name} to manage the screen (Xvfb status {self.xvfb.poll()}, {name} status {wm.poll()},"
                    f" {name} said {self.log(name + '.log')!r})")

        wait_until(state, lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 15)

    def start_xvfb(self):
        """Starts Xvfb on a display number nobody uses. Xvfb's own choice
        (-displayfd alone) trusts lock files in /tmp, which a server in
        another mount namespace does not share with us."""
        in_use = open("/proc/net/unix").read()
        for number in random.sample(range(100, 900), 80):
            if (f"/tmp/.X11-unix/X{number}\n" in in_use or os.path.exists(f"/tmp/.X{number}-lock")
                    or os.path.exists(f"/tmp/.X11-unix/X{number}")):
                continue
            read_end, write_end = os.pipe()
            # "r": held keys repeat, whatever the server's default. Without a
            # window manager to stay connected, each tool that ends would be
            # the last client, and the server would start afresh (pointer
            # and resources reset) but for -noreset.
            screens = [a for n, (w, h) in enumerate(self.heads) for a in ("-screen", str(n), f"{w}x{h}x{self.depth}")]
            xvfb = self.spawn(["Xvfb", f":{number}", "-displayfd", str(write_end)] + screens
                              + ["-nolisten", "tcp", "r"] + self.server_args + ([] if self.wm else ["-noreset"]),
                              pass_fds=(write_end,), log="xvfb.log")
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
            remove_stale_display(f":{number}")
            self.procs.remove(xvfb)
        raise Failure("no free display number for Xvfb")

    def log(self, name):
        with open(os.path.join(self.work, name), errors="replace") as f:
            return f.read().strip()

    def spawn(self, args, env=None, log=None, cwd=None, pass_fds=(), err_log=None):
        """Standard output goes to log, and so does standard error unless
        err_log keeps it apart."""
        out = open(os.path.join(self.work, log), "wb") if log else subprocess.DEVNULL
        err = (open(os.path.join(self.work, err_log), "wb") if err_log
               else subprocess.STDOUT if log else subprocess.DEVNULL)
        proc = subprocess.Popen(args, env=env or getattr(self, "env", None), cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, pass_fds=pass_fds, start_new_session=True,
                                preexec_fn=die_with_parent if self.tied else None)
        for f in (out, err):
            if hasattr(f, "close"):
                f.close()
        self.procs.append(proc)
        return proc

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None and proc.args[0] == "dbus-run-session":
                # It ends its bus only once its own child has ended; ended
                # itself, it would leave the bus running.
                try:
                    with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
                        children = [int(c) for c in f.read().split()]
                except OSError:
                    children = []
                for child in children:
                    try:
                        os.kill(child, signal.SIGTERM)
                    except OSError:
                        pass
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    pass
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(3)
        xvfb = getattr(self, "xvfb", None)
        if xvfb is not None and xvfb.poll() is not None:
            remove_stale_display(self.name)


def remove_stale_display(name):
    """An Xvfb that was killed (a lost-display test, a kill after a hung
    shutdown) leaves its socket behind, and its lock file where it made one
    (-displayfd makes none). Called once that server has ended: removes the
    socket if no server listens on it or holds its lock, and a lock file
    whose process is gone."""
    number = name.lstrip(":")
    socket_path = f"/tmp/.X11-unix/X{number}"
    with open("/proc/net/unix") as f:
        if f" {socket_path}\n" in f.read():
            return
    lock = f"/tmp/.X{number}-lock"
    try:
        with open(lock) as f:
            owner = int(f.read().strip() or 0)
    except (OSError, ValueError):
        owner = 0
    if owner > 0:
        if os.path.exists(f"/proc/{owner}"):
            return  # another server holds the number
    for path in ([lock] if owner > 0 else []) + [socket_path]:
        try:
            os.unlink(path)
        except OSError:
            pass  # gone already, or another user's


def open_display(make):
    """make() starts a display; a start that fails is the test environment's
    fault, not the programs', so it gets one more try on a new display."""
    try:
        return make()
    except Failure as error:
        print(f"retrying the display start-up: {error}", file=sys.stderr)
        return make()

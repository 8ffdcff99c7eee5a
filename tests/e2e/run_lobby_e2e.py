#!/usr/bin/env python3
"""End-to-end tests of ./run-lobby itself, run the way a newcomer runs it: with
no DISPLAY, from the source tree. Each run gets a TMPDIR of its own and a
marker in its environment, so that whatever it starts can be found afterwards
by the marker or by its session, whoever adopted it. Standard library only.

  run_lobby_e2e.py --list
  run_lobby_e2e.py --source DIR [--artifacts DIR] CASE
"""

import os
import shutil
import signal
import subprocess
import sys
import uuid

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e_support"))
from xsession import (Failure, Picture, XDisplay, case_command_line, case_registry, centred, check, run_case,  # noqa: E402
                      size_of, wait_until)

SCREEN = (1024, 768)  # what run-lobby's virtual display is
SNAPSHOT = os.path.join("docs", "screens", "lobby-Form1.png")  # the menu as the snapshot tool draws it


def read_png(path):
    done = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "ppm:-"], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    check(done.returncode == 0, f"convert cannot read {path}: {done.stderr.decode(errors='replace').strip()}")
    return Picture.from_ppm(done.stdout)


def menu_alone(picture, menu):
    """What is wrong with picture as run-lobby's screen: the menu, pixel for
    pixel, centred on a black 1024x768 screen (Xvfb -br), and nothing else.
    None when nothing is."""
    if (picture.width, picture.height) != SCREEN:
        return f"the screen is {picture.width}x{picture.height}, not {SCREEN[0]}x{SCREEN[1]}"
    x, y = centred("menu", SCREEN)
    want = bytearray(len(picture.rgb))
    for row in range(menu.height):
        at = ((y + row) * SCREEN[0] + x) * 3
        want[at : at + menu.width * 3] = menu.rgb[row * menu.width * 3 : (row + 1) * menu.width * 3]
    if picture.rgb == want:
        return None
    wrong = [i // 3 for i in range(0, len(want), 3) if picture.rgb[i : i + 3] != want[i : i + 3]]
    xs, ys = [i % SCREEN[0] for i in wrong], [i // SCREEN[0] for i in wrong]
    return (f"{len(wrong)} pixels differ from the menu centred at {x},{y}, within"
            f" {min(xs)},{min(ys)}..{max(xs)},{max(ys)}")


def build_kind(source):
    """The line of build/'s cache that says which Linux preset configured it."""
    try:
        with open(os.path.join(source, "build", "CMakeCache.txt")) as f:
            return next((line.strip() for line in f if line.startswith("SCREENS_PROGRAMS_ONLY:")), None)
    except OSError:
        return None


class Run:
    """./run-lobby started with no display, in a fresh TMPDIR, from another
    folder (it must find its tree by itself). extra_path goes before PATH,
    extra_env into the environment."""

    def __init__(self, ctx, name, extra_path=None, extra_env=None):
        self.ctx, self.name = ctx, name
        self.tmp = os.path.join(ctx.work, name + "-tmp")
        os.makedirs(self.tmp)
        token = uuid.uuid4().hex
        self.marker = f"RUN_LOBBY_E2E={token}".encode()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        env.update(TMPDIR=self.tmp, FONTCONFIG_FILE=ctx.no_faces, RUN_LOBBY_E2E=token, **(extra_env or {}))
        if extra_path:
            env["PATH"] = extra_path + os.pathsep + env["PATH"]
        self.out_path, self.err_path = (os.path.join(ctx.work, f"{name}.{s}") for s in ("out", "err"))
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            # A session of its own: its process group is what a terminal's
            # Ctrl+C reaches, and its session id marks what it started.
            self.proc = subprocess.Popen([os.path.join(ctx.source, "run-lobby")], cwd=ctx.work, env=env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
        ctx.runs.append(self)
        self.display = None

    def out(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def err(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def output(self):
        return f"stdout:\n{self.out().strip()}\nstderr:\n{self.err().strip()}"

    def wait_display(self):
        """The virtual display's name, once run-lobby has said it starts the menu there."""

        def said():
            ended = self.proc.poll()
            for line in self.out().splitlines():
                if line.startswith("run-lobby: starting the menu on the virtual display :"):
                    return line.rsplit(" ", 1)[1]
            check(ended is None, f"run-lobby ended ({ended}) before starting the menu:\n{self.output()}")
            return None

        self.display = wait_until("run-lobby to start the menu", said, 60)
        return self.display

    def ends_with(self, status, timeout=60):
        try:
            got = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"run-lobby still runs {timeout} s later: {self.output()}")
        check(got == status, f"run-lobby ended with {got}, expected {status}\n{self.output()}")

    def left_behind(self):
        """Processes of this run still there: carrying its marker, or in its
        session (which also finds one that ended and is not yet reaped)."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat", "rb") as f:
                    stat = f.read()
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            except OSError:
                continue  # gone meanwhile
            session = int(stat.rsplit(b")", 1)[1].split()[4])
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    marked = self.marker in f.read().split(b"\0")
            except OSError:
                marked = False  # another user's, or gone
            if marked or session == self.proc.pid:
                found.append((int(pid), command))
        return found

    def left_nothing(self):
        """Nothing running, no temporary files, no X server's lock or socket."""
        check(not self.left_behind(), f"run-lobby left processes running: {self.left_behind()}")
        left = os.listdir(self.tmp)
        check(not left, f"run-lobby left files in its TMPDIR: {left}")
        if self.display:
            number = self.display.lstrip(":")
            for path in (f"/tmp/.X{number}-lock", f"/tmp/.X11-unix/X{number}"):
                check(not os.path.exists(path), f"the virtual display {self.display} left {path}")

    def end_leftovers(self):
        """After a failure: what this run left is ended, by id, so that the
        next test does not inherit it."""
        for pid, _ in self.left_behind():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


# ------------------------------------------------------------------ cases

CASES, case = case_registry()


class Context:
    def __init__(self, args, work):
        self.source, self.work = os.path.abspath(args.source), work
        self.menu_cannot_start = args.menu_cannot_start
        self.runs = []
        self.menu = read_png(os.path.join(self.source, SNAPSHOT))
        check((self.menu.width, self.menu.height) == size_of("menu"), f"{SNAPSHOT} is not the menu's size")
        # The snapshot is drawn in the bundled face. A host with its own Impact
        # would redraw the menu in it, so the runs see no faces but the bundled one.
        self.no_faces = os.path.join(work, "no-faces.conf")
        with open(self.no_faces, "w") as f:
            f.write(f'<?xml version="1.0"?>\n<fontconfig><cachedir>{work}/fc-cache</cachedir></fontconfig>\n')
        self.shot = os.path.join(self.source, "build", "lobby-screenshot.png")

    def close(self):
        for run in self.runs:
            if run.proc.poll() is None:
                os.killpg(run.proc.pid, signal.SIGKILL)
                run.proc.wait()
            run.end_leftovers()


@case("ends_with_its_screenshot_twice_in_a_row")
def _(ctx):
    """Status 0 once the screenshot is taken, the menu in it; nothing left
    running, no temporary folder left, the build tree as ctest configured it."""
    kind = build_kind(ctx.source)
    for n in (1, 2):
        run = Run(ctx, f"run{n}")
        run.ends_with(0)
        run.left_nothing()
        check(f"screenshot: {ctx.shot}\n" in run.out(), f"run-lobby did not name {ctx.shot}:\n{run.output()}")
        check(not run.err(), f"run-lobby wrote to stderr:\n{run.err()}")
        wrong = menu_alone(read_png(ctx.shot), ctx.menu)
        shutil.copy(ctx.shot, os.path.join(ctx.work, f"run{n}.png"))
        check(wrong is None, f"run {n}'s screenshot does not show the menu alone: {wrong}")
    check(build_kind(ctx.source) == kind, f"run-lobby configured build/ again: {kind} became {build_kind(ctx.source)}")


# How a run is interrupted: the signal, sent to the whole process group as a
# terminal's Ctrl+C is, or to the script alone as kill does; the status expected.
INTERRUPTIONS = {
    "ctrl_c_while_the_menu_shows": (signal.SIGINT, "group", 130),
    "sigterm_while_the_menu_shows": (signal.SIGTERM, "script", 143),
}


def interrupted(ctx, signum, whom, status):
    # The screenshot helper, left waiting: run-lobby is then surely still
    # running with the menu up when the signal comes. Anything else runs the real node.
    node = shutil.which("node")
    check(node, "node is not installed")
    folder = os.path.join(ctx.work, "bin")
    os.makedirs(folder)
    with open(os.path.join(folder, "node"), "w") as f:
        f.write(f'#!/bin/sh\ncase "$1" in *xvfb-screenshot.mjs) exec sleep 300 ;; esac\nexec {node} "$@"\n')
    os.chmod(os.path.join(folder, "node"), 0o755)

    run = Run(ctx, "interrupted", extra_path=folder)
    display = XDisplay(run.wait_display())
    box = centred("menu", SCREEN) + size_of("menu")
    wait_until("the menu on run-lobby's display", lambda: display.shot(box).rgb == ctx.menu.rgb, 20, 0.2)
    check(menu_alone(display.shot(), ctx.menu) is None, "the menu does not show alone on run-lobby's display")
    if whom == "group":
        os.killpg(run.proc.pid, signum)
    else:
        os.kill(run.proc.pid, signum)
    run.ends_with(status, timeout=20)
    run.left_nothing()
    check(f"interrupted ({signal.Signals(signum).name})" in run.err(), f"run-lobby did not say it was interrupted:"
          f"\n{run.output()}")
    check("screenshot:" not in run.out() and not os.path.exists(ctx.shot),
          f"an interrupted run claims a screenshot:\n{run.output()}")


for name, (signum, whom, status) in INTERRUPTIONS.items():
    case(name)(lambda ctx, s=signum, w=whom, st=status: interrupted(ctx, s, w, st))


@case("says_when_the_menu_cannot_start")
def _(ctx):
    """A menu that ends before it shows: its run-time linker gives up on it
    (menu_cannot_start.c, preloaded; the virtual display, the build and the
    helper go on). Status 1, the reason on stderr, nothing left."""
    check(ctx.menu_cannot_start, "--menu-cannot-start was not given")
    run = Run(ctx, "broken", extra_env={"LD_PRELOAD": ctx.menu_cannot_start})
    run.wait_display()
    run.ends_with(1)
    run.left_nothing()
    check("the menu ended with status 127 before it showed" in run.err(), f"run-lobby did not say why:\n{run.output()}")
    check("screenshot:" not in run.out() and not os.path.exists(ctx.shot),
          f"a failed run claims a screenshot:\n{run.output()}")


# ------------------------------------------------------------------ main


def main():
    def own(parser):
        parser.add_argument("--source", help="the source tree whose run-lobby is tested")
        parser.add_argument("--menu-cannot-start", help="a library that ends the menu as it loads (menu_cannot_start.c)")

    args, status = case_command_line(CASES, own, budget=150)
    if args is None:
        return status
    if not args.source:
        print("no --source", file=sys.stderr)
        return 2
    return run_case(args, CASES, lambda work: Context(args, work), "run-lobby-e2e-", keep_out=("bin", "fc-cache"))


if __name__ == "__main__":
    sys.exit(main())

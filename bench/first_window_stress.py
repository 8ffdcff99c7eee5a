#!/usr/bin/env python3
"""Stress benchmark of the first window: starts a program many times, each on
a display just started (Xvfb, with openbox or with no window manager), and counts the starts whose first window is not
viewable within the limit. With --load, busy loops keep every core loaded
meanwhile. Each start that fails leaves what the server and the program
showed in the log folder. Not a timed test: a figure to read.

  bench/first_window_stress.py --program build/lobby/lobby [--starts N] [--wm openbox|none]
                               [--load] [--limit SECONDS] [--log DIR]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "e2e_support"))
from xsession import Failure, VirtualDisplay  # noqa: E402


def viewable(display, pid):
    """The ids of the process's viewable windows."""
    return display.x("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).split()


def evidence(display, proc, folder):
    """What the server and the program show of a start whose window did not come."""
    lines = [f"pid {proc.pid}, status {proc.poll()}"]
    for wid in display.x("xdotool", "search", "--pid", str(proc.pid), check=False).split():
        lines.append(display.x("xwininfo", "-id", wid, check=False))
        lines.append(display.x("xprop", "-id", wid, check=False))
    lines.append(display.x("xwininfo", "-root", "-tree", check=False))
    for task in sorted(os.listdir(f"/proc/{proc.pid}/task")) if proc.poll() is None else ():
        try:
            with open(f"/proc/{proc.pid}/task/{task}/wchan") as f:
                lines.append(f"thread {task} waits in {f.read()}")
        except OSError:
            pass
    with open(os.path.join(folder, f"failed-{proc.pid}.txt"), "w") as f:
        f.write("\n".join(lines))


def one_start(args, work):
    """Whether the program's first window was viewable within the limit of its
    start, on a display of its own; the seconds it took. Under openbox the
    program starts the moment openbox names itself on the root window, while
    it may still be starting, as a session's programs do and as a test that
    waits for that name does."""
    display = VirtualDisplay(work, wm=False)
    try:
        if args.wm == "openbox":
            wm = display.spawn(["openbox", "--sm-disable"], log="openbox.log")
            deadline = time.monotonic() + 15
            while "window id" not in display.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False):
                if wm.poll() is not None or time.monotonic() > deadline:
                    raise Failure(f"openbox did not start: {display.log('openbox.log')!r}")
                time.sleep(0.005)
        started = time.monotonic()
        proc = display.spawn([args.program], log="program.log")
        took = None
        while time.monotonic() - started < args.limit:
            if viewable(display, proc.pid):
                took = time.monotonic() - started
                break
            if proc.poll() is not None:
                break
            time.sleep(0.01)
        if took is None:
            evidence(display, proc, args.log)
        return took
    finally:
        display.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--starts", type=int, default=200)
    parser.add_argument("--wm", choices=("openbox", "none"), default="openbox")
    parser.add_argument("--load", action="store_true", help="keep every core busy meanwhile")
    parser.add_argument("--limit", type=float, default=2.0, help="seconds a window may take to be viewable")
    parser.add_argument("--log", default=None)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.log = args.log or tempfile.mkdtemp(prefix="first-window-")
    os.makedirs(args.log, exist_ok=True)
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count() or 1)
            ] if args.load else []
    failed, times, retried = 0, [], 0
    try:
        for n in range(args.starts):
            with tempfile.TemporaryDirectory(prefix="first-window-") as work:
                try:
                    took = one_start(args, work)
                except Failure as error:  # the display itself did not start: not the program's fault
                    retried += 1
                    print(f"start {n + 1}: display: {error}", file=sys.stderr)
                    continue
            if took is None:
                failed += 1
                print(f"start {n + 1}: no viewable window within {args.limit:.1f} s", file=sys.stderr)
            else:
                times.append(took)
            if (n + 1) % 50 == 0:
                print(f"{n + 1} starts, {failed} failed", file=sys.stderr, flush=True)
    finally:
        for b in busy:
            b.kill()
            b.wait()
    times.sort()
    median = times[len(times) // 2] if times else 0
    worst = times[-1] if times else 0
    print(f"{os.path.basename(args.program)}, {args.wm}, {'loaded' if args.load else 'idle'}:"
          f" {failed} of {len(times) + failed} starts not viewable within {args.limit:.1f} s"
          f" (median {median * 1000:.0f} ms, slowest {worst * 1000:.0f} ms; {retried} displays failed to start);"
          f" evidence in {args.log}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

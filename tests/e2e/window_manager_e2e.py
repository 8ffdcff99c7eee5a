#!/usr/bin/env python3
"""End-to-end cases of what window managers do to the programs' windows on
Linux: a screen shown again, a window destroyed from outside, the keyboard
under a compositing window manager. Run by the same machinery as
screens_e2e.py (its displays, programs and checks).

  window_manager_e2e.py --list
  window_manager_e2e.py [screens_e2e.py's options] CASE
"""

import ctypes
import ctypes.util
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screens_e2e as base  # noqa: E402
from screens_e2e import CREDITS, STORYLINE, Failure, case, centre, check, failure_box_up, session_members  # noqa: E402
from driver import XFWM4, records, take_trips, trips_for  # noqa: E402
from linux_host import Display, LinuxHost, Program, game_folder, is_screen  # noqa: E402
from xsession import ELEMENTS, wait_until  # noqa: E402

BASE_CASES = set(base.CASES)


def wm_state(d, win):
    return d.x("xprop", "-id", str(win.id), "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE")


def skips_taskbar_and_pager(d, win, what):
    state = wm_state(d, win)
    for atom in ("_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_WINDOW_TYPE_NORMAL"):
        check(atom in state, f"{what}: no {atom} in {state.strip()!r}")


@case("window_manager.screens_shown_again_keep_their_state")
def _(ctx):
    """Window managers delete _NET_WM_STATE as a window is withdrawn: the menu
    and the credits shown a second time still skip the taskbar and pager."""
    d, p, menu = ctx.lobby()
    skips_taskbar_and_pager(d, menu, "the menu at first")
    for round in (1, 2):
        d.click(centre(menu, CREDITS))
        credits = p.screen("credits", not_id=menu.id, focused=False)
        skips_taskbar_and_pager(d, credits, f"the credits, showing {round}")
        d.click(centre(credits, ELEMENTS["back"]))
        menu = p.screen("menu", not_id=credits.id, focused=False)
        skips_taskbar_and_pager(d, menu, f"the menu after Back, {round}")
    d.click(centre(menu, base.QUIT))
    p.ends_with(0)


@case("window_manager.first_window_shows_while_openbox_starts")
def _(ctx):
    """openbox, just after it names itself on the root window, may drop a map
    request while it still starts: the menu would stay unmapped for good.
    Before the program asked again, 9 of 20 such starts showed nothing."""
    for start in range(8):
        work = os.path.join(ctx.work, f"display-{start}")
        os.makedirs(work)
        d = ctx.display = Display(work, wm=False)
        wm = d.spawn(["openbox", "--sm-disable"], log="openbox.log")
        wait_until(lambda: f"openbox to name itself (status {wm.poll()})",
                   lambda: "window id" in d.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 15, 0.005)
        p = Program(d, ctx.bin("lobby"))
        try:
            wait_until(lambda: f"the menu to be viewable (windows: {p.windows()})",
                       lambda: [w for w in p.mapped() if is_screen(w, "menu")], 5)
        except Failure as error:
            raise Failure(f"start {start + 1}: {error}") from None
        p.proc.terminate()
        p.proc.wait(5)
        d.close()
        ctx.display = None


# ---------------------------------------------------------------- destroyed from outside


def destroyed(ctx, which):
    """One of the program's windows destroyed by another client (xdotool
    windowclose: XDestroyWindow): the program ends as a close of it ends it,
    and nothing of it is left running."""
    d = ctx.open_display()
    if which == "box":
        p, _, win = failure_box_up(ctx, d)
        status = 2
    elif which == "briefing":
        folder, copy = game_folder(ctx, ctx.bin("intro2"), "Level2.exe", hold=False)
        p = Program(d, copy)
        win, status = p.screen("briefing"), 0
    else:
        p = Program(d, ctx.bin("lobby"))
        win, status = p.screen("menu"), 0
        if which == "hidden menu":
            d.click(centre(win, STORYLINE))
            p.screen("story", not_id=win.id, focused=False)
    d.x("xdotool", "windowclose", str(win.id))
    p.ends_with(status)
    left = [pid for pid in session_members(p.pid) if pid != p.pid]
    check(not left, f"processes of {p.name} left running: {left}")
    check(not p.errors(), f"{p.name} wrote {p.errors()!r}")
    if which == "briefing":
        time.sleep(0.5)
        check(not records(os.path.join(folder, "Level2.exe.record")), "the destroyed briefing started the level")


for which in ("menu", "hidden menu", "briefing", "box"):
    case("window_manager.destroyed_" + which.replace(" ", "_") + "_ends_the_program")(
        lambda ctx, which=which: destroyed(ctx, which))


# ---------------------------------------------------------------- xfwm4 with compositing


def compositing(d):
    """Whether a compositing manager holds the screen's _NET_WM_CM_S0."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(d.name.encode())
    check(display, f"cannot open {d.name}")
    try:
        return xlib.XGetSelectionOwner(display, xlib.XInternAtom(display, b"_NET_WM_CM_S0", 0)) != 0
    finally:
        xlib.XCloseDisplay(display)


class OneDisplay(base.Context):
    """Every program of the case on one display: xfwm4 with its compositor,
    and another client's window that has the keyboard before ours come, as
    the terminal the player started from has it."""

    def open_display(self, size="1024x768", depth=24, wm="xfwm4"):
        if self.display:
            return self.display
        d = base.Context.open_display(self, size, depth, wm)
        wait_until("xfwm4's compositor to hold the screen", lambda: compositing(d), 15)
        other = d.spawn(["xmessage", "-geometry", "+0+0", "another program"], log="xmessage.log")
        ids = wait_until(lambda: f"the other client's window (xmessage status {other.poll()})",
                         lambda: d.x("xdotool", "search", "--onlyvisible", "--class", "Xmessage", check=False).split(),
                         10)
        d.x("xdotool", "windowactivate", "--sync", ids[-1])
        return d


@case("window_manager.xfwm4_compositing_keys_flow")
def _(ctx):
    """The table's xfwm4 trips (driver.TRIPS): screens that follow one
    another by keys alone, each taking the keyboard from the other client."""
    if not isinstance(ctx, OneDisplay):
        raise Failure("this case runs on its own context (see main)")
    take_trips(LinuxHost(ctx), trips_for(XFWM4))


def main():
    listed = [name for name in base.CASES if name not in BASE_CASES]
    args, status = base.case_command_line(base.CASES, base.programs("lobby", "intro2", "intro3", "intro4", "ending",
                                                                    "standin"), listed=listed)
    if args is None:
        return status
    make = OneDisplay if "xfwm4" in args.case else base.Context
    return base.run_case(args, base.CASES, lambda work: make(args, work), "wm-e2e-", keep_out=("game", "xdg"))


if __name__ == "__main__":
    sys.exit(main())

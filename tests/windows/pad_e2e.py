#!/usr/bin/env python3
"""Game controllers under Wine: the 64-bit programs read XInput from a stand-in
xinput1_4.dll that replays a pad's states from a script, in the session
e2e.py set up.

  pad_e2e.py STATE SCENARIO --exe NAME=PATH ... --stand-in LEVEL_EXE --xinput DLL

The stand-in goes into the prefix's system folder for the run and the one it
replaces comes back afterwards. Script times count from the programs' first
call into the DLL, which comes once their window is in the foreground; each
scenario leaves the test runner time to look before the pad acts.
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e_support"))
from driver import WINE, Trip, exits, keys, nothing, records_in, shows, take_trips, trip, trips_for  # noqa: E402
from wine_host import Session, WineHost  # noqa: E402
from xsession import ELEMENTS, MENU_BUTTONS, SCREENS, Failure, check, size_of, status_of, wait_until  # noqa: E402

# XInput's button bits.
A, START, RB, DPAD_DOWN, DPAD_RIGHT = 0x1000, 0x0010, 0x0200, 0x0002, 0x0008

# The DLL overrides each set-up runs with, beside the session's own.
STAND_IN = "xinput1_4=n"
NO_XINPUT = "xinput1_4,xinput9_1_0=d"


def script(*rows):
    """A pad's states: (at_ms, buttons, lx, ly, connected[, reads]) each;
    with reads, the pad is pulled out after that many reads of the state."""
    return "".join(" ".join(["%d %#x" % row[:2]] + ["%d" % v for v in row[2:]]) + "\n" for row in rows)


NO_PAD = script((0, 0, 0, 0, 0))


class PadSession:
    """e2e's session, with programs started beside a given XInput set-up."""

    def __init__(self, args):
        self.s = Session(args.state)
        self.s.exe = dict(item.split("=", 1) for item in args.exe)
        self.s.stand_in = args.stand_in
        self.s.scratch = tempfile.mkdtemp(prefix="pad-", dir=args.state)
        self.base_overrides = self.s.env["WINEDLLOVERRIDES"]
        self.system_dll = os.path.join(self.s.state["prefix"], "drive_c", "windows", "system32", "xinput1_4.dll")
        self.saved = os.path.join(self.s.scratch, "xinput1_4.dll.saved")
        shutil.copy2(self.system_dll, self.saved)
        shutil.copy(args.xinput, self.system_dll)

    def close(self):
        for p in self.s.started:
            if p.poll() is None:
                p.kill()
        shutil.copy2(self.saved, self.system_dll)
        shutil.rmtree(self.s.scratch, ignore_errors=True)

    def use(self, overrides, pad_script=None):
        """Programs started from now on load XInput so, the stand-in
        replaying pad_script."""
        self.s.env["WINEDLLOVERRIDES"] = self.base_overrides + ";" + overrides
        self.s.env.pop("TOVIK_PAD_SCRIPT", None)
        if pad_script is not None:
            path = os.path.join(self.s.scratch, "pad-%d.txt" % time.monotonic_ns())
            with open(path, "w") as f:
                f.write(pad_script)
            self.s.env["TOVIK_PAD_SCRIPT"] = "Z:" + path.replace("/", "\\")

    def briefing(self):
        """intro2.exe started from a folder of its own with the stand-in as
        Level2.exe beside it: (process, window id, window, folder)."""
        folder = tempfile.mkdtemp(prefix="intro2-", dir=self.s.scratch)
        shutil.copy(self.s.exe["intro2"], os.path.join(folder, "intro2.exe"))
        shutil.copy(self.s.stand_in, os.path.join(folder, "Level2.exe"))
        process = self.s.start(os.path.join(folder, "intro2.exe"), cwd=folder)
        wid, window = self.s.one_window("intro2's briefing", SCREENS["briefing"][0], size_of("briefing"))
        return process, wid, window, folder


def started_once(s, process, folder, how):
    status = s.exit_status(process)
    check(status == 0, "%s: intro2 ended with status %d" % (how, status))
    wait_until("%s: the level program to record its start" % how, lambda: records_in(folder), 15)
    time.sleep(1.0)  # a second start would have recorded itself by now
    runs = records_in(folder)
    check(len(runs) == 1, "%s: the level program was started %d times" % (how, len(runs)))


def scenario_continue(p):
    """intro2's Continue from the pad alone: A down draws it pressed exactly
    as Space held down does, A up starts Level2.exe once and intro2 ends with
    status 0. Space's look comes from a run without any XInput DLL, which
    works from the keyboard as before."""
    s = p.s
    s.display.move(0, 0)  # no hover look on the button
    p.use(NO_XINPUT)
    process, wid, window, folder = p.briefing()
    s.focused(wid)
    time.sleep(0.3)

    def looks_pressed():
        now = s.grab(window, ELEMENTS["continue"])
        return now if now != released else None

    released = s.grab(window, ELEMENTS["continue"])
    s.display.x("xdotool", "keydown", "space")
    try:
        pressed = wait_until("Space to draw Continue pressed", looks_pressed, 5)
    finally:
        s.display.x("xdotool", "keyup", "space")
    started_once(s, process, folder, "Space")
    s.stop_all()

    p.use(STAND_IN, script((0, 0, 0, 0, 1), (3000, A, 0, 0, 1), (6000, 0, 0, 0, 1)))
    process, _, window, folder = p.briefing()
    check(s.grab(window, ELEMENTS["continue"]) != pressed, "A: Continue looked pressed before A went down")
    wait_until("A to draw Continue pressed", lambda: s.grab(window, ELEMENTS["continue"]) == pressed, 10)
    check(process.poll() is None, "A: intro2 ended while A was down")
    started_once(s, process, folder, "A")
    s.stop_all()


# The menu from the pad alone; each row of the script with what it does. The
# menu's focus starts on Play game; its tab order is Play game, Credits,
# Storyline, Quit. A direction held 540 ms moves twice: at once and after
# 400 ms, the next move being due at 550 ms.
MENU_SCRIPT = script(
    (0, 0, 0, 0, 1),
    (1500, 0, 0, -6000, 1),    # the stick inside its dead zone: nothing
    (2000, 0, 0, 0, 1),
    (2500, 0, 0, -20000, 1),   # the stick down (Y points up): Storyline,
    (3040, 0, 0, 0, 1),        # then Credits
    (3500, RB, 0, 0, 1),       # forward in tab order: Storyline
    (3700, 0, 0, 0, 1),
    (4200, DPAD_DOWN, 0, 0, 1),  # Credits
    (4400, 0, 0, 0, 1),
    (4900, A, 0, 0, 1),
    (5100, 0, 0, 0, 1),        # the credits, Back focused
    (6100, A, 0, 0, 1),        # Back pressed ...
    (6600, 0, 0, 0, 1),        # ... released as the pad is pulled out,
    (6610, 0, 0, 0, 0),        # which it is at once: no click
    (7600, A, 0, 0, 1),        # back in with A held: nothing until released,
    (9700, 0, 0, 0, 1),        # a second after it can have been seen again
    (10200, START, 0, 0, 1),
    (10400, 0, 0, 0, 1),       # Back: the menu, Credits focused
    (11400, DPAD_RIGHT, 0, 0, 1),  # Quit
    (11600, 0, 0, 0, 1),
    (12100, A, 0, 0, 1),
    (12300, 0, 0, 0, 1),       # the program ends
)


# A click that changes the screen, the pad pulled out at the next read: it
# comes back with A held, and that A does nothing.
UNPLUG_AFTER_CLICK_SCRIPT = script(
    (0, 0, 0, 0, 1),
    (3000, RB, 0, 0, 1),       # Credits
    (3200, 0, 0, 0, 1),
    (3700, A, 0, 0, 1),
    (3900, 0, 0, 0, 1, 2),     # released, seen still there (the credits), then gone
    (5000, A, 0, 0, 1),        # back with A held: nothing until released,
    (7000, 0, 0, 0, 1),        # nor then
    (8000, START, 0, 0, 1),
    (8200, 0, 0, 0, 1),        # Back: the menu, Credits focused
    (9200, DPAD_RIGHT, 0, 0, 1),  # Quit
    (9400, 0, 0, 0, 1),
    (9900, A, 0, 0, 1),
    (10100, 0, 0, 0, 1),       # the program ends
)


# Tab moves the focus to Credits first; the pad goes on from there.
AFTER_TAB_SCRIPT = script(
    (0, 0, 0, 0, 1),
    (4000, DPAD_DOWN, 0, 0, 1),  # Quit (from Play game it would be Storyline)
    (4200, 0, 0, 0, 1),
    (4700, A, 0, 0, 1),
    (4900, 0, 0, 0, 1),        # the program ends
)


# One step down, for the focus frame.
DOWN_SCRIPT = script((0, 0, 0, 0, 1), (3000, DPAD_DOWN, 0, 0, 1), (3200, 0, 0, 0, 1))


def focus_frame(p):
    """A pad's move draws the focus as Tab does: Storyline focused from the
    pad looks as Storyline focused by four Tabs on from there."""
    s = p.s
    s.display.move(0, 0)  # no hover look on the buttons
    p.use(STAND_IN, DOWN_SCRIPT)
    host = WineHost(s)
    window = Trip(host).now
    before = s.grab(window, MENU_BUTTONS)
    wait_until("the pad to move the focus", lambda: s.grab(window, MENU_BUTTONS) != before, 10)
    time.sleep(0.5)
    by_pad = s.grab(window, MENU_BUTTONS)
    s.keys("Tab", "Tab", "Tab", "Tab")  # Quit, Play game, Credits, Storyline
    time.sleep(0.5)
    check(s.grab(window, MENU_BUTTONS) == by_pad, "the focus moved by the pad does not look as after Tab")
    s.keys("alt+F4")
    host.ends_with(0, 10)
    s.stop_all()


def scenario_menu(p):
    """The menu played from the pad: the stick's dead zone, its up and a held
    direction's repeat, the shoulder buttons, the D-pad, A and Start; a pad
    pulled out mid-press cancels it, and one coming back with A held does
    nothing until A is released; so does one pulled out just after a click
    that changed the screen. Then the pad after Tab, moving on from where
    the keyboard left the focus. Any other outcome of a script leaves another
    screen showing or lobby running. Last, the focus frame after a pad's
    move."""
    rows = [
        (MENU_SCRIPT, trip(
            (nothing(), shows("credits", "new")),
            (nothing(), shows("menu", "menu")),
            (nothing(), exits(0)))),
        (UNPLUG_AFTER_CLICK_SCRIPT, trip(
            (nothing(), shows("credits", "new")),
            (nothing(), shows("menu", "menu")),
            (nothing(), exits(0)))),
        (AFTER_TAB_SCRIPT, trip(
            (keys("Tab"),),
            (nothing(), exits(0)))),
    ]
    for number, (pad_script, steps) in enumerate(rows, 1):
        p.use(STAND_IN, pad_script)
        try:
            Trip(WineHost(p.s)).take(steps)
        except Failure as error:
            raise Failure("trip %d: %s" % (number, error)) from None
        p.s.stop_all()
    focus_frame(p)


def scenario_keyboard(p):
    """The keyboard trips both hosts take (driver.TRIPS), with the stand-in saying that no pad is
    connected: everything works as before."""
    p.use(STAND_IN, NO_PAD)
    take_trips(WineHost(p.s), trips_for(WINE, "keys."))


SCENARIOS = {
    "continue": scenario_continue,
    "menu": scenario_menu,
    "keyboard": scenario_keyboard,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("state")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--exe", action="append", default=[], help="NAME=PATH")
    parser.add_argument("--stand-in", required=True)
    parser.add_argument("--xinput", required=True)
    args = parser.parse_args()

    def scenario():
        p = PadSession(args)
        try:
            SCENARIOS[args.scenario](p)
        finally:
            p.close()

    return status_of(scenario)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""End-to-end tests of the 64-bit Windows programs under Wine, on a virtual
display of their own, driven by real pointer and key events (xdotool).

  e2e.py setup STATE --wine WINE64 --wineserver WINESERVER --keeper KEEP_EXE
      starts Xvfb on a free display, openbox, and a Wine prefix under STATE
  e2e.py cleanup STATE
      stops what setup started
  e2e.py run STATE SCENARIO --exe NAME=PATH ... --stand-in EXE --assets DIR
      runs one scenario against the programs
  e2e.py exec STATE EXE [--mode WxH]
      runs a Windows test program in the session (with that mode offered on
      the screen); its status is the result

Every wait is bounded; a scenario fails with a message saying what it saw.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e_support"))
from driver import WINE, anything_recorded, press, records_in, take_trips, trips_for  # noqa: E402
from wine_host import KEY_PAUSE, SCREEN, SETTLE, Session, WineHost, first_window  # noqa: E402
from xsession import (DECLARED_PLACES, ELEMENTS, HINT, SCREENS, SMALL_SCREEN_BUTTONS, SMALL_SCREENS,  # noqa: E402
                      Failure, VirtualDisplay, add_mode, centred, check, notice, open_display, read_bmp, scaled,
                      size_of, status_of, switch_mode, wait_until)

LIGHT_BLUE = (0xB5, 0xED, 0xFF)
YELLOW = (0xFF, 0xFF, 0x00)


# ---------------------------------------------------------------- setup and cleanup


def setup(args):
    os.makedirs(args.state, exist_ok=True)
    if not os.path.isdir(os.path.join(args.state, "prefix")):
        notice("windows_e2e_setup: making the Wine prefix (first run only): 20 to 30 s,"
               " with nothing shown meanwhile")
    cleanup_quietly(args.state)
    logs = os.path.join(args.state, "logs")
    os.makedirs(logs, exist_ok=True)
    state = {"wine": args.wine, "wineserver": args.wineserver, "prefix": os.path.join(args.state, "prefix"), "pids": []}

    # Outlives this step: the clean-up step ends it, by the ids saved here.
    display = open_display(lambda: VirtualDisplay(logs, SCREEN, tied=False))
    state["display"] = display.name
    state["pids"] = [[p.pid, os.path.basename(p.args[0])] for p in display.procs if p.poll() is None]
    save_state(args.state, state)

    env = dict(display.env, WINEPREFIX=state["prefix"], WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=d")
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


# The briefings' two paragraphs on their yellow panel (left, top, width, height):
# a line measured shorter than it is drawn runs into the label's last column.
PARAGRAPHS = [(16, 56, 329, 41), (16, 104, 329, 105)]


def check_paragraphs_fit(program, shot, dpi=96):
    for left, top, width, height in (scaled(p, dpi) for p in PARAGRAPHS):
        inked = [y for y in range(top, top + height) if shot[y][left + width - 1] != YELLOW]
        check(not inked, "%s at %d DPI: text reaches the right edge of the label at %s, rows %s: a line longer"
              " than its label" % (program, dpi, (left, top), inked[:5]))


def scenario_first_windows(s):
    """Each program's first window: place, size, borderless and without a
    taskbar entry, activation, pictures pixel for pixel, colours; then each
    way out ends it with status 0."""
    assets = s.assets
    cases = [
        # program, screen, place, pictures {box: bmp}, colour probes {point: colour}, way out
        # (driver.PRESSES: how, and the button's box)
        ("lobby", "menu", centred("menu"),
         {(200, 56, 221, 218): "menu.bmp"},
         {(432, 328): LIGHT_BLUE, (20, 200): YELLOW, (8, 48): YELLOW},
         ("click", ELEMENTS["quit"])),
        ("intro2", "briefing", DECLARED_PLACES["intro2"],
         {(360, 48, 160, 120): "level2.bmp", (432, 224, 85, 77): "cage.bmp"},
         {(528, 360): LIGHT_BLUE, (370, 300): YELLOW},
         ("alt+F4", None)),
        ("intro3", "briefing", DECLARED_PLACES["intro3"],
         {(360, 48, 160, 120): "level3.bmp", (432, 224, 85, 77): "cage.bmp"},
         {(528, 360): LIGHT_BLUE, (370, 300): YELLOW},
         ("alt+F4", None)),
        ("intro4", "briefing", DECLARED_PLACES["intro4"],
         {(360, 48, 160, 120): "level4.bmp", (432, 224, 85, 77): "cage.bmp"},
         {(528, 360): LIGHT_BLUE, (370, 300): YELLOW},
         ("alt+F4", None)),
        ("ending", "ending", DECLARED_PLACES["ending"],
         {(352, 64, 132, 228): "ending.bmp"},
         {(488, 304): LIGHT_BLUE, (12, 290): YELLOW},
         ("space", None)),
    ]
    for program, kind, place, pictures, probes, way_out in cases:
        process, wid, window = first_window(s, program, kind, place)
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
        if kind == "briefing":
            check_paragraphs_fit(program, shot)
        for (x, y), colour in probes.items():
            check(shot[y][x] == colour, "%s: pixel %d,%d is %s, expected %s" % (program, x, y, shot[y][x], colour))
        press(s.display, window, *way_out, KEY_PAUSE, SETTLE)
        status = s.exit_status(process)
        check(status == 0, "%s ended with status %d after %s" % (program, status, way_out))
        s.stop_all()


def scenario_hint(s):
    """The hint line follows the pointer over the menu buttons and nothing
    else on the window changes with it."""
    process, wid, window = first_window(s, "lobby", "menu", centred("menu"))
    s.focused(wid)
    des = HINT

    def outside_des(shot):
        return [[p for x, p in enumerate(row) if not (des[0] <= x < des[0] + des[2] and des[1] <= y < des[1] + des[3])]
                for y, row in enumerate(shot)]

    before = s.grab(window)
    start_hint = s.grab(window, des)
    hints = {}
    for button in ("play", "storyline", "credits"):
        previous = s.grab(window, des)
        s.hover(window, ELEMENTS[button])
        hints[button] = wait_until("the hint to change over %s" % button,
                                   lambda: (lambda now: now if now != previous else None)(s.grab(window, des)), 5)
    check(len({str(h) for h in [start_hint] + list(hints.values())}) == 4,
          "the start text and the three hints are not four different pictures")
    for hint in hints.values():
        # Transparent on the yellow panel: its far right stays panel yellow.
        check(hint[12][-2] == YELLOW, "the hint's background is %s, not the panel's yellow" % (hint[12][-2],))
    # Back over Play game: its hint again, exactly.
    s.hover(window, ELEMENTS["play"])
    wait_until("the Play game hint to come back", lambda: s.grab(window, des) == hints["play"], 5)
    # Quit has no hint: the line keeps what it shows.
    s.hover(window, ELEMENTS["quit"])
    time.sleep(0.5)
    after = s.grab(window)
    check([row[des[0]:des[0] + des[2]] for row in after[des[1]:des[1] + des[3]]] == hints["play"],
          "hovering Quit changed the hint line")
    check(outside_des(after) == outside_des(before), "something besides the hint line changed on hovering")
    s.keys("alt+F4")
    check(s.exit_status(process) == 0, "lobby did not end with status 0 on Alt+F4")
    s.stop_all()


def briefing_dir(s, with_stand_in):
    """A folder holding intro3.exe, and the stand-in as Level3.exe if asked."""
    folder = tempfile.mkdtemp(prefix="intro3-", dir=s.scratch)
    shutil.copy(s.exe["intro3"], os.path.join(folder, "intro3.exe"))
    if with_stand_in:
        shutil.copy(s.stand_in, os.path.join(folder, "Level3.exe"))
    return folder


def scenario_launch(s):
    """Continue starts Level3.exe beside intro3.exe once, with the command
    line exactly as declared and show mode 2, and intro3 ends with status 0."""
    folder = briefing_dir(s, True)
    elsewhere = tempfile.mkdtemp(prefix="cwd-", dir=s.scratch)
    process = s.start(os.path.join(folder, "intro3.exe"), cwd=elsewhere)
    wid, window = s.one_window("intro3's briefing", SCREENS["briefing"][0], size_of("briefing"))
    s.focused(wid)
    s.click(window, ELEMENTS["continue"])
    status = s.exit_status(process)
    check(status == 0, "intro3 ended with status %d after starting the level" % status)
    s.started_once(folder, "Level3.exe")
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
        wid, window = s.one_window("intro3's briefing", SCREENS["briefing"][0], size_of("briefing"))
        s.focused(wid)
        s.keys("Return")  # Continue has the focus
        box_id, box = s.one_window("the message box (Level3.exe %s)" % where, "intro3")
        check(process.poll() is None, "intro3 ended before the message was dismissed")
        s.focused(box_id)
        s.keys("Return")
        status = s.exit_status(process)
        check(status != 0, "intro3 ended with status 0 though Level3.exe could not start")
        check(status == 2, "intro3 ended with status %d, expected 2" % status)
        check(not anything_recorded(current) and not anything_recorded(folder),
              "a Level3.exe was started from %s" % where)
        s.stop_all()


def scenario_small_work_area(s):
    """The same rows as on Linux, on screens smaller than the session's: each
    program runs alone in a Wine virtual desktop of that size (all of it work
    area, as it has no taskbar), chosen for its file name in the registry.
    Its first window lies where the placement rule puts it, and its button
    works, clicked where it lies on the screen, by keys where not."""
    for program, kind, size, place, how in SMALL_SCREENS:
        if size == "%dx%d" % SCREEN:
            continue  # first_windows places them on the session's own screen
        desktop, name = "e2e-" + size, "%s-on-%s.exe" % (program, size)
        for key, value, data in (("Explorer\\Desktops", desktop, size),
                                 ("AppDefaults\\%s\\Explorer" % name, "Desktop", desktop)):
            s.wine_tool("reg", "add", "HKCU\\Software\\Wine\\" + key, "/v", value, "/d", data, "/f")
        folder = tempfile.mkdtemp(prefix=program + "-", dir=s.scratch)
        shutil.copy(s.exe[program], os.path.join(folder, name))
        if program == "intro2":
            shutil.copy(s.stand_in, os.path.join(folder, "Level2.exe"))
        process = s.start(os.path.join(folder, name), cwd=folder)
        wid, window, at = s.in_desktop(desktop, SCREENS[kind][0], size_of(kind))
        s.display.shot().save_png(os.path.join(s.log_dir, "%s-on-%s.png" % (program, size)))
        check(at == place, "%s on %s: its %s is at %s, expected at %s" % (program, size, kind, at, place))
        button, names = SMALL_SCREEN_BUTTONS[program]
        if how == "click":
            width, height = (int(v) for v in size.split("x"))
            check(at[0] + button[0] + button[2] <= width and at[1] + button[1] + button[3] <= height,
                  "%s on %s: the button is off the screen" % (program, size))
            s.click(window, button)
        else:
            time.sleep(0.5)  # the desktop passes keys to the active window once it has one
            s.keys(*names)
        status = s.exit_status(process)
        check(status == 0, "%s on %s ended with status %d" % (program, size, status))
        if program == "intro2":
            started = wait_until("the level program to record its start", lambda: records_in(folder), 15)
            check(len(started) == 1, "%s on %s started the level %d times" % (program, size, len(started)))
        s.stop_all()


# The menu's title line (left, top, width, height) at 96 DPI: black ink on light blue.
TITLE = (8, 0, 393, 49)


def partly_inked(rows):
    """How soft a text's edges are: the share of its inked pixels (measured
    against the light blue background) that are only partly inked, and how
    many pixels are inked at all."""
    full = part = 0
    for row in rows:
        for px in row:
            ink = 1 - px[1] / LIGHT_BLUE[1]
            if ink > 0.9:
                full += 1
            elif ink > 0.1:
                part += 1
    return part / max(1, full + part), full + part


def enlarged(rows, factor):
    """rows enlarged bilinearly, as a system stretches a program that is not DPI aware."""
    h, w = len(rows), len(rows[0])
    out = []
    for y in range(round(h * factor)):
        sy = min(max((y + 0.5) / factor - 0.5, 0), h - 1)
        y0, fy = int(sy), sy - int(sy)
        y1 = min(y0 + 1, h - 1)
        row = []
        for x in range(round(w * factor)):
            sx = min(max((x + 0.5) / factor - 0.5, 0), w - 1)
            x0, fx = int(sx), sx - int(sx)
            x1 = min(x0 + 1, w - 1)
            row.append(tuple(round((rows[y0][x0][k] * (1 - fx) + rows[y0][x1][k] * fx) * (1 - fy)
                                   + (rows[y1][x0][k] * (1 - fx) + rows[y1][x1][k] * fx) * fy) for k in range(3)))
        out.append(row)
    return out


def scenario_scaled(s):
    """With the display at 144 DPI (LogPixels in the prefix's registry) the
    menu opens centred at 1.5 times its 96-DPI size, and its text is drawn at
    that size, not stretched: the title's edges are as crisp as at 96 DPI,
    where the 96-DPI title enlarged by 1.5 blurs them. Play game, clicked
    where it lies at that scale, opens the briefing at 1.5 times its size."""
    titles = {}
    try:
        for dpi in (96, 144):
            s.wine_tool("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                        "/d", str(dpi), "/f")
            process = s.start(s.exe["lobby"], cwd=s.scratch)
            size = scaled((0, 0) + size_of("menu"), dpi)[2:]
            wid, window = s.one_window("lobby's %dx%d menu at %d DPI" % (size + (dpi,)), "Form1", size)
            place = ((SCREEN[0] - size[0]) // 2, (SCREEN[1] - size[1]) // 2)
            check(window[1:3] == place, "at %d DPI the menu is at %s, expected centred at %s" % (dpi, window[1:3], place))
            s.focused(wid)
            time.sleep(0.3)
            s.display.shot().save_png(os.path.join(s.log_dir, "menu-at-%d-dpi.png" % dpi))
            titles[dpi] = s.grab(window, scaled(TITLE, dpi))
            if dpi == 144:
                s.click(window, scaled(ELEMENTS["play"], dpi))
                briefing = scaled((0, 0) + size_of("briefing"), dpi)[2:]
                s.one_window("the briefing at 144 DPI", SCREENS["briefing"][0], briefing)
            s.stop_all()
        # The paragraphs keep their line breaks and fit their labels at 125,
        # 150 and 200%, though the face's hinted advances do not scale evenly.
        for dpi in (120, 144, 192):
            s.wine_tool("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                        "/d", str(dpi), "/f")
            s.start(s.exe["intro2"], cwd=s.scratch)
            size = scaled((0, 0) + size_of("briefing"), dpi)[2:]
            wid, window = s.one_window("intro2's %dx%d briefing at %d DPI" % (size + (dpi,)), "Form1", size)
            s.focused(wid)
            time.sleep(0.3)
            s.display.shot().save_png(os.path.join(s.log_dir, "intro2-at-%d-dpi.png" % dpi))
            on_screen_part = (0, 0, min(window.w, SCREEN[0] - window.x), min(window.h, SCREEN[1] - window.y))
            check_paragraphs_fit("intro2", s.grab(window, on_screen_part), dpi)
            s.stop_all()
    finally:
        s.wine_tool("reg", "delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f")
    soft_96, inked_96 = partly_inked(titles[96])
    soft_144, inked_144 = partly_inked(titles[144])
    soft_stretched, _ = partly_inked(enlarged(titles[96], 1.5))
    check(1.8 <= inked_144 / inked_96 <= 2.8,
          "the title inks %d pixels at 144 DPI and %d at 96: not text 1.5 times the size" % (inked_144, inked_96))
    check(soft_144 <= soft_96 and soft_144 < soft_stretched / 2,
          "the title's edges at 144 DPI are soft: %.2f of its ink partly inked, against %.2f at 96 DPI and %.2f"
          " for the 96-DPI title enlarged" % (soft_144, soft_96, soft_stretched))


SCENARIOS = {
    "first_windows": scenario_first_windows,
    "small_work_area": scenario_small_work_area,
    "scaled": scenario_scaled,
    "hint": scenario_hint,
    "launch": scenario_launch,
    "launch_failure": scenario_launch_failure,
}
# The trips of the one table (driver.TRIPS) this host takes, in groups by name.
SCENARIOS.update({scenario: lambda s, group=group: take_trips(WineHost(s), trips_for(WINE, group))
                  for scenario, group in (("keyboard", "keys."), ("round_trips", "round_trip."),
                                          ("held_enter", "held_enter."))})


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


def locale_for_wine(state_dir, name):
    """The environment of a program started in the Unix locale name
    ("de_DE.UTF-8"), which Wine takes its languages from: LANG, and the
    locale compiled into the test's own folder (LOCPATH), as a machine
    need not have it installed."""
    folder = os.path.join(state_dir, "locales")
    if not os.path.isdir(os.path.join(folder, name)):
        os.makedirs(folder, exist_ok=True)
        language, charset = name.split(".", 1)
        # localedef's status is 1 for warnings alone; the locale is checked by its folder.
        subprocess.run(["localedef", "-i", language, "-f", charset, os.path.join(folder, name)],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        check(os.path.isdir(os.path.join(folder, name)), "localedef could not make the locale %s" % name)
    return {"LOCPATH": folder, "LANG": name}


def execute(args):
    s = Session(args.state)
    if args.mode:
        add_mode(s.display, args.mode)
    try:
        env = dict(s.env, **dict(item.split("=", 1) for item in args.env))
        if args.locale:
            env.update(locale_for_wine(s.state_dir, args.locale))
        done = subprocess.run([s.state["wine"], args.exe] + args.args, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not finish within 120 s" % args.exe)
    finally:
        # The session's screen as it was, whatever the program left it at.
        if args.mode and "geometry %dx%d+0+0" % SCREEN not in s.display.x("xwininfo", "-root"):
            switch_mode(s.display, "%dx%d" % SCREEN)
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
    p.add_argument("--mode", help="a mode (xsession.MODES) the program may switch the screen to")
    p.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program's environment")
    p.add_argument("--locale", help="a Unix locale (de_DE.UTF-8) the program runs in, as LANG")
    p.add_argument("--arg", action="append", default=[], dest="args", help="an argument of the program's, in order")
    args = parser.parse_args()
    return status_of(lambda: {"setup": setup, "cleanup": cleanup, "run": run, "exec": execute}[args.command](args))


if __name__ == "__main__":
    sys.exit(main())

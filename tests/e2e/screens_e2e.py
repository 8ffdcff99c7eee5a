#!/usr/bin/env python3
"""End-to-end tests of the five programs: each case starts its own Xvfb and
openbox, runs the real program, drives it with real pointer and key events
from xdotool, and looks at windows (xwininfo, xprop) and at screen pixels
(ImageMagick's import). Standard library only.

  screens_e2e.py --list
  screens_e2e.py --lobby PATH --intro2 PATH ... --standin PATH [--artifacts DIR] CASE
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e_support"))
from driver import LINUX, Trip, press, records, trips_for  # noqa: E402
from linux_host import (Display, LinuxHost, Program, game_folder, launched_once, message_box,  # noqa: E402,F401
                        put_standin)
from xsession import (CONTINUE, CREDITS, DECLARED_PLACES, ENDING_QUIT, HINT, MENU_BUTTONS, PLAY, QUIT,  # noqa: E402
                      SMALL_SCREEN_BUTTONS, SMALL_SCREENS, STORYLINE, Failure, add_mode, case_command_line,
                      case_registry, centre, centred, check, on_screen, open_display, programs, run_case, size_of,
                      switch_mode, wait_until)


# ------------------------------------------------------------------ cases

CASES, case = case_registry()


class Context:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.display = None

    def open_display(self, size="1024x768", depth=24, wm=True, heads=None, server_args=()):
        size = tuple(int(v) for v in size.split("x"))
        self.display = open_display(lambda: Display(self.work, size, depth=depth, wm=wm, heads=heads,
                                                    server_args=server_args))
        return self.display

    def bin(self, name):
        return getattr(self.args, name)

    def close(self):
        if self.display:
            self.display.close()

    def lobby(self, size="1024x768", depth=24):
        d = self.open_display(size, depth)
        p = Program(d, self.bin("lobby"))
        return d, p, p.screen("menu")


def des(display, menu):
    return display.shot().crop(*on_screen(menu, HINT))


def buttons(display, menu):
    shot = display.shot()
    return shot.crop(*on_screen(menu, MENU_BUTTONS)) + shot.crop(*on_screen(menu, QUIT))


def barrier(display, menu):
    """Events reach the program in order: once a later Tab has moved the focus
    on screen, everything sent before it has been handled and drawn."""
    before = buttons(display, menu)
    display.key("Tab")
    wait_until("the focus to move", lambda: buttons(display, menu) != before)
    time.sleep(0.1)


def hover_over(display, menu, rect):
    display.move(*centre(menu, rect))


def hint_after_hover(display, menu, rect, old):
    """Hovers a button and returns the hint line once it differs from old."""
    hover_over(display, menu, rect)

    def changed():
        now = des(display, menu)
        return now if now != old else None

    return wait_until("the hint to change", changed)


# ---------------------------------------------------------------- windows


def centred_menu(ctx, size):
    d, p, menu = ctx.lobby(size)
    width, height = d.size
    check((menu.x, menu.y) == centred("menu", d.size) and (menu.w, menu.h) == size_of("menu"),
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


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)


@case("window.class_and_icon_of_the_desktop_entry")
def _(ctx):
    """Docks and Alt+Tab find the game's entry and icon by the window's class."""
    entries = [n for n in os.listdir(os.path.join(SOURCE, "packaging")) if n.endswith(".desktop")]
    check(len(entries) == 1, f"packaging/ holds the desktop entries {entries}, expected one")
    with open(os.path.join(SOURCE, "packaging", entries[0])) as f:
        wm_class = re.search(r"^StartupWMClass=(.*)$", f.read(), re.M).group(1)
    with open(os.path.join(SOURCE, "assets", "icon", "window-icons.argb"), "rb") as f:
        data = f.read()
    icons = [int.from_bytes(data[i:i + 4], "little") for i in range(0, len(data), 4)]
    d, p, menu = ctx.lobby()
    got = d.x("xprop", "-id", str(menu.id), "WM_CLASS")
    check(got.strip() == f'WM_CLASS(STRING) = "lobby", "{wm_class}"', f"the menu's {got.strip()}, expected the"
          f" program's name and the StartupWMClass of {entries[0]}")
    # As plain numbers: xprop would draw the icons otherwise.
    text = d.x("xprop", "-id", str(menu.id), "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON")
    check(text.startswith("_NET_WM_ICON(CARDINAL)="), f"the menu has no icon: {text.strip()[:200]}")
    shown = [int(v) for v in text.split("=", 1)[1].split(",")]
    sizes, at = [], 0
    while at + 2 <= len(shown):
        sizes.append((shown[at], shown[at + 1]))
        at += 2 + shown[at] * shown[at + 1]
    check(sizes == [(16, 16), (32, 32), (48, 48), (64, 64)] and at == len(shown),
          f"the menu's icons are {sizes}, expected 16, 32, 48 and 64 pixels square")
    check(shown == icons, "the menu's icon pixels differ from assets/icon/window-icons.argb")
    d.click(centre(menu, QUIT))
    p.ends_with(0)


# ---------------------------------------------------------------- no window manager
# Nothing places, decorates or focuses the windows: the programs give
# themselves the keyboard, and a close request is Alt+F4 to the program.


@case("no_window_manager.keys_from_the_menu_through_the_stories_and_alt_f4")
def _(ctx):
    d = ctx.open_display(wm=False)
    p = Program(d, ctx.bin("lobby"))
    menu = p.screen("menu")
    check((menu.x, menu.y) == centred("menu", d.size), f"menu {menu} is not centred")
    d.key("Tab", "Tab", "Return")
    story = p.screen("story", not_id=menu.id)
    for _ in range(2):
        d.key("Return")
        story = p.screen("story", not_id=story.id)
    d.key("Return")
    back = p.screen("menu", not_id=story.id)
    check(back.id == menu.id, f"Back showed a new menu {back}, not {menu}")
    d.key("alt+F4")
    p.ends_with(0)


@case("no_window_manager.failure_box_over_the_briefing_keeps_the_keyboard")
def _(ctx):
    d = ctx.open_display(wm=False)
    _, copy = game_folder(ctx, ctx.bin("intro2"), hold=False)
    p = Program(d, copy)
    brief = p.screen("briefing")
    check((brief.x, brief.y) == DECLARED_PLACES["intro2"], f"the briefing {brief} is not at its place")
    d.key("Return")
    box = wait_until("the box", lambda: next((w for w in p.mapped() if w.id != brief.id and w.name == "intro2"), None))
    wait_until("the box to get the keyboard focus by itself", lambda: d.focus() == box.id, 5)
    p.drawn(box)
    want = (brief.x + (brief.w - box.w) // 2, brief.y + (brief.h - box.h) // 2)
    check((box.x, box.y) == want, f"the box {box} is not centred on the briefing {brief}: expected at {want}")
    before = d.shot()
    d.click(centre(brief, CONTINUE))
    time.sleep(0.5)
    check(p.proc.poll() is None, f"the click on Continue ended intro2 ({p.proc.returncode})")
    check(d.shot().rgb == before.rgb, "the click on Continue changed the screen")
    check(d.focus() == box.id, f"the click took the keyboard focus from the box to {d.focus():#x}")
    d.key("Return")
    p.ends_with(2)


# ---------------------------------------------------------------- hint line


@case("hint.kept_after_hovering_quit")
def _(ctx):
    d, p, menu = ctx.lobby()
    start = des(d, menu)
    hover_over(d, menu, QUIT)
    barrier(d, menu)
    check(des(d, menu) == start, "hovering Quit first changed the hint line")
    play = hint_after_hover(d, menu, PLAY, start)
    hover_over(d, menu, QUIT)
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


# ---------------------------------------------------------------- lobby trips


# The trips of the one table (driver.TRIPS) this host takes, a case each.
for name, row in trips_for(LINUX).items():
    case(name)(lambda ctx, row=row: Trip(LinuxHost(ctx), row.level).take(row.steps))


@case("quit.status_0_in_each_of_30_runs")
def _(ctx):
    # Ending has failed only now and then (status 1 after an X error), so a
    # single run would rarely show it.
    d = ctx.open_display()
    ways = ((("Return",), "briefing"), (("Tab", "Return"), "credits"), (("Tab", "Tab", "Return"), "story"), ((), "menu"))
    for round in range(30):
        names, kind = ways[round % len(ways)]
        p = Program(d, ctx.bin("lobby"))
        menu = p.screen("menu")
        if names:
            d.key(*names)
            p.screen(kind, not_id=menu.id)
        d.key("alt+F4")
        status = p.wait_exit()
        check(status == 0, f"round {round + 1} (closing the {kind}): exited with {status}: {p.log().strip()!r}")


# ---------------------------------------------------------------- briefings and launches


def launches(ctx, program, level, how):
    d = ctx.open_display()
    folder, copy = game_folder(ctx, ctx.bin(program), level)
    p = Program(d, copy)
    brief = p.screen("briefing", focused=how not in ("click", "double click"))
    want = DECLARED_PLACES[program]
    check((brief.x, brief.y) == want, f"{program}'s briefing {brief} is not at {want}")
    d.shot().save_png(os.path.join(ctx.work, "briefing.png"))
    press(d, brief, how, CONTINUE)
    p.ends_with(0)
    launched_once(folder, level)


for program, level, how in (("intro2", "Level2.exe", "Return"), ("intro3", "Level3.exe", "space"),
                            ("intro4", "Level4.exe", "click"), ("intro3", "Level3.exe", "Return twice"),
                            ("intro3", "Level3.exe", "double click"), ("intro2", "Level2.exe", "KP_Enter")):
    label = how.replace(" ", "_").lower()
    case(f"launch.{program}_continue_by_{label}")(
        lambda ctx, program=program, level=level, how=how: launches(ctx, program, level, how))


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
    want = DECLARED_PLACES["ending"] + size_of("ending")
    check((win.x, win.y, win.w, win.h) == want, f"ending {win} on {size}")
    press(d, win, how, ENDING_QUIT)
    p.ends_with(0)


for size, how in (("1024x768", "Return"), ("800x600", "space"), ("1280x1024", "click")):
    case(f"ending.{size}_quit_by_{how.lower()}")(lambda ctx, size=size, how=how: ending(ctx, size, how))


# ---------------------------------------------------------------- no display


@case("no_display.one_line_and_status_1")
def _(ctx):
    env = dict(os.environ)
    for var in ("DISPLAY", "WAYLAND_DISPLAY"):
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


# ---------------------------------------------------------------- small screens

# The rows (xsession.SMALL_SCREENS) are shared with the Windows runner: both
# hosts place windows by the same rule.
def placed(ctx, program, kind, size, place, how):
    d = ctx.open_display(size)
    level = "Level2.exe" if program == "intro2" else None
    folder, copy = game_folder(ctx, ctx.bin(program), level) if level else (None, ctx.bin(program))
    p = Program(d, copy)
    win = p.screen(kind)
    d.shot().save_png(os.path.join(ctx.work, "placed.png"))
    check((win.x, win.y, win.w, win.h) == place + size_of(kind),
          f"{program}'s {kind} {win} on {size}, expected at {place}")
    button, names = SMALL_SCREEN_BUTTONS[program]
    if how == "click":
        x, y, w, h = on_screen(win, button)
        check(x >= 0 and y >= 0 and x + w <= d.size[0] and y + h <= d.size[1],
              f"the button {x},{y} {w}x{h} is off {size}")
        d.click(centre(win, button))
    else:
        d.key(*names)
    p.ends_with(0)
    if level:
        launched_once(folder, level)


for program, kind, size, place, how in SMALL_SCREENS:
    case(f"small_screen.{program}_{size}_by_{how}")(
        lambda ctx, row=(program, kind, size, place, how): placed(ctx, *row))


# ---------------------------------------------------------------- monitors and mode changes

def set_monitors(d, *monitors):
    """Each (name, w, h, x, y): a monitor of the one output's screen, set as
    xrandr --setmonitor sets it; a name starting with * marks it primary.
    The first takes the output, so its own monitor goes."""
    for number, (name, w, h, x, y) in enumerate(monitors):
        d.x("xrandr", "--setmonitor", name, f"{w}/{w // 4}x{h}/{h // 4}+{x}+{y}", "none" if number else "screen")
    listed = d.x("xrandr", "--listmonitors")
    check(listed.startswith(f"Monitors: {len(monitors)}\n"), f"xrandr lists {listed!r}")


def mode_change_while_the_menu_shows(ctx, wm):
    """The screen goes from 1280x1024 to 800x600 under the menu: the menu
    moves inside the new screen, and the briefing Play game opens lies
    inside it too, where Continue can be clicked."""
    d = ctx.open_display("1280x1024", wm=wm)
    folder, copy = game_folder(ctx, ctx.bin("lobby"), "Level1.exe")
    p = Program(d, copy)
    menu = p.screen("menu")
    check((menu.x, menu.y) == centred("menu", (1280, 1024)), f"the menu {menu} is not centred on 1280x1024")
    add_mode(d, "800x600")
    switch_mode(d, "800x600")
    # Moved the least: its right and bottom edges at the screen's.
    want = (800 - menu.w, 600 - menu.h)
    menu = wait_until(lambda: f"the menu to move to {want} (windows: {p.windows()})",
                      lambda: next((w for w in p.mapped() if (w.x, w.y) == want), None), 10)
    p.drawn(menu)
    d.shot().save_png(os.path.join(ctx.work, "menu-after-the-change.png"))
    d.click(centre(menu, PLAY))
    brief = p.screen("briefing", not_id=menu.id, focused=False)
    d.shot().save_png(os.path.join(ctx.work, "briefing.png"))
    check((brief.x, brief.y) == centred("briefing", (800, 600)), f"the briefing {brief} is not centred on 800x600")
    d.click(centre(brief, CONTINUE))
    p.ends_with(0)
    launched_once(folder, "Level1.exe")


@case("monitors.mode_change_while_the_menu_shows")
def _(ctx):
    mode_change_while_the_menu_shows(ctx, wm=True)


@case("no_window_manager.mode_change_while_the_menu_shows")
def _(ctx):
    mode_change_while_the_menu_shows(ctx, wm=False)


@case("monitors.two_set_on_one_output_nothing_across_the_seam")
def _(ctx):
    """A 2048x768 screen split into two 1024x768 monitors, neither marked
    primary: the menu and its briefing open on the first, not across x=1024."""
    d = ctx.open_display("2048x768")
    set_monitors(d, ("left", 1024, 768, 0, 0), ("right", 1024, 768, 1024, 0))
    p = Program(d, ctx.bin("lobby"))
    menu = p.screen("menu")
    check((menu.x, menu.y) == centred("menu"), f"the menu {menu} is not centred on the left monitor")
    d.click(centre(menu, PLAY))
    brief = p.screen("briefing", not_id=menu.id, focused=False)
    d.shot().save_png(os.path.join(ctx.work, "briefing.png"))
    check((brief.x, brief.y) == centred("briefing"), f"the briefing {brief} is not centred on the left monitor")
    d.key("alt+F4")
    p.ends_with(0)


@case("monitors.xinerama_heads_where_there_is_no_randr")
def _(ctx):
    """Without RandR the monitors are Xinerama's heads, the first the
    primary: here an 800x600 one inside the 1024x768 screen of both. The
    menu and its briefing are centred on it, not on the whole screen."""
    d = ctx.open_display(heads=[(800, 600), (1024, 768)], server_args=["+xinerama", "-extension", "RANDR"])
    extensions = d.x("xdpyinfo", "-queryExtensions")
    check("XINERAMA" in extensions and "RANDR" not in extensions, f"the server's extensions: {extensions}")
    p = Program(d, ctx.bin("lobby"))
    menu = p.screen("menu")
    d.shot().save_png(os.path.join(ctx.work, "menu.png"))
    check((menu.x, menu.y) == centred("menu", (800, 600)), f"the menu {menu} is not centred on the first head")
    d.click(centre(menu, PLAY))
    brief = p.screen("briefing", not_id=menu.id, focused=False)
    check((brief.x, brief.y) == centred("briefing", (800, 600)), f"the briefing {brief} is not centred on it")
    d.key("alt+F4")
    p.ends_with(0)


# The primary monitor right of the other, or below it: the fixed places
# count from its corner, and the menu is centred on it.
PRIMARY_ELSEWHERE = {
    "right_of": ("2048x768", (("left", 1024, 768, 0, 0), ("*right", 1024, 768, 1024, 0)), (1024, 0)),
    "below": ("1024x1536", (("top", 1024, 768, 0, 0), ("*bottom", 1024, 768, 0, 768)), (0, 768)),
}


def on_a_primary_elsewhere(ctx, where):
    size, monitors, (left, top) = PRIMARY_ELSEWHERE[where]
    d = ctx.open_display(size)
    set_monitors(d, *monitors)
    places = [("lobby", "menu", centred("menu"))] + [
        (program, "ending" if program == "ending" else "briefing", DECLARED_PLACES[program])
        for program in ("intro2", "intro3", "ending")]
    for program, kind, (x, y) in places:
        p = Program(d, ctx.bin(program))
        win = p.screen(kind)
        d.shot().save_png(os.path.join(ctx.work, f"{program}.png"))
        check((win.x, win.y) == (left + x, top + y),
              f"{program}'s {kind} {win} is not at {(left + x, top + y)}, its place on the primary monitor")
        d.key("alt+F4")
        p.ends_with(0)


for where in PRIMARY_ELSEWHERE:
    case(f"monitors.primary_{where}_the_other")(lambda ctx, where=where: on_a_primary_elsewhere(ctx, where))


# ---------------------------------------------------------------- display depth

LIGHT_BLUE = (0xB5, 0xED, 0xFF)
YELLOW = (0xFF, 0xFF, 0x00)


@case("depth.8_bits_one_line_and_status_1")
def _(ctx):
    d = ctx.open_display(depth=8)
    p = Program(d, ctx.bin("lobby"))
    p.ends_with(1)  # and no window left
    err = p.errors()
    check(err.startswith("lobby: ") and err.count("\n") == 1 and err.endswith("\n") and "colour" in err,
          f"lobby wrote {err!r} to stderr, not one line saying the display has too few colours")


def depth_drawn(ctx, depth, tolerance):
    d, p, menu = ctx.lobby(depth=depth)
    shot = d.shot()
    shot.save_png(os.path.join(ctx.work, "menu.png"))
    for (x, y), colour, what in (((432, 328), LIGHT_BLUE, "the background"), ((20, 200), YELLOW, "the menu panel"),
                                 ((8, 48), YELLOW, "the title panel")):
        got = shot.pixel(menu.x + x, menu.y + y)
        check(all(abs(g - c) <= t for g, c, t in zip(got, colour, tolerance)),
              f"{what} at {x},{y} is {got}, not {colour} within {tolerance}")
    d.click(centre(menu, QUIT))
    p.ends_with(0)


# A channel cut to 5 bits may come back up to 8 off the colour drawn, one cut
# to 6 bits up to 4: 16 bits keep 5, 6 and 5 bits of red, green and blue, 15
# bits 5 of each.
for depth, tolerance in ((16, (8, 4, 8)), (15, (8, 8, 8))):
    case(f"depth.{depth}_bits_draws_the_menu")(
        lambda ctx, depth=depth, tolerance=tolerance: depth_drawn(ctx, depth, tolerance))


# ---------------------------------------------------------------- the failure box

FRAME = (0x40, 0x40, 0x40)
BUTTON_FACE = (240, 240, 240)


def box_ok(box):
    """The OK button inside the box: centred, its bottom 12 pixels above the box's."""
    return ((box.w - 90) // 2, box.h - 12 - 27, 90, 27)


def box_panel(box):
    """The yellow panel behind the message: 6 pixels in, down to 6 above OK."""
    return (6, 6, box.w - 12, box.h - 6 - 6 - 27 - 12 - 6)


def failure_box_up(ctx, d, hold=False):
    """intro2 without its level program, Continue pressed with Enter (or held
    down): its box, up and with the keyboard focus. Returns the program, the
    briefing and the box."""
    _, copy = game_folder(ctx, ctx.bin("intro2"), hold=False)
    p = Program(d, copy)
    brief = p.screen("briefing")
    if hold:
        d.hold("Return")
        check(p.proc.poll() is None, f"the held Enter dismissed the box: intro2 ended with {p.proc.returncode}")
    else:
        d.key("Return")
    box = message_box(d, "intro2")
    check(box.id != brief.id, "the box came in the briefing's window")
    wait_until("the box to get the keyboard focus", lambda: d.focus() == box.id, 5)
    p.drawn(box)
    d.shot().save_png(os.path.join(ctx.work, "failure-box.png"))
    check(p.proc.poll() is None, "the program ended before the box was dismissed")
    return p, brief, box


def dark(pixels):
    return [q for q in pixels if max(q) < 96]


@case("failure_box.over_the_briefing_in_the_game_colours")
def _(ctx):
    d = ctx.open_display()
    p, brief, box = failure_box_up(ctx, d)
    want = (brief.x + (brief.w - box.w) // 2, brief.y + (brief.h - box.h) // 2)
    check((box.x, box.y) == want, f"the box {box} is not centred on the briefing {brief}: expected at {want}")
    check(box.x >= 0 and box.y >= 0 and box.x + box.w <= d.size[0] and box.y + box.h <= d.size[1],
          f"the box {box} is not inside the screen")
    shot = d.shot()
    ring = ([(box.x + i, box.y) for i in range(box.w)] + [(box.x + i, box.y + box.h - 1) for i in range(box.w)]
            + [(box.x, box.y + j) for j in range(box.h)] + [(box.x + box.w - 1, box.y + j) for j in range(box.h)])
    frame = {shot.pixel(x, y) for x, y in ring}
    check(frame == {FRAME}, f"the box's edge is {frame}, not the dark frame {FRAME}")
    ok = box_ok(box)
    # The least dark pixels of text: the message (two lines and a path) draws
    # about 3300, the caption OK inside the button's edges about 180.
    for rect, colour, least, what in ((box_panel(box), YELLOW, 1000, "the message's panel"),
                                      ((ok[0] + 5, ok[1] + 5, ok[2] - 10, ok[3] - 10), BUTTON_FACE, 50, "OK")):
        data = shot.crop(*on_screen(box, rect))
        pixels = [tuple(data[i : i + 3]) for i in range(0, len(data), 3)]
        most = max(set(pixels), key=pixels.count)
        check(most == colour, f"{what} is mostly {most}, not {colour}")
        check(len(dark(pixels)) >= least, f"{what} shows {len(dark(pixels))} dark pixels of text, fewer than {least}")
    d.click(centre(box, box_ok(box)))
    p.ends_with(2)


@case("failure_box.modal_a_click_on_continue_beneath_does_nothing")
def _(ctx):
    d = ctx.open_display()
    p, brief, box = failure_box_up(ctx, d)
    before = d.shot()
    d.click(centre(brief, CONTINUE))
    time.sleep(0.5)
    check(p.proc.poll() is None, f"the click on Continue ended intro2 ({p.proc.returncode})")
    check(d.shot().rgb == before.rgb, "the click on Continue changed the screen")
    check([w.id for w in d.clients() if w.name == "intro2"] == [box.id], f"the box is not alone: {d.clients()}")
    # The keyboard stays with the box: Enter still dismisses it.
    check(d.focus() == box.id, f"the click took the keyboard focus from the box to {d.focus():#x}")
    d.key("Return")
    p.ends_with(2)


# Each way of dismissing the box ends intro2 with status 2 and leaves no window.
for how in ("Return", "space", "Escape", "click on OK", "alt+F4"):
    label = {"alt+F4": "close_request", "click on OK": "click_on_ok"}.get(how, how.lower())

    def dismissed(ctx, how=how):
        d = ctx.open_display()
        p, brief, box = failure_box_up(ctx, d)
        if how == "click on OK":
            d.click(centre(box, box_ok(box)))
        else:
            d.key(how)
        p.ends_with(2)

    case(f"failure_box.dismissed_by_{label}")(dismissed)


@case("failure_box.held_enter_does_not_dismiss_it")
def _(ctx):
    d = ctx.open_display()
    p, brief, box = failure_box_up(ctx, d, hold=True)
    d.key("Return")
    p.ends_with(2)


# ---------------------------------------------------------------- signals


def session_members(sid):
    """Processes in the session or process group sid."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if sid in (int(fields[2]), int(fields[3])):  # process group, session
            found.append(int(entry))
    return found


def signalled(ctx, signum, moment):
    d = ctx.open_display()
    if moment == "on_the_menu":
        p = Program(d, ctx.bin("lobby"))
        p.screen("menu")
    else:
        p, _, _ = failure_box_up(ctx, d)
    os.kill(p.pid, signum)
    try:
        p.ends_with(128 + signum, timeout=5)
    finally:
        if p.proc.poll() is None:
            p.proc.kill()
            p.proc.wait(5)
        # The program started a session of its own: whatever is left in it is ours.
        left = session_members(p.pid)
        for pid in left:
            os.kill(pid, signal.SIGKILL)
    check(not left, f"left behind in {p.name}'s session: {left}")


for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    for moment in ("on_the_menu", "with_the_failure_box_up"):
        case(f"signal.{signum.name}_{moment}_status_{128 + signum}")(
            lambda ctx, signum=signum, moment=moment: signalled(ctx, signum, moment))


# ---------------------------------------------------------------- display lost


@case("display_lost.one_line_naming_the_program_and_status_1")
def _(ctx):
    d, p, menu = ctx.lobby()
    d.xvfb.kill()
    d.xvfb.wait(5)
    status = p.wait_exit(5)
    err = p.errors()
    check(status == 1, f"lobby exited with {status} when the display went: {err!r}")
    check(err.startswith("lobby: ") and err.count("\n") == 1 and err.endswith("\n"),
          f"lobby wrote {err!r} to stderr, not one line of its own")
    # The killed server's socket and lock file go with the display.
    d.close()
    left = [f for f in (f"/tmp/.X11-unix/X{d.name[1:]}", f"/tmp/.X{d.name[1:]}-lock") if os.path.exists(f)]
    check(not left, f"closing the lost display left {left}")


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
    hover_over(d, menu, PLAY)
    barrier(d, menu)
    time.sleep(0.3)
    early = rss_kb(p.pid)
    send(moves[100:])
    d.key(*["Tab"] * 500, delay=2)
    wait_until("the flood to be handled (the hint of the last hover, Play game)", lambda: des(d, menu) == play, 30)
    hover_over(d, menu, STORYLINE)
    wait_until("the Storyline hint after the flood", lambda: des(d, menu) == story, 10)
    barrier(d, menu)
    time.sleep(0.3)
    late = rss_kb(p.pid)
    print(f"RSS after 100 moves: {early} kB, after 3000 moves and 500 Tabs: {late} kB")
    check(late - early <= int(os.environ.get("E2E_RSS_GROWTH_KB", 2048)), f"RSS grew from {early} kB to {late} kB")
    d.click(centre(menu, QUIT))
    p.ends_with(0)


# ------------------------------------------------------------------ the host's face


def impact_elsewhere(work):
    """A font configuration of the case's own, in which a copy of one of the
    system's outline faces is the only face and is named Impact."""
    listed = subprocess.run(["fc-list", "--format", "%{file}\n", ":outline=True:fontformat=TrueType"],
                            capture_output=True, text=True, timeout=30).stdout.split()
    check(listed, "the system has no TrueType face to name Impact")
    fonts, cache = os.path.join(work, "impact"), os.path.join(work, "impact-cache")
    os.makedirs(fonts, exist_ok=True)
    shutil.copy(sorted(listed)[0], fonts)
    config = os.path.join(work, "impact.conf")
    with open(config, "w") as f:
        f.write(f"""<?xml version="1.0"?>
<fontconfig>
  <dir>{fonts}</dir>
  <cachedir>{cache}</cachedir>
  <match target="scan"><edit name="family" mode="assign"><string>Impact</string></edit></match>
</fontconfig>
""")
    return config


@case("font.the_menu_takes_the_hosts_impact_once_found")
def _(ctx):
    """The first frame does not wait for the font look-up: the menu may show in
    the bundled face first, and is drawn again in the host's Impact when the
    look-up finds it."""
    d, p, menu = ctx.lobby()
    bundled = d.shot().crop(*menu.rect())
    d.click(centre(menu, QUIT))
    p.ends_with(0)
    p = Program(d, ctx.bin("lobby"), env=dict(d.env, FONTCONFIG_FILE=impact_elsewhere(ctx.work)))
    menu = p.screen("menu")
    wait_until("the menu drawn in the host's Impact", lambda: d.shot().crop(*menu.rect()) != bundled, 10)
    p.drawn(menu)
    d.click(centre(menu, QUIT))
    p.ends_with(0)
    check(not p.errors(), f"lobby wrote {p.errors()!r} to stderr")


# ------------------------------------------------------------------ main


def main(listed=None):
    """Also the main of the runners that add cases here: --list gives only
    theirs (listed)."""
    args, status = case_command_line(CASES, programs("lobby", "intro2", "intro3", "intro4", "ending", "standin"),
                                     listed=listed)
    if args is None:
        return status
    return run_case(args, CASES, lambda work: Context(args, work), "screens-e2e-", keep_out=("game", "elsewhere", "xdg"))


if __name__ == "__main__":
    sys.exit(main())

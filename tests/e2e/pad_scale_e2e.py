#!/usr/bin/env python3
"""End-to-end cases of display scaling and game controllers on Linux, run
by the same machinery as screens_e2e.py (its displays, programs and checks).

  pad_scale_e2e.py --list
  pad_scale_e2e.py --pad-lobby PATH [screens_e2e.py's options] CASE
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screens_e2e as base  # noqa: E402
from screens_e2e import case  # noqa: E402
from driver import records  # noqa: E402
from linux_host import Program, game_folder  # noqa: E402
from xsession import ELEMENTS, PLAY, QUIT, centre, check, scaled, wait_until  # noqa: E402

BASE_CASES = set(base.CASES)
PAD_LOBBY = None


def scaled_lobby(ctx, dpi, env=None, xrdb=None):
    d = ctx.open_display()
    if xrdb:
        subprocess.run(["xrdb", "-merge"], input=xrdb.encode(), env=d.env, check=True, timeout=10)
    p = Program(d, ctx.bin("lobby"), env=dict(d.env, **(env or {})))
    size = scaled((0, 0, 433, 329), dpi)[2:]
    win = wait_until(lambda: f"a {size[0]}x{size[1]} menu (windows: {p.windows()})",
                     lambda: next((w for w in p.mapped() if w.name == "Form1" and (w.w, w.h) == size), None))
    p.drawn(win)
    # Clicked through to the briefing, also scaled.
    x, y, w, h = scaled(ELEMENTS["play"], dpi)
    d.click((win.x + x + w // 2, win.y + y + h // 2))
    briefing = scaled((0, 0, 529, 361), dpi)[2:]
    wait_until(lambda: f"a {briefing[0]}x{briefing[1]} briefing (windows: {p.windows()})",
               lambda: [w for w in p.mapped()] and all((w.w, w.h) == briefing for w in p.mapped()))
    p.proc.terminate()
    p.wait_exit()


@case("scale.xft_dpi_144_opens_the_menu_at_650x494")
def _(ctx):
    scaled_lobby(ctx, 144, xrdb="Xft.dpi: 144\n")


@case("scale.tovik_scale_2_over_xft_dpi")
def _(ctx):
    scaled_lobby(ctx, 192, env={"TOVIK_SCALE": "2"}, xrdb="Xft.dpi: 144\n")


class PadProgram(Program):
    """pad_lobby, its standard input a fifo the test writes commands into."""

    def __init__(self, display, path, fifo, answers):
        self.display, self.path, self.name = display, path, os.path.basename(path)
        # The shell execs the program with its input and output in place: the pid stays.
        self.proc = display.spawn(["/bin/sh", "-c", 'exec "$0" < "$1" > "$2"', path, fifo, answers],
                                  log=f"{self.name}.log", err_log=f"{self.name}.err")
        self.pid = self.proc.pid
        self.status = None


class Pad:
    """The virtual controller of tests/pad/pad_lobby, fed a command a line."""

    def __init__(self, display, path, work):
        fifo = os.path.join(work, "game", "pad-commands")  # not kept with the evidence
        os.mkfifo(fifo)
        self.answers = os.path.join(work, "pad-answers")
        open(self.answers, "w").close()
        self.program = PadProgram(display, path, fifo, self.answers)
        self.pipe = open(fifo, "w")
        self.sent = 0

    def send(self, *commands):
        for c in commands:
            self.pipe.write(c + "\n")
            self.pipe.flush()
            self.sent += 1
            wait_until(f"the pad to take {c!r}", lambda: self.answered() >= self.sent, 10)
            time.sleep(0.08)

    def answered(self):
        with open(self.answers) as f:
            lines = f.read().split()
        check("error" not in lines, f"the pad refused a command: {lines}")
        return len(lines)

    def tap(self, button):
        self.send(f"press {button}", f"release {button}")


def focus_frame_on(display, win, rect):
    """The focused button wears a black frame on its outer edge."""
    x, y, w, h = rect
    shot = display.shot()
    corner = shot.pixel(win.x + x, win.y + y)
    return corner == (0, 0, 0)


def pad_on_the_menu(ctx):
    """pad_lobby in a game folder with Level1.exe, its menu up and the pad
    attached: the display, the folder, the pad and the menu."""
    d = ctx.open_display()
    folder, copy = game_folder(ctx, PAD_LOBBY, "Level1.exe")
    pad = Pad(d, copy, ctx.work)
    menu = pad.program.screen("menu")
    pad.send("attach")
    return d, folder, pad, menu


@case("pad.the_lobby_from_the_menu_to_level1_with_a_pad_alone")
def _(ctx):
    d, folder, pad, menu = pad_on_the_menu(ctx)
    p = pad.program
    pad.tap("down")  # Play game -> Storyline
    wait_until("the focus frame on Storyline", lambda: focus_frame_on(d, menu, ELEMENTS["storyline"]), 5)
    check(not focus_frame_on(d, menu, ELEMENTS["play"]), "Play game still wears the focus frame")
    pad.tap("a")
    story = p.screen("story", not_id=menu.id)
    pad.tap("a")
    story = p.screen("story", not_id=story.id)
    pad.tap("start")
    story = p.screen("story", not_id=story.id)
    pad.tap("a")  # Back
    back = p.screen("menu", not_id=story.id)
    check(back.id == menu.id, "Back showed a new menu")
    pad.tap("lb")  # Storyline -> Credits, back in tab order
    wait_until("the focus frame on Credits", lambda: focus_frame_on(d, menu, ELEMENTS["credits"]), 5)
    pad.tap("a")
    credits = p.screen("credits", not_id=menu.id)
    pad.tap("a")
    p.screen("menu", not_id=credits.id)
    pad.send("stick 0 -30000")  # the stick, held up: at once, then repeats
    wait_until("the focus frame on Play game", lambda: focus_frame_on(d, menu, ELEMENTS["play"]), 5)
    pad.send("stick 0 0")
    pad.tap("a")
    p.screen("briefing", not_id=menu.id)
    check(not records(os.path.join(folder, "Level1.exe.record")), "Level1.exe started before Continue")
    pad.tap("a")
    p.ends_with(0)
    runs = records(os.path.join(folder, "Level1.exe.record"))
    check(len(runs) == 1, f"Level1.exe started {len(runs)} times, not once")


def another_client_window(d):
    """A small window of another X client, given the keyboard."""
    other = d.spawn(["xmessage", "-geometry", "+700+600", "another program"], log="xmessage.log")
    # xmessage sets no _NET_WM_PID: found by its class.
    found = wait_until("the other client's window", lambda: d.x("xdotool", "search", "--onlyvisible", "--class",
                                                                  "Xmessage", check=False).split(), 10)
    win = int(found[0])
    d.x("xdotool", "windowactivate", "--sync", str(win))
    wait_until("the other window to get the keyboard", lambda: d.focus() == win, 5)
    return other


def no_new_screen_for(p, menu, seconds):
    time.sleep(seconds)
    shown = [w for w in p.mapped() if w.id != menu.id]
    check(not shown, f"a screen opened: {shown}")


@case("pad.does_nothing_while_another_program_has_the_keyboard")
def _(ctx):
    d, _, pad, menu = pad_on_the_menu(ctx)
    p = pad.program
    other = another_client_window(d)
    pad.tap("down")
    pad.tap("a")
    no_new_screen_for(p, menu, 1)
    check(focus_frame_on(d, menu, ELEMENTS["play"]), "the pad moved the focus while another window had the keyboard")
    other.terminate()
    d.x("xdotool", "windowactivate", "--sync", str(menu.id))
    wait_until("the menu to get the keyboard back", lambda: d.focus() == menu.id, 5)
    pad.tap("down")  # Play game -> Storyline
    pad.tap("a")
    p.screen("story", not_id=menu.id)
    d.key("alt+F4")
    p.ends_with(0)


@case("pad.unplugged_mid_press_clicks_nothing")
def _(ctx):
    d, _, pad, menu = pad_on_the_menu(ctx)
    p = pad.program
    pad.tap("down")
    wait_until("the focus frame on Storyline", lambda: focus_frame_on(d, menu, ELEMENTS["storyline"]), 5)
    pad.send("press a", "detach")
    no_new_screen_for(p, menu, 1)
    pad.send("attach")  # back, and counting
    pad.tap("a")
    p.screen("story", not_id=menu.id)
    d.key("alt+F4")
    p.ends_with(0)


# ---------------------------------------------------------------- SDL, late or never

PROGRAMS = ("lobby", "intro2", "intro3", "intro4", "ending")


def needed(path):
    """The libraries a program lists as needed (readelf -d)."""
    text = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, timeout=30, check=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in text.splitlines() if "(NEEDED)" in line]


def mapped_libraries(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {os.path.basename(line.split()[-1]) for line in f if "/" in line}


def joystick_devices():
    """Input devices the kernel gives a joystick handler (jsN): a pad."""
    try:
        with open("/proc/bus/input/devices") as f:
            return [line.strip() for line in f if line.startswith("H:") and " js" in line]
    except OSError:
        return []


@case("pad.no_program_needs_sdl")
def _(ctx):
    for name in PROGRAMS:
        libraries = needed(ctx.bin(name))
        check(any(n.startswith("libX11.so") for n in libraries), f"{name} needs {libraries}: no libX11, so no list")
        check(not [n for n in libraries if "SDL" in n], f"{name} needs {libraries}: SDL among them")


@case("pad.sdl_not_loaded_without_a_pad")
def _(ctx):
    """No pad device: SDL is not loaded by the first frame, nor while the
    menu is used and left alone for longer than SDL would wait to look."""
    pads = joystick_devices()
    if pads:
        print(f"skipped: this machine has pads ({pads})")
        return
    d, p, menu = ctx.lobby()
    loaded = mapped_libraries(p.pid)
    check(any(n.startswith("libX11.so") for n in loaded), f"lobby maps {sorted(loaded)}: no libX11, so no list")
    check(not [n for n in loaded if "SDL" in n], "SDL was loaded by the first frame")
    d.key("Tab", "Tab")
    d.move(*centre(menu, PLAY))
    time.sleep(4)
    check(not [n for n in mapped_libraries(p.pid) if "SDL" in n], "SDL was loaded while the menu was used")
    d.click(centre(menu, QUIT))
    p.ends_with(0)


@case("environment.the_level_gets_the_players_environment_unchanged")
def _(ctx):
    """What lobby sets for itself (the compose table, the session bus, udev)
    never reaches the level."""
    d = ctx.open_display()
    folder, copy = game_folder(ctx, ctx.bin("lobby"), "Level1.exe", hold=False)
    env = {k: v for k, v in d.env.items() if k not in ("XCOMPOSEFILE", "DBUS_SESSION_BUS_ADDRESS",
                                                       "SDL_JOYSTICK_DISABLE_UDEV")}
    env["TOVIK_PLAYERS_OWN"] = "kept"
    p = Program(d, copy, env=env)
    menu = p.screen("menu")
    d.key("Return")
    p.screen("briefing", not_id=menu.id)
    d.key("Return")
    p.ends_with(0)
    runs = records(os.path.join(folder, "Level1.exe.record"))
    check(len(runs) == 1, f"Level1.exe started {len(runs)} times")
    got = {k[4:]: v for k, v in runs[0].items() if k.startswith("env.")}
    check(got == env, f"the level's environment differs from the player's: added {sorted(set(got) - set(env))},"
          f" lost {sorted(set(env) - set(got))}, changed {sorted(k for k in env if k in got and got[k] != env[k])}")


if __name__ == "__main__":
    if "--pad-lobby" in sys.argv:
        at = sys.argv.index("--pad-lobby")
        PAD_LOBBY = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    sys.exit(base.main(listed=[name for name in base.CASES if name not in BASE_CASES]))

"""The end-to-end driver both hosts share: lobby trips written once, carried
out by one runner on either host, the stand-in level program's records read
by one parser, and actions sent to the X display by one function.

A host is a small adapter (linux_host.LinuxHost: the program on Xvfb;
wine_host.WineHost: the Windows program under Wine) that starts lobby and
says what is on the screen; everything a trip does and checks is here.
Standard library only."""

import collections
import glob
import os
import time

from xsession import ELEMENTS, HINT, Failure, centre, centred, check, on_screen, wait_until

# ------------------------------------------------------------------ the words trips are written in
#
# A trip is a list of steps; each step is what the player does and then what
# must be seen, checked in the order given.

Do = collections.namedtuple("Do", "how what delay", defaults=(None,))
See = collections.namedtuple("See", "what args")


def click(element):
    """A click on the middle of element: a name in ELEMENTS or a box (x, y, w, h)."""
    return Do("click", element)


def double_click(element):
    return Do("double click", element)


def hover(element):
    return Do("hover", element)


def keys(*names, delay=None):
    """Keys pressed one after another; delay in ms between them, for a
    press quicker than the host's usual pace."""
    return Do("keys", names, delay)


def hold(key):
    """Held down long enough for the X server to repeat it."""
    return Do("hold", key)


def nothing():
    return Do("nothing", None)


def shows(kind, window=None, focused=None):
    """kind alone, in a window other than the one shown before; window "new"
    also wants one not seen before on this trip, and a name wants the window
    remembered under it (the first menu is "menu"). focused=None asks for the
    keyboard focus after keys and not after the pointer. The kind "box" is
    lobby's message box, with the keyboard."""
    return See("shows", (kind, window, focused))


def exits(status, within=10):
    return See("exits", (status, within))


def hint_changes(name):
    """The hint line becomes something else; remembered as name."""
    return See("hint changes", name)


def hint_now(name):
    """The hint line as it is now, remembered as name."""
    return See("hint now", name)


def hint_is(name):
    return See("hint is", name)


def no_level_started():
    """Nothing started the level program beside lobby: its record stays
    absent or empty."""
    return See("no level started", None)


def level_started():
    """The level program beside lobby was started once, as it should be."""
    return See("level started", None)


def window_count(n):
    return See("window count", n)


def screenshot(file):
    return See("screenshot", file)


def trip(*steps):
    """Each step: (Do, See...)."""
    for step in steps:
        check(isinstance(step[0], Do) and all(isinstance(s, See) for s in step[1:]), f"a malformed trip step {step}")
    return steps


def take_trip(steps, do, see):
    """Carries the steps out with do(action) and see(expected); a failure
    says at which step it came."""
    for number, (action, *expected) in enumerate(steps, 1):
        names = action.what if isinstance(action.what, tuple) else (action.what,) if action.what else ()
        what = " ".join((action.how,) + tuple(str(n) for n in names))
        try:
            do(action)
            for e in expected:
                see(e)
        except Failure as error:
            raise Failure(f"step {number} ({what}): {error}") from None


# ------------------------------------------------------------------ actions on the X display


def send(display, window, action, key_pause=0.0, settle=0.05):
    """Carries action out with the X display's pointer and keyboard, on
    window (anything with x and y). With key_pause, keys go one at a time,
    that long apart: Wine takes them at its own pace."""
    how, what = action.how, action.what
    if how in ("click", "double click", "hover"):
        point = centre(window, ELEMENTS[what] if isinstance(what, str) else what)
        if how == "hover":
            display.move(*point)
        else:
            display.click(point, repeat=2 if how == "double click" else 1, settle=settle)
    elif how == "keys":
        if action.delay is not None:
            display.key(*what, delay=action.delay)
        elif key_pause:
            for name in what:
                display.key(name)
                time.sleep(key_pause)
        else:
            display.key(*what)
    elif how == "hold":
        display.hold(what)
        time.sleep(key_pause)
    else:
        check(how == "nothing", f"no such action {how}")


# How a button is pressed, by name: a click or a double click on it, Enter
# twice in quick succession, or keys (a name, or several in turn).
PRESSES = {"click": click, "double click": double_click, "Return twice": lambda rect: keys("Return", "Return", delay=5)}


def press(display, window, how, rect, key_pause=0.0, settle=0.05):
    """Presses the button at rect inside window as how says (PRESSES)."""
    action = PRESSES[how](rect) if how in PRESSES else keys(*how) if isinstance(how, tuple) else keys(how)
    send(display, window, action, key_pause, settle)


# ------------------------------------------------------------------ the stand-in's records


def records(path):
    """The stand-in's runs recorded in path (level_stand_in.cpp): a dict for
    each start, of its key=value lines up to "end"; a start still being
    written is left out."""
    runs, block = [], {}
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if line == "end":
                    runs.append(block)
                    block = {}
                elif "=" in line:
                    k, v = line.split("=", 1)
                    block[k] = v
    return runs


def records_in(folder):
    """The runs of every stand-in in folder, file by file in name order."""
    return [run for path in sorted(glob.glob(os.path.join(folder, "*.record"))) for run in records(path)]


def anything_recorded(folder):
    """What the stand-ins in folder recorded, complete or not: a start that
    has only begun to write counts too."""
    text = ""
    for path in sorted(glob.glob(os.path.join(folder, "*.record"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            text += f.read()
    return text


# ------------------------------------------------------------------ the trip runner


class Trip:
    """Carries a trip's steps out on lobby, which host starts where it was
    built or, with level, from a folder with the stand-in as that level
    program beside it. Windows and hint lines are remembered by name; the
    first menu is "menu".

    The host gives: display (an XDisplay), size, key_pause and settle (for
    send), start_lobby(level) -> (folder, first menu), screen(kind, not_id,
    focused), box(), ends_with(status, within), level_started_once(folder,
    level), windows() (shown and hidden), done() (after a trip) and
    evidence (a folder for screenshots). Each window it gives has id, x, y,
    w and h."""

    def __init__(self, host, level=None):
        self.host, self.level = host, level
        self.folder, self.now = host.start_lobby(level)
        self.windows, self.seen, self.hints = {"menu": self.now}, {self.now.id}, {}
        self.how = self.hint_before = None

    def take(self, steps):
        take_trip(steps, self.do, self.see)

    def hint(self):
        """The menu's hint line, as pixels."""
        return self.host.display.shot(on_screen(self.windows["menu"], HINT)).rgb

    def do(self, action):
        if action.how == "hover":
            self.hint_before = self.hint()
        send(self.host.display, self.now, action, self.host.key_pause, self.host.settle)
        self.how = action.how

    def see(self, expected):
        getattr(self, "see_" + expected.what.replace(" ", "_"))(expected.args)

    def see_shows(self, args):
        kind, window, focused = args
        if focused is None:
            focused = self.how in ("keys", "hold")
        if kind == "box":
            self.now = self.host.box()
            return
        win = self.host.screen(kind, not_id=self.now.id, focused=focused)
        check((win.x, win.y) == centred(kind, self.host.size), f"the {kind} screen {win} is not centred")
        if window == "new":
            check(win.id not in self.seen, f"the {kind} screen came in a window seen before on this trip: {win}")
        elif window:
            before = self.windows[window]
            check((win.id, win.x, win.y) == (before.id, before.x, before.y),
                  f"the {kind} screen came in a new window or elsewhere instead of the {window} seen before:"
                  f" {win}, not {before}")
        self.seen.add(win.id)
        self.now = win

    def see_exits(self, args):
        status, within = args
        self.host.ends_with(status, within)

    def see_hint_changes(self, name):
        before = self.hint_before
        self.hints[name] = wait_until(f"the hint line to change to {name}",
                                      lambda: (lambda now: now if now != before else None)(self.hint()))

    def see_hint_now(self, name):
        self.hints[name] = self.hint()

    def see_hint_is(self, name):
        check(self.hint() == self.hints[name], f"the hint line is not {name}")

    def see_no_level_started(self, _):
        time.sleep(1.0)  # a launch set off by the keys would have recorded itself by now
        started = anything_recorded(self.folder)
        check(not started, f"{self.level} was started: {records_in(self.folder) or started!r}")

    def see_level_started(self, _):
        self.host.level_started_once(self.folder, self.level)

    def see_window_count(self, n):
        got = self.host.windows()
        check(len(got) == n, f"expected {n} windows, shown and hidden: {got}")

    def see_screenshot(self, file):
        self.host.display.shot().save_png(os.path.join(self.host.evidence, file))


# ------------------------------------------------------------------ the trips

LINUX, WINE, XFWM4 = "linux", "wine", "xfwm4"

# A trip of the table: the hosts that take it (XFWM4: Linux under xfwm4's
# compositor), the level program beside lobby (None: lobby runs where it was
# built) and the steps.
Row = collections.namedtuple("Row", "hosts level steps")
BOTH = (LINUX, WINE)

TRIPS = {
    "trip.storyline_by_pointer": Row((LINUX,), None, trip(
        (hover("storyline"), hint_changes("the Storyline hint")),
        (click("storyline"), shows("story", "new")),
        (click("next"), shows("story", "new")),
        (click("next"), shows("story", "new")),
        (click("back"), shows("menu", "menu"), hint_is("the Storyline hint")),
        (click("quit"), exits(0)))),
    "trip.storyline_by_keys": Row((LINUX,), None, trip(
        (nothing(), hint_now("the hint at start")),
        (keys("Tab", "Tab", "Return"), shows("story", "new")),
        (keys("Return"), shows("story", "new")),
        (keys("Return"), shows("story", "new")),
        (keys("Return"), shows("menu", "menu"), hint_is("the hint at start")),
        (keys("Return"), shows("story")),  # the focus stayed on Storyline
        (keys("alt+F4"), exits(0)))),
    "trip.credits_by_pointer": Row((LINUX,), None, trip(
        (hover("credits"), hint_changes("About the creators")),
        (click("credits"), shows("credits", "new")),
        (click("back"), shows("menu", "menu"), hint_is("About the creators"), screenshot("back-from-credits.png")),
        (click("quit"), exits(0)))),
    "trip.credits_by_keys": Row((LINUX,), None, trip(
        (nothing(), hint_now("the hint at start")),
        (keys("Tab", "Return"), shows("credits", "new")),
        (keys("Return"), shows("menu", "menu"), hint_is("the hint at start")),  # no hover, no new hint
        (keys("space"), shows("credits")),  # the focus stayed on Credits
        (keys("alt+F4"), exits(0)))),
    # Storyline: Next, Next, Back brings the menu back as it was left; the
    # credits likewise; Quit ends with status 0. Every screen has the focus.
    "round_trip.storyline_and_credits": Row((WINE,), None, trip(
        (hover("storyline"), hint_changes("the Storyline hint")),
        (click("storyline"), shows("story", "new", focused=True)),
        (click("next"), shows("story", "new", focused=True)),
        (click("next"), shows("story", "new", focused=True)),
        (click("back"), shows("menu", "menu", focused=True), hint_is("the Storyline hint")),
        (click("credits"), shows("credits", "new", focused=True)),
        (click("back"), shows("menu", "menu", focused=True)),
        (click("quit"), exits(0)))),
    "quit.click": Row((LINUX,), None, trip((click("quit"), exits(0)))),
    "quit.close_request_on_the_menu": Row((LINUX,), None, trip((keys("alt+F4"), exits(0)))),
    "quit.close_request_on_a_story": Row((LINUX,), None, trip(
        (keys("Tab", "Tab", "Return"), shows("story")),
        (keys("alt+F4"), exits(0)))),
    "quit.with_hidden_screens": Row((LINUX,), None, trip(
        (click("storyline"), shows("story", "new")),
        (click("next"), shows("story", "new")),
        (click("next"), shows("story", "new")),
        (click("back"), shows("menu", "menu")),
        (click("credits"), shows("credits", "new")),
        (click("back"), shows("menu", "menu"), window_count(5)),
        (click("quit"), exits(0, within=3)))),
    # Play game, then Continue: Level1.exe beside lobby starts once.
    "launch.lobby_play_then_continue_by_click": Row((LINUX,), "Level1.exe", trip(
        (click("play"), shows("briefing", "new"), screenshot("briefing.png")),
        (click("continue"), exits(0), level_started()))),
    "launch.lobby_play_then_continue_by_return": Row((LINUX,), "Level1.exe", trip(
        (click("play"), shows("briefing", "new", focused=True), screenshot("briefing.png")),
        (keys("Return"), exits(0), level_started()))),
    "launch.lobby_play_then_continue_by_space": Row((LINUX,), "Level1.exe", trip(
        (click("play"), shows("briefing", "new", focused=True), screenshot("briefing.png")),
        (keys("space"), exits(0), level_started()))),

    # The keyboard on the menu, as both hosts take it: Tab order with wrap
    # both ways, Enter and Space on the focus, a held Enter pressing once.
    "keys.return_gives_briefing": Row(BOTH, None, trip((keys("Return"), shows("briefing")),
                                                       (keys("alt+F4"), exits(0)))),
    "keys.tab_return_gives_credits": Row(BOTH, None, trip((keys("Tab", "Return"), shows("credits")),
                                                          (keys("alt+F4"), exits(0)))),
    "keys.tab_tab_return_gives_story": Row(BOTH, None, trip((keys("Tab", "Tab", "Return"), shows("story")),
                                                            (keys("alt+F4"), exits(0)))),
    "keys.tab_tab_tab_return_gives_exit": Row(BOTH, None, trip((keys("Tab", "Tab", "Tab", "Return"), exits(0)))),
    "keys.shift_tab_return_gives_exit": Row(BOTH, None, trip((keys("shift+Tab", "Return"), exits(0)))),  # wraps to Quit
    "keys.tab_tab_tab_space_gives_exit": Row(BOTH, None, trip((keys("Tab", "Tab", "Tab", "space"), exits(0)))),
    "keys.shift_tab_space_gives_exit": Row(BOTH, None, trip((keys("shift+Tab", "space"), exits(0)))),
    "keys.space_gives_briefing": Row(BOTH, None, trip((keys("space"), shows("briefing")), (keys("alt+F4"), exits(0)))),
    "keys.tab_space_gives_credits": Row(BOTH, None, trip((keys("Tab", "space"), shows("credits")),
                                                         (keys("alt+F4"), exits(0)))),
    "keys.tab_tab_space_gives_story": Row(BOTH, None, trip((keys("Tab", "Tab", "space"), shows("story")),
                                                           (keys("alt+F4"), exits(0)))),
    # Wraps forward to Play game.
    "keys.tab_tab_tab_tab_return_gives_briefing": Row(BOTH, None, trip(
        (keys("Tab", "Tab", "Tab", "Tab", "Return"), shows("briefing")), (keys("alt+F4"), exits(0)))),
    "keys.tab_tab_tab_tab_space_gives_briefing": Row(BOTH, None, trip(
        (keys("Tab", "Tab", "Tab", "Tab", "space"), shows("briefing")), (keys("alt+F4"), exits(0)))),
    "keys.tab_shift_tab_return_gives_briefing": Row(BOTH, None, trip(
        (keys("Tab", "shift+Tab", "Return"), shows("briefing")), (keys("alt+F4"), exits(0)))),
    "keys.shift_tab_tab_tab_return_gives_credits": Row(BOTH, None, trip(
        (keys("shift+Tab", "Tab", "Tab", "Return"), shows("credits")), (keys("alt+F4"), exits(0)))),
    # The arrows move the focus as a pad's D-pad does.
    "keys.down_space_gives_story": Row(BOTH, None, trip((keys("Down", "space"), shows("story")),
                                                        (keys("alt+F4"), exits(0)))),
    "keys.down_down_return_gives_credits": Row(BOTH, None, trip((keys("Down", "Down", "Return"), shows("credits")),
                                                                (keys("alt+F4"), exits(0)))),
    # Presses once, not Continue on the briefing too.
    "keys.held_return_gives_briefing": Row(BOTH, None, trip((hold("Return"), shows("briefing")),
                                                            (keys("alt+F4"), exits(0)))),

    # A held Enter acts once, on the screen it was pressed on: its repeats
    # press nothing on the screens that follow.
    "held_enter.menu_shows_the_briefing_and_starts_nothing": Row(BOTH, "Level1.exe", trip(
        (hold("Return"), no_level_started(), shows("briefing", "new")),
        (keys("alt+F4"), exits(0)))),
    "held_enter.story1_moves_on_to_story2_only": Row(BOTH, "Level1.exe", trip(
        (click("storyline"), shows("story", "new", focused=True)),
        (hold("Return"), no_level_started(), shows("story", "new")),
        (click("next"), shows("story", "new")),  # so the held Enter left Story2, not Story3, showing
        (click("back"), shows("menu", "menu")),
        (click("quit"), exits(0)))),

    # Screens that follow one another by keys alone under a compositing
    # window manager: each new one must have the keyboard, or the next key
    # goes to the other program.
    "xfwm4.storyline": Row((XFWM4,), None, trip(
        (keys("Tab", "Tab", "Return"), shows("story", "new")),
        (keys("Return"), shows("story", "new")),
        (keys("Return"), shows("story", "new")),
        (keys("Return"), shows("menu", "menu")),
        (keys("shift+Tab", "Return"), shows("credits", "new")),  # from Storyline, where the focus stayed
        (keys("Return"), shows("menu", "menu")),
        (keys("alt+F4"), exits(0)))),
    "xfwm4.briefing_and_box": Row((XFWM4,), None, trip(
        (keys("Return"), shows("briefing", "new")),
        (keys("Return"), shows("box")),
        (keys("Return"), exits(2)))),
}


def trips_for(host, group=""):
    """The table's trips a host takes, by name, whose names start with group."""
    return {name: row for name, row in TRIPS.items() if host in row.hosts and name.startswith(group)}


def take_trips(host, rows):
    """Takes each trip of rows ({name: Row}) on host, one after another;
    host.done() clears up after each. A failure names the trip."""
    for name, row in rows.items():
        try:
            Trip(host, row.level).take(row.steps)
        except Failure as error:
            raise Failure(f"{name}: {error}") from None
        host.done()

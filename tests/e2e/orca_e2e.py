#!/usr/bin/python3
"""End-to-end tests with a real screen reader: Orca, started before the
program as a blind player has it, speaking through speech-dispatcher and
espeak-ng into a silent sound card. Each case runs in a session bus of its
own (dbus-run-session) with at-spi2-core's accessibility bus, switched on as a
desktop does it (gsettings: toolkit-accessibility, screen-reader-enabled), on
Xvfb with openbox; xdotool plays. What Orca says is read from its debug log's
SPEECH OUTPUT lines.

  orca_e2e.py --list
  orca_e2e.py --lobby PATH --intro2 PATH --intro3 PATH --intro4 PATH --ending PATH --standin PATH
      [--artifacts DIR] CASE
"""

import collections
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e_support"))
from xsession import (Failure, case_command_line, case_registry, check, open_display, programs, run_case,  # noqa: E402
                      wait_until)
from linux_host import Display, Program, game_folder  # noqa: E402

CASES, case = case_registry()
# A keyboard event's key, in the lines that describe it.
KEY_NAME = re.compile(r"^\s+keyval_name=\((.*)\)\s*$")
# 'text', then a voice's name, the voice, a list of voices or nothing.
SPOKEN = re.compile(r" - SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?(?:\[?\{[^\n]*\}\]?|None|\[\])?\s*$", re.S)


def words(text):
    return " ".join(text.split())


def descendants(pid):
    """The processes pid started, and theirs, the latest first."""
    parents = {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
    out, todo = [], [pid]
    while todo:
        parent = todo.pop()
        children = [c for c, p in parents.items() if p == parent]
        out += children
        todo += children
    return out[::-1]


def orcas():
    """This user's processes named orca, zombies too, as Orca itself finds
    them (pgrep -u uid -x orca) before it refuses to start: pid, state."""
    found = {}
    for entry in os.listdir("/proc"):
        try:
            if os.stat(f"/proc/{entry}").st_uid != os.getuid():
                continue
            with open(f"/proc/{entry}/stat") as f:
                name, rest = f.read().split("(", 1)[1].rsplit(")", 1)
        except (OSError, ValueError, IndexError):
            continue
        if name == "orca":
            found[int(entry)] = rest.split()[0]
    return found


def gone(pid):
    """Whether pid has ended and been reaped; reaps it where it is ours (an
    orphan handed to this process, its subreaper)."""
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass
    return not os.path.exists(f"/proc/{pid}")


def adopt_orphans():
    """Orphans of this process's descendants come to it, not to init: an Orca
    whose parent (script) ended before it is reaped here, never left a zombie
    that the next Orca would take for a running one."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


class Orca:
    """Orca with its debug log on a terminal of its own (script), so that
    the log comes line by line; what it said, in order."""

    def __init__(self, display, home, log_path):
        self.said, self.lock = [], threading.Lock()
        self.taken = []  # the keys whose presses Orca took for its commands
        self.tail = collections.deque(maxlen=12)  # the log's last lines, for a failure
        self.log = open(log_path, "w")
        env = dict(display.env, HOME=home)
        # Orca starts only while no other process named orca of the user is
        # there: one that a case before has closed may still be ending.
        wait_until(lambda: f"the Orca of a case before to end (this user's orcas, pid: state: {orcas()})",
                   lambda: not orcas(), 30, 0.1)
        # Never --replace: it ends every process named orca of the user. exec:
        # no shell of the user's between script and Orca.
        command = "exec orca --disable braille --debug-file=/dev/tty"
        self.proc = subprocess.Popen(["script", "-qfec", command, "/dev/null"], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.pids = []

    def up(self):
        """Waits until Orca has started."""
        self.wait_for("Screen reader on.", timeout=30)
        self.pids = self.own_orcas()  # should script end before them

    def _read(self):
        pending = None  # a spoken text that runs over several lines
        last_key = None  # the key of the keyboard event the log shows last
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace")
            self.log.write(line)
            self.tail.append(line.rstrip())
            key = KEY_NAME.search(line)
            if key:
                last_key = key.group(1)
            elif line.startswith("vvvvv CONSUME ATSPI_KEY_PRESSED_EVENT"):
                with self.lock:
                    self.taken.append(last_key)
            if pending is not None:
                pending += line
            elif " - SPEECH OUTPUT: '" in line:
                pending = line
            if pending is not None:
                found = SPOKEN.search(pending)
                if found or pending.count("\n") > 40:
                    with self.lock:
                        self.said.append(words(found.group(1)) if found else words(pending))
                    pending = None

    def mark(self):
        with self.lock:
            return len(self.said)

    def since(self, mark):
        with self.lock:
            return self.said[mark:]

    def wait_for(self, text, after=0, timeout=10.0):
        """The first thing said from after on that holds text; its place."""
        deadline = time.monotonic() + timeout
        while True:
            heard = self.since(after)
            for i, said in enumerate(heard):
                if text in said:
                    return after + i
            if self.proc.poll() is not None:
                self.reader.join(2)  # the log's last lines
                ending = "\n  ".join(self.tail)
                raise Failure(f"Orca ended with status {self.proc.returncode} before it said {text!r}; it said "
                              f"{self.since(after)}; its log ends:\n  {ending}")
            if time.monotonic() > deadline:
                raise Failure(f"Orca did not say {text!r} within {timeout:.0f} s; it said {heard}")
            time.sleep(0.05)

    def quiet(self, seconds=1.0):
        """Waits until Orca has said nothing new for this long."""
        last, since = self.mark(), time.monotonic()
        while time.monotonic() - since < seconds:
            time.sleep(0.1)
            if self.mark() != last:
                last, since = self.mark(), time.monotonic()

    def own_orcas(self):
        return [pid for pid in descendants(self.proc.pid) if pid in orcas()] if self.proc.poll() is None else []

    def terminate(self):
        """Asks Orca to end. Orca alone is signalled: script, its parent,
        sees it end and ends too, and keeps its terminal (Orca's log) open
        meanwhile; an Orca that loses it may hang in its shutdown. Orca's
        main loop is AT-SPI's, in C: it handles the signal only once an event
        wakes it, at the latest when its display goes."""
        self.ours = sorted(set(self.pids) | set(self.own_orcas()))
        self.terminated = time.monotonic()
        for pid in self.ours:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass

    def close(self):
        """Returns once Orca is gone from the process table, as the next
        Orca's check for another one needs; only one that has not ended 20 s
        after terminate() is killed."""
        if not hasattr(self, "ours"):
            self.terminate()
        ours, started = self.ours, self.terminated
        for sig, deadline in ((signal.SIGKILL, started + 20), (None, started + 25)):
            while time.monotonic() < deadline and not all(gone(pid) for pid in ours):
                time.sleep(0.05)
            left = [pid for pid in ours if not gone(pid)]
            if not left:
                break
            print(f"Orca's processes {left} had not ended {time.monotonic() - started:.1f} s after SIGTERM"
                  f"{': killed' if sig else ''}", file=sys.stderr, flush=True)
            for pid in left:
                if sig:
                    try:
                        os.kill(pid, sig)
                    except OSError:
                        pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(5)
        self.log.close()


def say_all(d, orca, last):
    """Orca's say all for a window: the keypad's plus twice, which reads it
    by flat review, line by line in reading order, up to the line that holds
    last. What it read."""
    orca.quiet(0.5)
    mark = orca.mark()
    d.key("KP_Add", "KP_Add", delay=40)
    # The first plus speaks the focused button, the second reads the window.
    at = orca.wait_for("plus", after=orca.wait_for("plus", after=mark) + 1) + 1
    orca.wait_for(last, after=at, timeout=15)
    orca.quiet(0.5)
    return orca.since(at)


def flat_review(d, orca, last):
    """Orca's flat review by hand: to the window's top line (Orca's key, the
    Insert, with the keypad's 7), then the next line (the keypad's 9), one
    at a time, up to the line that ends with last. The lines it read."""
    orca.quiet(0.5)
    mark = orca.mark()
    d.key("Insert+KP_Home")
    read = [orca.since(orca.wait_for("", after=mark))[0]]
    while not read[-1].endswith(last):
        check(len(read) < 30, f"flat review never reached {last!r}: {read}")
        mark = orca.mark()
        d.key("KP_Page_Up")
        try:
            read.append(orca.since(orca.wait_for("", after=mark))[0])
        except Failure:
            raise Failure(f"flat review ended before {last!r}: {read}")
    return read


def reads_in_order(read, texts):
    """Each text, whole, in read's lines joined, one after another."""
    joined, at = words(" ".join(read)), 0
    for text in texts:
        found = joined.find(words(text), at)
        if found < 0:
            return False
        at = found + len(words(text))
    return True


def read_both_ways(d, orca, texts):
    """Say all and flat review each read the window's texts in this order
    (the last, its button)."""
    for way in (say_all, flat_review):
        read = way(d, orca, texts[-1])
        check(reads_in_order(read, texts), f"{way.__name__} read {texts[0]!r} as {read}")


def announced(orca, mark, heading, button, timeout=10):
    """A new window was spoken after mark: by its heading ("... frame", or
    the name alone as Orca sometimes has it), then its focused button. The
    place of the button's line."""
    return orca.wait_for(f"{button} push button", after=orca.wait_for(heading, after=mark, timeout=timeout))


# Orca's review keys on the keypad (the desktop layout): where am I, the
# line, word and character before, here and after, say all and flat
# review's mode twice (on, off). The routing and click keys (/, *) are left
# out: clicking is what they are for.
REVIEW_KEYS = ("KP_Enter", "KP_Home", "KP_Up", "KP_Page_Up", "KP_Left", "KP_Begin", "KP_Right", "KP_End", "KP_Down",
               "KP_Page_Down", "KP_Add", "KP_Subtract", "KP_Subtract")
# The name Orca's log gives a key, where it is not the one xdotool takes.
LOGGED_AS = {"KP_Page_Down": "KP_Next"}


def review_keys_press_nothing(d, orca, p, kind):
    """Each review key is Orca's, and the window stays as it was: none of
    them pressed its focused button."""
    for key in REVIEW_KEYS:
        logged = LOGGED_AS.get(key, key)
        orca.quiet(0.3)
        with orca.lock:
            before = orca.taken.count(logged)
        d.key(key)
        wait_until(f"Orca to take {key}", lambda: orca.taken.count(logged) > before, 10)
    orca.quiet(1.0)
    p.screen(kind)


# ------------------------------------------------------------------ the session


class Context:
    def __init__(self, args, work):
        self.args, self.work, self.display, self.orca = args, work, None, None

    def start(self):
        """The desktop switches readers on; Orca comes up before the program."""
        for schema, key in (("org.gnome.desktop.interface", "toolkit-accessibility"),
                            ("org.gnome.desktop.a11y.applications", "screen-reader-enabled")):
            subprocess.run(["gsettings", "set", schema, key, "true"], check=True, capture_output=True, timeout=15)
        self.display = open_display(lambda: Display(self.work))
        self.orca = Orca(self.display, os.environ["HOME"], os.path.join(self.work, "orca.log"))
        self.orca.up()
        return self.display, self.orca

    def close(self):
        # Orca is asked to end first, its display closed next: with the
        # programs and the X server gone, Orca wakes to handle its signal.
        if self.orca:
            self.orca.terminate()
        if self.display:
            self.display.close()
        if self.orca:
            self.orca.close()
        # speech-dispatcher, which Orca started, leaves on its own: ended by the pid it recorded.
        pid_file = os.path.join(os.environ["XDG_RUNTIME_DIR"], "speech-dispatcher", "pid", "speech-dispatcher.pid")
        try:
            with open(pid_file) as f:
                os.kill(int(f.read().strip()), signal.SIGTERM)
        except (OSError, ValueError):
            pass


# ------------------------------------------------------------------ cases

MENU = "Tovik's Adventure..."
STORY = [
    ["Storyline...", "Once upon a time, our hero, Tovik, lived a happy life with his friends...",
     "He had not a care in the world...", "Story 1 / 3, click to continue...", "Next"],
    ["Storyline...", "...until some evil trouble makers showed up...",
     "They captured everyone except Tovik and put them inside metal cages that could only be opened from the "
     "outside.", "Story 2 / 3, click to continue...", "Next"],
    ["Storyline...", "Now it's up to Tovik to save his friends from their cages, which have been scattered across "
     "the land, using special abilities given to him by the powers of good...", "Story 3 / 3, click to return...",
     "Back"],
]
CREDITS = ["Credits...", "Programming / concept...", "Ilsa Marrow", "3D modelling...", "Halvard 9",
           "You can contact the creator at ilsa@example.com if you would like Dark Basic compatible source code. "
           "Enjoy the game!", "Click to return...", "Back"]
# The menu's buttons in the order Tab takes from Play game, with the hint
# each is heard with (Quit has none).
MENU_BUTTONS = [("Credits", "About the creators..."), ("Storyline", "Learn a bit of history..."), ("Quit", None),
                ("Play game", "Play Tovik's Adventure...")]


def briefing(title, introduction, paragraph, cages, lead_in, ability):
    """A briefing's texts in reading order, its button last."""
    return [title, introduction, paragraph, cages, lead_in, ability, "Press RETURN to toggle this ability!",
            "Continue the adventure...", "Continue"]


BRIEFINGS = {
    "level1": briefing("Level 1... Deep green sea...",
                       "Your adventure begins near the sea, where you'll find water, islands, treasure and sharks!",
                       "The powers of good see that Tovik cannot swim, and so give him a swimming ability. You'll "
                       "need to use this ability to complete the level. Press RETURN at any time to toggle the "
                       "ability on or off.", "Find 3 cages", "In this level you can swim using your",
                       "swimming ability!"),
    "intro2": briefing("Level 2... Up in the clouds...",
                       "After finding 3 cages near the sea, you begin to look high up in the sky for more...",
                       "The powers of good see that Tovik cannot jump very far and give him a running ability so he "
                       "can jump further. You will need to use this ability to complete the level. Press RETURN at "
                       "any time to toggle the ability on or off.", "Find 4 cages",
                       "In this level you can run using your", "running ability!"),
    "intro3": briefing("Level 3... The train top...",
                       "Tovik finds himself on top of a fast moving train, face to face with evil trouble makers...",
                       "The powers of good know that there are many tunnels along the railway line and so give Tovik "
                       "a crouch ability to avoid them. This ability will help you to complete the level. Press "
                       "RETURN at any time to toggle the ability on or off.", "Find 3 cages",
                       "In this level you can crouch using your", "crouching ability!"),
    "intro4": briefing("Level 4... The final frontier...",
                       "The powers of good take Tovik to outer space, where the final few cages can be found...",
                       "They know about the dangers found in space, and so arm Tovik with a shooting ability. You "
                       "will need to use this ability to complete the level. Press RETURN at any time to toggle the "
                       "ability on or off.", "Find 4 cages", "In this level you can shoot using your",
                       "shooting ability!"),
}
ENDING = ["Conclusion...", "After saving all his friends, Tovik was exhausted and took a well earned nap...",
          "Thankyou very much for playing my game, and don't forget to tell all your friends about me and my "
          "adventure!", "Quit"]


@case("menu_spoken")
def _(ctx):
    d, orca = ctx.start()
    mark = orca.mark()
    started = time.monotonic()
    p = Program(d, ctx.args.lobby)
    # By its screen name and its focused button, with the hint as its description.
    at = orca.wait_for(f"{MENU} frame", after=mark, timeout=10)
    # How soon is a figure to report, not to hold a test to: the wait above bounds it.
    print(f"the menu was first spoken {time.monotonic() - started:.2f} s after the start", flush=True)
    at = orca.wait_for("Play game push button", after=at)
    orca.wait_for("Play Tovik's Adventure...", after=at)
    print(f"and its focused button {time.monotonic() - started:.2f} s after", flush=True)
    p.screen("menu")

    for button, hint in MENU_BUTTONS:
        orca.quiet(0.5)
        mark = orca.mark()
        d.key("Tab")
        at = orca.wait_for(f"{button} push button", after=mark)
        orca.quiet(0.5)
        heard = orca.since(at)
        if hint:
            check(any(hint in s for s in heard), f"{button} was heard without its hint: {heard}")
        else:
            check(len(heard) == 1, f"{button}, which has no hint, was heard with {heard[1:]}")

    # Where am I (the keypad's Enter) says the focused button; it and the
    # other review keys are Orca's, never a press of Play game.
    mark = orca.mark()
    review_keys_press_nothing(d, orca, p, "menu")
    orca.wait_for("Play game push button", after=mark)
    check(not any("frame" in s for s in orca.since(mark)), f"a review key showed a screen: {orca.since(mark)}")
    d.key("alt+F4")
    p.ends_with(0)


def menu_heard(ctx):
    """lobby started with Orca on, until its menu is heard: the display, Orca,
    the program, and the place in what Orca said from the start on."""
    d, orca = ctx.start()
    mark = orca.mark()
    p = Program(d, ctx.args.lobby)
    orca.wait_for("Play game push button", after=mark, timeout=10)
    p.screen("menu")
    return d, orca, p, mark


@case("storyline_read_after_next_and_back")
def _(ctx):
    d, orca, p, mark = menu_heard(ctx)
    d.key("Tab", "Tab")  # Credits, then Storyline
    orca.wait_for("Storyline push button", after=mark)
    # Each page spoken as it comes, though pages 1 and 2 have a heading and
    # a button of the same names, and read whole both ways.
    for page in STORY:
        orca.quiet(0.5)
        mark = orca.mark()
        d.key("Return")
        announced(orca, mark, "Storyline...", page[-1])
        read_both_ways(d, orca, page)
    # Back, from the last page: the menu again.
    mark = orca.mark()
    d.key("Return")
    announced(orca, mark, MENU, "Storyline")
    p.screen("menu")
    d.key("alt+F4")
    p.ends_with(0)


@case("credits_and_level_1_briefing_read")
def _(ctx):
    d, orca, p, mark = menu_heard(ctx)
    d.key("Tab")
    orca.wait_for("Credits push button", after=mark)
    orca.quiet(0.5)
    mark = orca.mark()
    d.key("Return")
    announced(orca, mark, "Credits...", "Back")
    read_both_ways(d, orca, CREDITS)
    mark = orca.mark()
    d.key("Return")  # Back
    announced(orca, mark, MENU, "Credits")

    d.key("shift+Tab")
    orca.wait_for("Play game push button", after=mark)
    orca.quiet(0.5)
    mark = orca.mark()
    d.key("Return")
    announced(orca, mark, BRIEFINGS["level1"][0], "Continue")
    p.screen("briefing")
    read_both_ways(d, orca, BRIEFINGS["level1"])
    d.key("alt+F4")
    p.ends_with(0)


def read_at_start(name, texts, kind):
    """A program's only window, spoken at its start and read whole both
    ways; a briefing's review keys leave Continue unpressed."""
    def run(ctx):
        d, orca = ctx.start()
        mark = orca.mark()
        p = Program(d, getattr(ctx.args, name))
        announced(orca, mark, f"{texts[0]} frame", texts[-1])
        p.screen(kind)
        read_both_ways(d, orca, texts)
        if kind == "briefing":
            review_keys_press_nothing(d, orca, p, kind)
        d.key("alt+F4")
        p.ends_with(0)
    return run


for _name, _texts, _kind in [("intro2", BRIEFINGS["intro2"], "briefing"), ("intro3", BRIEFINGS["intro3"], "briefing"),
                             ("intro4", BRIEFINGS["intro4"], "briefing"), ("ending", ENDING, "ending")]:
    case(f"{_name}_read")(read_at_start(_name, _texts, _kind))


@case("briefing_and_failure_box_spoken")
def _(ctx):
    d, orca = ctx.start()
    _, copy = game_folder(ctx, ctx.args.intro2, hold=False)  # no level program beside it: the launch fails
    mark = orca.mark()
    p = Program(d, copy)
    at = orca.wait_for("Level 2...", after=mark, timeout=10)
    check(orca.since(at)[0].endswith("frame."), f"the briefing was spoken as {orca.since(at)[0]!r}")
    orca.wait_for("Continue push button", after=at)
    p.screen("briefing")
    read = say_all(d, orca, "Continue the adventure...")
    check(reads_in_order(read, ["Level 2...", "Press RETURN to toggle this ability!", "Continue the adventure...",
                                "Continue"]), f"say all read the briefing as {read}")

    mark = orca.mark()
    d.key("Return")
    at = orca.wait_for("intro2 dialog", after=mark)
    check("Level2" in orca.since(at)[0], f"the box was spoken as {orca.since(at)[0]!r}")
    orca.wait_for("OK push button", after=at)
    d.key("Return")
    p.ends_with(2)


# ------------------------------------------------------------------ main


def in_own_session(argv):
    """Runs again inside a session bus of its own, with a home of its own
    (Orca's settings, dconf's, speech-dispatcher's) and a silent sound card."""
    top = tempfile.mkdtemp(prefix="orca-e2e-")
    runtime, home = os.path.join(top, "run"), os.path.join(top, "home")
    os.makedirs(runtime, mode=0o700)
    config = os.path.join(home, ".config")
    speechd = os.path.join(config, "speech-dispatcher")
    os.makedirs(speechd)
    for sub in ("clients", "modules"):
        os.symlink(f"/etc/speech-dispatcher/{sub}", os.path.join(speechd, sub))
    with open("/etc/speech-dispatcher/speechd.conf") as f:
        conf = f.read()
    # Without a sound server espeak-ng's module waits on its audio for ever.
    with open(os.path.join(speechd, "speechd.conf"), "w") as f:
        f.write(conf + '\nAudioOutputMethod "alsa"\n')
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\n")
    env = dict(os.environ, ORCA_E2E_SESSION="1", XDG_RUNTIME_DIR=runtime, HOME=home, XDG_CONFIG_HOME=config,
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               GSETTINGS_BACKEND="dconf")
    try:
        return subprocess.run(["dbus-run-session", "--", sys.executable] + argv, env=env).returncode
    finally:
        shutil.rmtree(top, ignore_errors=True)


def main():
    args, status = case_command_line(CASES, programs("lobby", "intro2", "intro3", "intro4", "ending", "standin"))
    if args is None:
        return status
    if not os.environ.get("ORCA_E2E_SESSION"):
        return in_own_session(sys.argv)
    adopt_orphans()
    return run_case(args, CASES, lambda work: Context(args, work), "orca-e2e-", keep_out=("game", "xdg"),
                    label=f"orca.{args.case}")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""End-to-end tests with a real screen reader: Orca, started before the
program as a blind player has it, speaking through speech-dispatcher and
espeak-ng into a silent sound card. Each case runs in a session bus of its
own (dbus-run-session) with at-spi2-core's accessibility bus, switched on as a
desktop does it (gsettings: toolkit-accessibility, screen-reader-enabled), on
Xvfb with openbox; xdotool plays. What Orca says is read from its debug log's
SPEECH OUTPUT lines.

  orca_e2e.py --list
  orca_e2e.py --lobby PATH --intro2 PATH --standin PATH [--artifacts DIR] CASE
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
from screens_e2e import Display, Program, game_folder  # noqa: E402

CASES, case = case_registry()
SPOKEN = re.compile(r" - SPEECH OUTPUT: '(.*?)' ?(?:\{[^\n]*\}|None)\s*$", re.S)

STORY_1 = ["Storyline...", "Once upon a time, our hero, Tovik, lived a happy life with his friends...",
           "He had not a care in the world...", "Story 1 / 3, click to continue...", "Next"]
STORY_2 = ["Storyline...", "...until some evil trouble makers showed up...",
           "They captured everyone except Tovik and put them inside metal cages that could only be opened from the "
           "outside.", "Story 2 / 3, click to continue...", "Next"]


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
        self.wait_for("Screen reader on.", timeout=30)
        self.pids = self.own_orcas()  # should script end before them

    def _read(self):
        pending = None  # a spoken text that runs over several lines
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace")
            self.log.write(line)
            self.tail.append(line.rstrip())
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

    def close(self):
        """Ends Orca and returns once it is gone from the process table, as
        the next Orca's check for another one needs. Orca alone is signalled:
        script, its parent, sees it end and ends too, and keeps its terminal
        (Orca's log) open meanwhile; an Orca that loses it may hang in its
        shutdown. Orca shuts down at its own pace (it says goodbye), and only
        one that has not ended in 20 s is killed."""
        ours = sorted(set(self.pids) | set(self.own_orcas()))
        for pid in ours:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        started = time.monotonic()
        for sig, wait in ((signal.SIGKILL, 20), (None, 5)):
            deadline = time.monotonic() + wait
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
    orca.wait_for(last, after=orca.wait_for("plus", after=mark) + 1, timeout=15)
    orca.quiet(0.5)
    return [s for s in orca.since(mark) if s != "plus"]


def reads_in_order(read, texts):
    """Each text, whole, in read's lines joined, one after another."""
    joined, at = words(" ".join(read)), 0
    for text in texts:
        found = joined.find(words(text), at)
        if found < 0:
            return False
        at = found + len(words(text))
    return True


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
        return self.display, self.orca

    def close(self):
        if self.orca:
            self.orca.close()
        # speech-dispatcher, which Orca started, leaves on its own: ended by the pid it recorded.
        pid_file = os.path.join(os.environ["XDG_RUNTIME_DIR"], "speech-dispatcher", "pid", "speech-dispatcher.pid")
        try:
            with open(pid_file) as f:
                os.kill(int(f.read().strip()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        if self.display:
            self.display.close()


# ------------------------------------------------------------------ cases


@case("lobby_spoken_and_read")
def _(ctx):
    d, orca = ctx.start()
    mark = orca.mark()
    started = time.monotonic()
    p = Program(d, ctx.args.lobby)
    # The menu and its focused button, with the hint as its description.
    at = orca.wait_for("Tovik's Adventure... frame", after=mark, timeout=10)
    # How soon is a figure to report, not to hold a test to: the wait above bounds it.
    print(f"the menu was first spoken {time.monotonic() - started:.2f} s after the start", flush=True)
    orca.wait_for("Play game push button", after=at)
    orca.wait_for("Play Tovik's Adventure...", after=at)
    p.screen("menu")

    # Where am I (the keypad's Enter) is Orca's: it presses nothing.
    orca.quiet(0.5)
    mark = orca.mark()
    d.key("KP_Enter")
    orca.wait_for("Play game push button", after=mark)
    orca.quiet(1.0)
    check(not any("frame" in s for s in orca.since(mark)), f"KP_Enter showed a screen: {orca.since(mark)}")
    p.screen("menu")

    d.key("Tab", "Tab")  # Credits, then Storyline
    orca.wait_for("Storyline push button", after=mark)
    orca.wait_for("Learn a bit of history...", after=mark)
    mark = orca.mark()
    d.key("Return")
    # The page by its name ("Storyline... frame", or the name alone as Orca
    # sometimes has it), then its focused button.
    orca.wait_for("Next push button", after=orca.wait_for("Storyline...", after=mark))
    read = say_all(d, orca, STORY_1[-2])
    check(reads_in_order(read, STORY_1), f"say all read page 1 as {read}")

    # The next page has a heading and a button of the same names: spoken all the same.
    mark = orca.mark()
    d.key("Return")
    orca.wait_for("Next push button", after=orca.wait_for("Storyline...", after=mark))
    read = say_all(d, orca, STORY_2[-2])
    check(reads_in_order(read, STORY_2), f"say all read page 2 as {read}")
    d.key("alt+F4")
    p.ends_with(0)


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
    args, status = case_command_line(CASES, programs("lobby", "intro2", "standin"))
    if args is None:
        return status
    if not os.environ.get("ORCA_E2E_SESSION"):
        return in_own_session(sys.argv)
    adopt_orphans()
    return run_case(args, CASES, lambda work: Context(args, work), "orca-e2e-", keep_out=("game", "xdg"),
                    label=f"orca.{args.case}")


if __name__ == "__main__":
    sys.exit(main())

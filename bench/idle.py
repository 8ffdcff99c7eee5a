#!/usr/bin/env python3
"""A program left alone on its first screen: how often it wakes and how much
CPU it takes, counted by the kernel for every thread of its process.

  idle.py --name NAME --results FILE [--seconds 60] [--settle 3] [--feed LINE]... -- PROGRAM [ARG]...

Wake-ups are the threads' context switches (voluntary and not) over the
measured time, per second; CPU is their time on a core (schedstat, in ns) over
it. --feed writes a line to the program's standard input once its window is up
and waits for the line "ok" in answer (tests/pad's pad_lobby: "attach" plugs
its pad in). Appends "idle NAME seconds wakeups/s cpu-ms cpu-%" to FILE.
"""
import argparse
import os
import subprocess
import sys
import time


def threads(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []


def counters(pid):
    """(context switches, ns on a core), summed over the process's threads."""
    switches = ns = 0
    for tid in threads(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ns += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return switches, ns


def window_of(pid, timeout):
    """Waits until the process has a window shown."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=3)
    parser.add_argument("--feed", action="append", default=[])
    parser.add_argument("--log")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    log = open(args.log, "ab") if args.log else subprocess.DEVNULL
    proc = subprocess.Popen(args.command, stdin=subprocess.PIPE if args.feed else subprocess.DEVNULL,
                            stdout=subprocess.PIPE if args.feed else log, stderr=log)
    try:
        if not window_of(proc.pid, 60):
            print(f"idle.py: {args.name}: no window within 60 s", file=sys.stderr)
            return 1
        for line in args.feed:
            proc.stdin.write((line + "\n").encode())
            proc.stdin.flush()
            answer = proc.stdout.readline().decode().strip()
            if answer != "ok":
                print(f"idle.py: {args.name}: {line!r} answered {answer!r}", file=sys.stderr)
                return 1
        time.sleep(args.settle)
        s0, ns0 = counters(proc.pid)
        t0 = time.monotonic()
        time.sleep(args.seconds)
        s1, ns1 = counters(proc.pid)
        elapsed = time.monotonic() - t0
        if proc.poll() is not None:
            print(f"idle.py: {args.name}: ended with status {proc.returncode} while measured", file=sys.stderr)
            return 1
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    wakeups = (s1 - s0) / elapsed
    cpu_ms = (ns1 - ns0) / 1e6
    with open(args.results, "a") as f:
        f.write(f"idle\t{args.name}\t{elapsed:.1f}\t{wakeups:.2f}\t{cpu_ms:.1f}\t{cpu_ms / (elapsed * 1000) * 100:.4f}\n")
    print(f"{args.name}: {wakeups:.2f} wake-ups/s, {cpu_ms:.1f} ms of CPU in {elapsed:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())

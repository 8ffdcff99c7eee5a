#!/usr/bin/env python3
"""Turns the facts bench/run gathered (one tab-separated line each) into one
Markdown table: what was measured, the figure, the goal and whether it is met.
Exits 1 if any measurement could not be taken.

  report.py RESULTS.tsv
"""
import json
import re
import sys

MB = 1e6  # goals are in MB of 10^6 bytes; ru_maxrss comes in KiB

# The goals: a first frame at most this many times the least Xlib program's
# (stretch: the second), and at most this share of the least SDL2 program's,
# for every program and at 200%; peak memory; a hover's time above the least
# Xlib program making the same put.
FRAME_XLIB, FRAME_XLIB_STRETCH, FRAME_SDL = 2.0, 1.5, 0.5
MEMORY_MB = 6.0
HOVER_ABOVE_FLOOR_US = 40
# Left alone with a pad connected: wake-ups a second, and share of a core.
IDLE_WAKEUPS, IDLE_CPU_PERCENT = 10, 0.1

PROGRAMS = ["lobby", "intro2", "intro3", "intro4", "ending"]
# The translations, whose first frame is held to English's.
LANGUAGES = ["fr", "de", "es", "it", "pt_BR", "pl"]
FRAME_LANGUAGE = 1.25


def mb(kib):
    return float(kib) * 1024 / MB


def verdict(ok):
    return "met" if ok else "MISSED"


def load_facts(path):
    facts = {}
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields and fields[0]:
                facts.setdefault(fields[0], []).append(fields[1:])
    return facts


def present_rows(path):
    """Median real time per benchmark, in microseconds, and the copy's label."""
    with open(path) as f:
        data = json.load(f)
    times, labels = {}, {}
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = re.sub(r"/(iterations:\d+|manual_time)", "", b["run_name"])
        times[name] = b["real_time"] * scale[b["time_unit"]]
        if b.get("label"):
            labels[name] = b["label"]
    return times, labels


def main():
    facts = load_facts(sys.argv[1])
    rows = []
    errors = [f"{e[0]}: {e[1]}" for e in facts.get("error", [])]

    def row(what, measured, goal="", result=""):
        rows.append((what, measured, goal, result))

    def frame_ratio_row(what, rx, rs):
        row(what, f"{float(rx[2]):.2f} (p90 {float(rx[3]):.2f}); {float(rs[2]):.2f} (p90 {float(rs[3]):.2f})",
            f"at most {FRAME_XLIB:.1f}, stretch {FRAME_XLIB_STRETCH:.1f}; at most {FRAME_SDL:.1f}",
            f"{verdict(float(rx[2]) <= FRAME_XLIB)}, stretch {verdict(float(rx[2]) <= FRAME_XLIB_STRETCH)}; "
            f"{verdict(float(rs[2]) <= FRAME_SDL)}")

    machine = facts.get("machine", [["?"] * 7])[0]
    cores, load_before, runs, tours, hovers, screen, screen_200 = machine
    after = facts.get("after", [["?", "?"]])[0]
    row("machine", f"{cores} cores; load {load_before} before, {after[0]} after (1, 5, 15 min); "
        f"N = {runs} runs each; {screen}, at 200% {screen_200}; bench/run took {after[1]} s")

    # ---------------------------------------------------------------- presenting
    if "present" in facts:
        times, labels = present_rows(facts["present"][0][0])
        warm = {k: v for k, v in times.items() if k.count("/") == 1}
        if warm:
            slowest = max(warm, key=warm.get)
            row("presenting a screen, warm (slowest)",
                f"{warm[slowest]:.0f} us `{slowest}` (menu {warm.get('lobby/Form1', 0):.0f} us, "
                f"a hover {times.get('lobby/Form1/hover', 0):.0f} us whole, "
                f"{times.get('lobby/Form1/hover-area', 0):.0f} us for the hint line alone)",
                "under 1 ms", verdict(warm[slowest] < 1000))
        cold = {k[5:]: v for k, v in times.items() if k.startswith("cold/")}
        if cold:
            slowest = max(cold, key=cold.get)
            row("a program's first present, cold: a fresh face and state (slowest start screen)",
                f"{cold[slowest]:.0f} us `{slowest}` (menu {cold.get('lobby/Form1', 0):.0f} us); "
                f"opening the face {times.get('open_face', 0):.0f} us more",
                "within ~2 ms of our own work before the first frame", "")
        copy = {k[5:]: v for k, v in times.items() if k.startswith("copy/")}
        if copy:
            slowest = max(copy, key=copy.get)
            row("the put of a whole canvas into a pixmap, round trip included, as the Linux host makes it (slowest)",
                f"{copy[slowest]:.0f} us `{slowest}` (menu {copy.get('lobby/Form1', 0):.0f} us); "
                f"{labels.get('copy/' + slowest, '')}", "", "")

    # ---------------------------------------------------------------- first frames
    frames = {}
    for f in facts.get("frame", []):
        frames[(f[0], f[1])] = f
    ratios = {(r[0], r[1]): r for r in facts.get("ratio", [])}
    for p in PROGRAMS:
        mine, sdl, xlib = frames.get((p, p)), frames.get((p, "least SDL2")), frames.get((p, "least Xlib"))
        if not (mine and sdl and xlib):
            row(f"first frame, `{p}`", "not measured", "", "")
            continue
        row(f"first frame, `{p}` / least SDL2 / least Xlib ({mine[10]} window)",
            f"{float(mine[3]):.1f} / {float(sdl[3]):.1f} / {float(xlib[3]):.1f} ms median; "
            f"p90 {float(mine[4]):.1f} / {float(sdl[4]):.1f} / {float(xlib[4]):.1f} ms", "", "")
        rs, rx = ratios[(p, "least SDL2")], ratios[(p, "least Xlib")]
        frame_ratio_row(f"`{p}` / least Xlib; `{p}` / least SDL2", rx, rs)

    # ---------------------------------------------------------------- memory
    lobby, sdl, xlib = frames.get(("lobby", "lobby")), frames.get(("lobby", "least SDL2")), \
        frames.get(("lobby", "least Xlib"))
    if lobby and sdl and xlib:
        row("peak memory right after start, no pad present (ru_maxrss, median of N)",
            f"`lobby` {mb(lobby[8]):.2f} MB; least SDL2 {mb(sdl[8]):.1f} MB, least Xlib {mb(xlib[8]):.1f} MB",
            f"at most {MEMORY_MB:.0f} MB", verdict(mb(lobby[8]) <= MEMORY_MB))
    tours_by_name = {t[0]: t for t in facts.get("tour", [])}
    if "lobby" in tours_by_name:
        _, n, start, end, highest, growth = tours_by_name["lobby"]
        row(f"peak memory of `lobby` after a tour of every screen, no pad present ({n} tours: median, highest)",
            f"{mb(end):.2f} MB, {mb(highest):.2f} MB", f"at most {MEMORY_MB:.0f} MB", verdict(mb(highest) <= MEMORY_MB))
        row("its growth over the tour (after the tour less after start, same run; median)",
            f"{mb(growth):.1f} MB (from {mb(start):.1f} MB)", "at most 1 MB", verdict(mb(growth) <= 1))
    else:
        row("peak memory of `lobby` after a tour of every screen", "not measured", f"at most {MEMORY_MB:.0f} MB", "")

    # ---------------------------------------------------------------- redraw
    hovers_by_name = {h[0]: h for h in facts.get("hover", [])}
    if "lobby" in hovers_by_name:
        _, n, median, p90, box, _rects, window, hint, changed, inside = hovers_by_name["lobby"]
        only = "only the hint line" if int(inside) == int(n) else \
            f"damage inside the hint line in {inside} of {n}"
        whole = int(inside) == int(n) and int(changed) == int(n)
        row("hover that changes the hint line: XTest motion to the last damage on the window",
            f"{float(median):.2f} ms median (p90 {float(p90):.2f}); damaged box {float(box):.0f} px of the "
            f"window's {window} (hint line {hint} px): {only}; the hint changed in {changed} of {n}",
            "only what changed", verdict(whole))
        if "least Xlib" in hovers_by_name:
            floor = hovers_by_name["least Xlib"]
            above = (float(median) - float(floor[2])) * 1000
            row("the same moves over the least Xlib program making the same put (alternated with `lobby`'s)",
                f"{float(floor[2]):.2f} ms median (p90 {float(floor[3]):.2f}); `lobby` takes {above:.0f} us more",
                f"at most {HOVER_ABOVE_FLOOR_US} us more", verdict(above <= HOVER_ABOVE_FLOOR_US))
    else:
        row("hover redraw", "not measured", f"only what changed, at most {HOVER_ABOVE_FLOOR_US} us above the least Xlib put", "")

    # ---------------------------------------------------------------- languages
    for language in LANGUAGES:
        subject = f"lobby {language}"
        mine, english = frames.get((subject, subject)), frames.get((subject, "lobby en"))
        if not (mine and english):
            row(f"first frame of `lobby` in {language} / in English", "not measured", f"at most {FRAME_LANGUAGE:.2f}", "")
            continue
        r = ratios[(subject, "lobby en")]
        row(f"first frame of `lobby` in {language} / in English, side by side",
            f"{float(mine[3]):.1f} / {float(english[3]):.1f} ms median: {float(r[2]):.2f} (p90 {float(r[3]):.2f}); "
            f"peak memory {mb(mine[8]):.2f} MB", f"at most {FRAME_LANGUAGE:.2f}; at most {MEMORY_MB:.0f} MB",
            f"{verdict(float(r[2]) <= FRAME_LANGUAGE)}; {verdict(mb(mine[8]) <= MEMORY_MB)}")

    # ---------------------------------------------------------------- at 200%
    subject = "lobby at 200%"
    mine, sdl, xlib = frames.get((subject, subject)), frames.get((subject, "least SDL2")), \
        frames.get((subject, "least Xlib"))
    if mine and sdl and xlib:
        rs, rx = ratios[(subject, "least SDL2")], ratios[(subject, "least Xlib")]
        row(f"first frame at 200% (TOVIK_SCALE=2), `lobby` / least SDL2 / least Xlib ({mine[10]} window)",
            f"{float(mine[3]):.1f} / {float(sdl[3]):.1f} / {float(xlib[3]):.1f} ms median; "
            f"p90 {float(mine[4]):.1f} / {float(sdl[4]):.1f} / {float(xlib[4]):.1f} ms", "", "")
        frame_ratio_row("at 200%: `lobby` / least Xlib; `lobby` / least SDL2", rx, rs)
        row("peak memory at 200% right after start (ru_maxrss, median of N)",
            f"`lobby` {mb(mine[8]):.1f} MB; least SDL2 {mb(sdl[8]):.1f} MB, least Xlib {mb(xlib[8]):.1f} MB", "", "")
    else:
        row("first frame at 200% (TOVIK_SCALE=2)", "not measured", "", "")
    if subject in tours_by_name:
        _, n, start, end, highest, growth = tours_by_name[subject]
        row(f"peak memory of `lobby` at 200% after a tour of every screen ({n} tours: median, highest)",
            f"{mb(end):.1f} MB, {mb(highest):.1f} MB; growth {mb(growth):.1f} MB (from {mb(start):.1f} MB)", "", "")
    else:
        row("peak memory of `lobby` at 200% after a tour of every screen", "not measured", "", "")

    # ---------------------------------------------------------------- Windows
    if "skip" in facts:
        row("Windows (Wine, sizes, imports)", facts["skip"][0][1], "", "")
    else:
        exe, bare = frames.get(("lobby.exe", "lobby.exe")), frames.get(("lobby.exe", "bare push button"))
        r = ratios.get(("lobby.exe", "bare push button"))
        if exe and bare and r:
            row("first paint under Wine (64-bit): `lobby.exe` / a bare window with one push button",
                f"{float(exe[3]):.0f} / {float(bare[3]):.0f} ms median (p90 {float(exe[4]):.0f} / "
                f"{float(bare[4]):.0f}): {float(r[2]):.2f} (p90 {float(r[3]):.2f})",
                "at most 1.10", verdict(float(r[2]) <= 1.10))
        else:
            row("first paint under Wine (64-bit)", "not measured", "at most 1.10", "")
        if "size" in facts:
            size = int(facts["size"][0][1])
            row("32-bit `lobby.exe`", f"{size:,} bytes", "under 1.2 MB (1,200,000 bytes)", verdict(size < 1_200_000))
        if "imports" in facts:
            current, new = facts["imports"][0]
            per, dlls = {}, set()
            with open(current) as f:
                for line in f:
                    program, dll, _ = line.split()
                    per[program] = per.get(program, 0) + 1
                    dlls.add(dll)
            with open(new) as f:
                extra = [line.split() for line in f if line.strip()]
            counts = sorted(set(per.values()))
            functions = f"{counts[0]} functions each" if len(counts) == 1 else \
                ", ".join(f"{p} {n}" for p, n in sorted(per.items()))
            beyond = "nothing beyond the limit" if not extra else \
                f"{len(extra)} beyond the limit: " + ", ".join(f"{p} {d} {fn}" for p, d, fn in extra[:6])
            row("imports of the five 32-bit programs (objdump -p)",
                f"{', '.join(sorted(dlls))}; {functions}; {beyond}",
                "no more than today (bench/windows/imports-limit.txt)", verdict(not extra and len(per) == 5))

    # ---------------------------------------------------------------- idle
    for name, seconds, wakeups, cpu_ms, percent in facts.get("idle", []):
        measured = (f"{float(wakeups):.1f} wake-ups a second; {float(cpu_ms):.0f} ms of CPU in {float(seconds):.0f} s "
                    f"({float(percent):.3f}% of a core)")
        if "no pad" in name:
            row(f"idle on the menu, {name}", measured, "", "")
        else:
            ok = float(wakeups) <= IDLE_WAKEUPS and float(percent) < IDLE_CPU_PERCENT
            row(f"idle on the menu, {name}", measured,
                f"at most {IDLE_WAKEUPS} wake-ups a second, under {IDLE_CPU_PERCENT}% of a core", verdict(ok))

    for e in errors:
        row("could not measure", e, "", "")

    print("| what | measured | goal | |")
    print("|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    notes = []
    if "visual" in facts:
        notes.append(f"First frame: the window's pixels equal the snapshot of its first screen ({facts['visual'][0][0]}), "
                     "timed at the last damage before the read that matched; the least programs' whole window in "
                     "their fill colour; under Wine, what the window shows once settled (taken in a warm-up run).")
    for n in notes:
        print()
        print(n)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""End-to-end cases of text in any language and of little memory on Linux,
run by the same machinery as screens_e2e.py (its displays, programs and
checks).

  text_memory_e2e.py --list
  text_memory_e2e.py [screens_e2e.py's options] CASE
"""

import os
import shutil
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screens_e2e as base  # noqa: E402
from screens_e2e import case  # noqa: E402
from linux_host import Program, is_screen, message_box  # noqa: E402
from xsession import Failure, check, wait_until  # noqa: E402

BASE_CASES = set(base.CASES)


# ---------------------------------------------------------------- text


def failure_box_naming(ctx, d, folder_name):
    """intro2 in a folder of this name, without its level program: the box's
    pixels once Continue is pressed. The box goes with Enter."""
    folder = os.path.join(ctx.work, "games", folder_name)
    os.makedirs(folder)
    copy = os.path.join(folder, "intro2")
    shutil.copy2(ctx.bin("intro2"), copy)
    p = Program(d, copy)
    p.screen("briefing")
    d.key("Return")
    box = message_box(d, "intro2")
    wait_until("the box to get the keyboard focus", lambda: d.focus() == box.id, 5)
    p.drawn(box)
    shot = d.shot()
    shot.save_png(os.path.join(ctx.work, f"box-{len(os.listdir(ctx.work))}.png"))
    d.key("Return")
    p.ends_with(2)
    return box, shot.crop(*box.rect())


@case("text.failure_box_draws_a_cafe_folder_as_its_characters")
def _(ctx):
    """The right text for café differs from cafe only by the accent: é is e's
    glyph with an accent above, on e's advance, so every other pixel of the
    box is the same. Drawn a byte at a time, it is two other letters, and
    all that follows on its line moves."""
    d = ctx.open_display()
    plain_box, plain = failure_box_naming(ctx, d, "cafe")
    box, accented = failure_box_naming(ctx, d, "caf\u00e9")
    check((box.w, box.h) == (plain_box.w, plain_box.h), f"the box for café is {box}, for cafe {plain_box}")
    changed = [(i // 3 % box.w, i // 3 // box.w) for i in range(0, len(plain), 3)
               if plain[i:i + 3] != accented[i:i + 3]]
    check(changed, "the box for café shows the same pixels as the one for cafe: no accent")
    xs, ys = [x for x, _ in changed], [y for _, y in changed]
    span = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    check(span[2] <= 12 and span[3] <= 10,
          f"the boxes for café and cafe differ across {span} (x, y, w, h), more than an accent over one letter")


# ---------------------------------------------------------------- little memory


class Limited(Program):
    """A program started with its address space limited to kb kilobytes."""

    def __init__(self, display, path, kb):
        self.display, self.path = display, path
        self.name = os.path.basename(path)
        self.proc = display.spawn(["/bin/sh", "-c", 'ulimit -v "$0" && exec "$1"', str(kb), path],
                                  log=f"{self.name}.log", err_log=f"{self.name}.err")
        self.pid = self.proc.pid
        self.status = None


def mapped_kb(path):
    """The address space the kernel maps for an ELF program's own segments
    (its PT_LOAD entries), in KB: below it, exec itself fails and the kernel
    kills the process before any of our code or the loader runs."""
    with open(path, "rb") as f:
        head = f.read(64)
        check(head[:4] == b"\x7fELF" and head[4] == 2, f"{path} is not a 64-bit ELF file")
        phoff, = struct.unpack_from("<Q", head, 32)
        phentsize, phnum = struct.unpack_from("<HH", head, 54)
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    total = 0
    for i in range(phnum):
        kind, = struct.unpack_from("<I", table, i * phentsize)
        if kind == 1:  # PT_LOAD
            total += struct.unpack_from("<Q", table, i * phentsize + 40)[0]  # p_memsz
    return -(-total // 1024)


def started_with(ctx, d, kb):
    """lobby with kb KB of address space: "loader" where the dynamic loader
    could not load it, "refused" where it ended with one line and status 1
    before showing anything, "menu" where its menu showed and then kept
    working: a hover's hint, Play game, and Continue with the level missing,
    which gives the box and status 2."""
    p = Limited(d, ctx.bin("lobby"), kb)
    wait_until(lambda: f"lobby with {kb} KB to end or show its menu (windows: {p.windows()})",
               lambda: p.proc.poll() is not None or [w for w in p.mapped() if is_screen(w, "menu")], 20)
    if p.proc.poll() is None:
        # A menu that shows has all it needs: the face, the font look-up
        # after the first frame, its hover's redraw, and the box.
        try:
            menu = p.screen("menu")
            time.sleep(1.5)  # the font look-up, after the first frame
            base.hint_after_hover(d, menu, base.STORYLINE, base.des(d, menu))
            d.click(base.centre(menu, base.PLAY))
            brief = p.screen("briefing", not_id=menu.id, focused=False)
            d.click(base.centre(brief, base.CONTINUE))
            box = message_box(d, "lobby")
            d.click(base.centre(box, base.box_ok(box)))
        except Failure as error:
            raise Failure(f"with {kb} KB the menu showed, then: {error}; lobby wrote {p.errors()!r}") from None
        status, err = p.wait_exit(), p.errors()
        check(status == 2 and not err, f"with {kb} KB the box ended lobby with {status} and {err!r}, not 2")
        p.ends_with(2)
        return "menu", None
    status, err = p.wait_exit(), p.errors()
    p.ends_with(status)
    if "error while loading shared libraries" in err:  # the loader's, before the program is
        return "loader", err
    check(status == 1 and err.startswith("lobby: ") and err.count("\n") == 1 and err.endswith("\n"),
          f"with {kb} KB lobby ended with {status} and wrote {err!r}, not one line and status 1")
    return "refused", err.strip()


@case("memory.too_little_to_start_one_line_and_status_1_else_the_menu")
def _(ctx):
    """From the least address space the kernel can map lobby in, up: a start
    ends with one line naming the program and status 1 (no thread, no memory,
    no display connection) before anything shows, or shows the menu, which
    then keeps working through a hover and the box (see started_with). Near
    the edge either may come, as the address space falls out differently
    each time; a few steps above it, the menu comes each time."""
    d = ctx.open_display()
    seen = {"loader": [], "refused": [], "menu": []}
    # Where the loader and the stack have room beside the program's own
    # segments, on a step of 512 KB.
    kb = max(2048, -(-(mapped_kb(ctx.bin("lobby")) + 1024) // 512) * 512)
    while len(seen["menu"]) < 2:
        check(kb < 256 * 1024, f"lobby never showed its menu: {seen['refused'][-3:]}")
        outcome, err = started_with(ctx, d, kb)
        check(outcome != "loader" or not seen["refused"] + seen["menu"],
              f"the loader failed at {kb} KB after lobby had run at less: {err!r}")
        seen[outcome].append((kb, err))
        kb += 512
    # The edge itself, finer: whatever comes there must be one of the two.
    edge = seen["menu"][0][0]
    for at in range(edge - 512 + 128, edge, 128):
        outcome, err = started_with(ctx, d, at)
        seen[outcome].append((at, err))
    for above in (1024, 4096):
        started_with(ctx, d, kb + above)
    refused = seen["refused"]
    check(refused, f"lobby started at once at {seen['menu'][0][0]} KB: no start that failed was seen")
    print(f"{len(refused)} starts refused, from {refused[0][0]} to {refused[-1][0]} KB:"
          f" {sorted(set(e for _, e in refused))}; the menu at {[k for k, _ in seen['menu']]} KB")


if __name__ == "__main__":
    sys.exit(base.main(listed=[name for name in base.CASES if name not in BASE_CASES]))

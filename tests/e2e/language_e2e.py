#!/usr/bin/env python3
"""End-to-end cases of the screens in the player's language on Linux, run by
the same machinery as screens_e2e.py (its displays, programs and checks):
the language comes from the environment, and each screen shows exactly as
the snapshot tool draws it in that language.

  language_e2e.py --list
  language_e2e.py [screens_e2e.py's options] CASE
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screens_e2e as base  # noqa: E402
from screens_e2e import case  # noqa: E402
from linux_host import Program, game_folder, launched_once  # noqa: E402
from xsession import check  # noqa: E402
from xsession import Picture  # noqa: E402

BASE_CASES = set(base.CASES)
SCREENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "screens")
LOCALE_VARIABLES = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")


def snapshot(language, name):
    """A screen as the snapshot tool drew it (docs/screens, tools/contact-sheet)."""
    path = os.path.join(SCREENS, *([language] if language else []), name)
    done = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "ppm:-"], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    check(done.returncode == 0, f"convert cannot read {path}: {done.stderr.decode(errors='replace').strip()}")
    return Picture.from_ppm(done.stdout)


def environment(ctx, d, **variables):
    """The display's environment with only these locale variables, and no
    fonts but the bundled face, in which the snapshots are drawn."""
    env = {k: v for k, v in d.env.items() if k not in LOCALE_VARIABLES}
    no_faces = os.path.join(ctx.work, "no-faces.conf")
    with open(no_faces, "w") as f:
        f.write(f'<?xml version="1.0"?>\n<fontconfig><cachedir>{ctx.work}/fc-cache</cachedir></fontconfig>\n')
    env["FONTCONFIG_FILE"] = no_faces
    env.update(variables)
    return env


def shows_as_drawn(d, p, win, language, name):
    p.drawn(win)
    whole = d.shot()
    expected = snapshot(language, name)
    same = whole.crop(*win.rect()) == expected.crop(0, 0, expected.width, expected.height)
    if not same:
        whole.save_png(os.path.join(d.work, f"seen-{language or 'en'}-{name}"))
    check(same, f"{name} does not show as the {language or 'English'} snapshot draws it")


@case("language.french_menu_from_lang")
def _(ctx):
    d = ctx.open_display()
    p = Program(d, ctx.bin("lobby"), env=environment(ctx, d, LANG="fr_FR.UTF-8"))
    shows_as_drawn(d, p, p.screen("menu"), "fr", "lobby-Form1.png")
    d.key("alt+F4")
    p.ends_with(0)


@case("language.french_briefing_continue_launches_level1")
def _(ctx):
    """Play game, then the French briefing's Continue: Level1.exe starts as it
    always did, whatever the language."""
    d = ctx.open_display()
    folder, copy = game_folder(ctx, ctx.bin("lobby"), "Level1.exe")
    p = Program(d, copy, cwd=ctx.work, env=environment(ctx, d, LANG="fr_FR.UTF-8"))
    menu = p.screen("menu")
    d.key("Return")
    shows_as_drawn(d, p, p.screen("briefing", not_id=menu.id), "fr", "lobby-Midpoint1.png")
    d.key("Return")
    p.ends_with(0)
    launched_once(folder, "Level1.exe")


@case("language.english_as_declared")
def _(ctx):
    """C, POSIX, English, an unset environment and a language not shipped all
    show the English menu, pixel for pixel; so does LANGUAGE under C."""
    d = ctx.open_display()
    for variables in ({"LANG": "C"}, {"LC_ALL": "POSIX", "LANGUAGE": "fr"}, {"LANG": "en_US.UTF-8"}, {},
                      {"LANG": "ja_JP.UTF-8"}):
        p = Program(d, ctx.bin("lobby"), env=environment(ctx, d, **variables))
        shows_as_drawn(d, p, p.screen("menu"), None, "lobby-Form1.png")
        d.key("alt+F4")
        p.ends_with(0)


@case("language.first_of_the_language_list")
def _(ctx):
    d = ctx.open_display()
    p = Program(d, ctx.bin("lobby"), env=environment(ctx, d, LANGUAGE="xx:pl:de", LANG="en_US.UTF-8"))
    shows_as_drawn(d, p, p.screen("menu"), "pl", "lobby-Form1.png")
    d.key("alt+F4")
    p.ends_with(0)


if __name__ == "__main__":
    sys.exit(base.main(listed=[name for name in base.CASES if name not in BASE_CASES]))

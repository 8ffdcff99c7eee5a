#!/usr/bin/env python3
"""Tests of the Linux programs as players get them (cpack --preset linux).

  package_test.py files   --cpack CPACK --config CPackConfig.cmake --work DIR --program NAME=PATH...
      makes the .deb and the .tar.gz and checks what they hold and declare,
      the desktop entry, icon and metainfo included (desktop-file-validate,
      appstreamcli validate-tree);
  package_test.py install --work DIR --standin PATH
      installs the .deb that `files` made with apt-get in a clean Debian 12
      root, without what it only recommends (SDL2), and plays the menu there,
      started by its desktop entry's Exec line,
      on a virtual display, up to the start of Level1.exe beside it.

The clean root is a minimal Debian 12 (debootstrap --variant=minbase, made
once and kept as a tar file in DIR), entered with chroot: no compiler, no
build tools and no X libraries until the package brings what it needs. The X
server is this machine's Xvfb, reached through its abstract socket. chroot
and mount need root: `install` runs itself again through sudo where it does
not run as root, and is skipped (status 77, CTest's skip) where sudo would ask
for a password. Run through sudo, it leaves nothing of root's in the caller's
tree: the root it unpacks lives in a temporary folder outside it, and what it
keeps there (the clean root's tar file, the play folder) is handed back to the
caller.
"""

import argparse
import glob
import os
import re
import shlex
import shutil
import stat
import subprocess
import struct
import sys
import tarfile
import tempfile
import time
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e_support"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e"))
from xsession import CONTINUE, PLAY, Failure, centre, check, notice, open_display, wait_until  # noqa: E402
from driver import records  # noqa: E402
from linux_host import Display, Program  # noqa: E402

PROGRAMS = ["ending", "intro2", "intro3", "intro4", "lobby"]
FOLDER = "opt/toviks-adventure"
DEB = "toviks-adventure_1.00_amd64.deb"
TGZ = "toviks-adventure-1.00-linux-x86_64.tar.gz"
SUITE = "bookworm"  # Debian 12
# The name the desktop knows the game by: desktop entry, icon, metainfo, window class.
DESKTOP_ID = "io.github.toviks_adventure.ToviksAdventure"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# What the .deb puts in /usr and the archive in its folder's share/.
DESKTOP_FILES = sorted([f"share/applications/{DESKTOP_ID}.desktop", f"share/metainfo/{DESKTOP_ID}.metainfo.xml",
                        f"share/icons/hicolor/scalable/apps/{DESKTOP_ID}.svg"]
                       + [f"share/icons/hicolor/{s}x{s}/apps/{DESKTOP_ID}.png" for s in ICON_SIZES])
LIGHT_BLUE, YELLOW = (181, 237, 255), (255, 255, 0)
SDL_PACKAGE = "libsdl2-2.0-0"
SKIPPED = 77  # the install test's SKIP_RETURN_CODE
# ldconfig, debootstrap, chroot and mount live there, which a user's PATH on
# Debian leaves out.
SYSTEM_FOLDERS = ("/usr/local/sbin", "/usr/sbin", "/sbin")


def with_system_folders(path):
    parts = [p for p in path.split(os.pathsep) if p]
    return os.pathsep.join(parts + [f for f in SYSTEM_FOLDERS if f not in parts])


def run(args, timeout=600, **kwargs):
    done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout, **kwargs)
    out = done.stdout.decode(errors="replace")
    check(done.returncode == 0, f"{' '.join(args[:4])} failed ({done.returncode}):\n{out[-3000:]}")
    return out


# ------------------------------------------------------------------ files


OPTIONAL = (b"libSDL2", b"libdbus-1")
SONAME = re.compile(rb"lib[A-Za-z0-9_.+-]+?\.so\.[0-9]+(?![0-9.])")


def loaded_packages(paths):
    """The packages whose libraries the programs load, as the system names them:
    those they need to start, and those they open at their first call (named
    in the program); SDL's, opened only for game controllers, and libdbus-1,
    opened only while a screen reader is on, are not counted."""
    needed = {line.split("[", 1)[1].rstrip("]") for path in paths for line in run(["readelf", "-d", path]).splitlines()
              if "(NEEDED)" in line}
    for path in paths:
        with open(path, "rb") as f:
            needed |= {m.decode() for m in SONAME.findall(f.read()) if not m.startswith(OPTIONAL)}
    places = {}
    for line in run(["ldconfig", "-p"]).splitlines()[1:]:
        name, _, where = line.strip().partition(" => ")
        if "x86-64" in name:
            places.setdefault(name.split(" ", 1)[0], where)
    missing = sorted(needed - set(places))
    check(not missing, f"the programs need {missing}, which ldconfig does not know")
    # With /usr merged, dpkg may list a library under /usr or not: ask for both.
    files = sorted({places[n] for n in needed} | {os.path.realpath(places[n]) for n in needed})
    owners = subprocess.run(["dpkg", "-S"] + files, capture_output=True, text=True)
    found = {line.split(": ", 1)[1]: line.split(":", 1)[0] for line in owners.stdout.splitlines()}
    unowned = [places[n] for n in needed if places[n] not in found and os.path.realpath(places[n]) not in found]
    check(not unowned, f"no package owns {unowned}")
    return set(found.values())


def desktop_entry(text):
    """The [Desktop Entry] group's keys."""
    group = re.search(r"^\[Desktop Entry\]\n(.*?)(?=^\[|\Z)", text, re.M | re.S)
    check(group is not None, "the desktop file has no [Desktop Entry] group")
    return dict(line.split("=", 1) for line in group.group(1).splitlines() if "=" in line and line[0] != "#")


def exec_args(line):
    """An Exec value's arguments as freedesktop.org's rules for desktop entries split them, field codes dropped."""
    args, i = [], 0
    while i < len(line):
        if line[i] == " ":
            i += 1
            continue
        if line[i] == '"':
            end = i + 1
            while end < len(line) and line[end] != '"':
                end += 2 if line[end] == "\\" else 1
            check(end < len(line), f"Exec has an unclosed quote: {line}")
            args.append(re.sub(r'\\([\\"`$])', r"\1", line[i + 1:end]))
            i = end + 1
        else:
            end = line.find(" ", i)
            end = len(line) if end < 0 else end
            args.append(line[i:end])
            i = end
    return [a for a in args if not re.fullmatch(r"%[fFuUdDnNickvm]", a)]


def check_desktop_files(root, where):
    """The desktop's files as installed under root/usr/share: valid to the tools
    the desktops use, and all naming the same id, the menu and the icon."""
    share = os.path.join(root, "usr", "share")
    entry_path = os.path.join(share, "applications", f"{DESKTOP_ID}.desktop")
    report = run(["desktop-file-validate", entry_path]).strip()
    check(not report, f"{where}: desktop-file-validate reports:\n{report}")
    with open(entry_path, encoding="utf-8") as f:
        entry = desktop_entry(f.read())
    wanted = {"Type": "Application", "Name": "Tovik's Adventure", "Icon": DESKTOP_ID, "StartupWMClass": DESKTOP_ID,
              "Terminal": "false"}
    for key, value in wanted.items():
        check(entry.get(key) == value, f"{where}: the desktop entry's {key} is {entry.get(key)!r}, expected {value!r}")
    check(exec_args(entry.get("Exec", "")) == [f"/{FOLDER}/lobby"],
          f"{where}: the desktop entry starts {entry.get('Exec')!r}, expected /{FOLDER}/lobby")
    check({"Game", "AdventureGame"} <= set(entry.get("Categories", "").split(";")),
          f"{where}: the desktop entry's Categories are {entry.get('Categories')!r}")

    # The metainfo, and what it names in the tree: its desktop entry. Warnings
    # fail it too; only pedantic notes pass.
    report = run(["appstreamcli", "validate-tree", "--no-net", "--no-color", root])
    check(re.search(r"^\s*[EW]: ", report, re.M) is None, f"{where}: appstreamcli validate-tree reports:\n{report}")
    metainfo = os.path.join(share, "metainfo", f"{DESKTOP_ID}.metainfo.xml")
    component = ElementTree.parse(metainfo).getroot()
    found = {"id": component.findtext("id"), "launchable": component.findtext("launchable"),
             "release": [r.get("version") for r in component.iter("release")]}
    expected = {"id": DESKTOP_ID, "launchable": f"{DESKTOP_ID}.desktop", "release": ["1.00"]}
    check(found == expected, f"{where}: the metainfo says {found}, expected {expected}")

    # Each PNG is the size of the folder it sits in.
    for size in ICON_SIZES:
        with open(os.path.join(share, f"icons/hicolor/{size}x{size}/apps/{DESKTOP_ID}.png"), "rb") as f:
            head = f.read(24)
        got = struct.unpack(">II", head[16:24]) if head[:8] == b"\x89PNG\r\n\x1a\n" else None
        check(got == (size, size), f"{where}: the icon in {size}x{size} is {got or 'not a PNG'}")
    with open(os.path.join(share, f"icons/hicolor/scalable/apps/{DESKTOP_ID}.svg"), encoding="utf-8") as f:
        svg = f.read()
    check("<svg" in svg and "include" not in svg, f"{where}: the scalable icon is not a standalone SVG")


def files(args):
    out = os.path.join(args.work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    run([args.cpack, "--config", args.config, "-B", out], timeout=300)
    made = sorted(os.path.basename(p) for p in glob.glob(os.path.join(out, "*.*")) if os.path.isfile(p))
    check(made == sorted([DEB, TGZ]), f"cpack made {made}, expected {sorted([DEB, TGZ])}")
    deb = os.path.join(out, DEB)

    fields = {}
    for line in run(["dpkg-deb", "--field", deb]).splitlines():
        if line[:1] not in (" ", ""):
            key, _, value = line.partition(": ")
            fields[key] = value
    for key, value in {"Package": "toviks-adventure", "Version": "1.00", "Architecture": "amd64"}.items():
        check(fields.get(key) == value, f"{DEB}: {key} is {fields.get(key)!r}, expected {value!r}")
    # Depends must name exactly the packages whose libraries the programs
    # load; SDL2, which they open only for game controllers, is recommended.
    def names(field):
        return {d.strip().split(" ", 1)[0] for d in fields.get(field, "").split(",") if d.strip()}

    depends, recommends = names("Depends"), names("Recommends")
    given = dict(item.split("=", 1) for item in args.program)
    check(sorted(given) == PROGRAMS, f"expected the programs {PROGRAMS}, got {sorted(given)}")
    loaded = loaded_packages(given.values())
    check(depends == loaded, f"{DEB}: Depends names {sorted(depends)}, the programs load from {sorted(loaded)}")
    for package in ("libx11-6", "libfreetype6", "libfontconfig1"):
        check(package in depends, f"{DEB}: Depends does not name {package}")
    check(recommends == {SDL_PACKAGE}, f"{DEB}: Recommends names {sorted(recommends)}, not {SDL_PACKAGE} alone")
    check(SDL_PACKAGE not in depends, f"{DEB}: Depends names {SDL_PACKAGE}, which no program links")

    wanted = sorted(PROGRAMS + ["README.txt"])
    listing = run(["dpkg-deb", "--contents", deb]).splitlines()
    entries = {line.split()[-1].lstrip("./"): line.split()[0] for line in listing}
    regular = sorted(p for p, mode in entries.items() if mode.startswith("-"))
    expected = sorted([f"{FOLDER}/{n}" for n in wanted] + [f"usr/{p}" for p in DESKTOP_FILES])
    check(regular == expected, f"{DEB} holds {regular}, expected {expected}")
    for name in PROGRAMS:
        check(entries[f"{FOLDER}/{name}"] == "-rwxr-xr-x", f"{DEB}: {name} has mode {entries[f'{FOLDER}/{name}']}")
    unpacked = os.path.join(out, "deb")
    run(["dpkg-deb", "--extract", deb, unpacked])
    check_desktop_files(unpacked, DEB)

    with tarfile.open(os.path.join(out, TGZ)) as tgz:
        members = [m for m in tgz.getmembers() if m.isfile()]
        top = TGZ[: -len(".tar.gz")]
        check(sorted(m.name for m in members) == sorted(f"{top}/{n}" for n in wanted + DESKTOP_FILES),
              f"{TGZ} holds {sorted(m.name for m in members)}, expected {wanted + DESKTOP_FILES} in {top}/")
        for m in members:
            executable = os.path.basename(m.name) in PROGRAMS
            check(bool(m.mode & stat.S_IXUSR) == executable, f"{TGZ}: {m.name} has mode {m.mode:o}")
            data = tgz.extractfile(m).read()
            if m.name.startswith(f"{top}/share/"):
                with open(os.path.join(unpacked, "usr", m.name[len(top) + 1:]), "rb") as f:
                    check(f.read() == data, f"{TGZ}: {m.name} differs from the one in {DEB}")
            elif executable:
                check(b".symtab" not in data, f"{TGZ}: {m.name} is not stripped")
            else:
                text = data.decode()
                check("@" not in text and "1.00" in text, f"{TGZ}: README.txt was not filled in")
                for level in ("Level1.exe", "Level2.exe", "Level3.exe", "Level4.exe", "/" + FOLDER):
                    check(level in text, f"README.txt does not say where {level} goes")
                check(f"share/applications/{DESKTOP_ID}.desktop" in text,
                      "README.txt does not say how to add the menu entry from the archive")
    print(f"{DEB} and {TGZ}: ok; Depends: {fields['Depends']}; Recommends: {fields['Recommends']}")


# ------------------------------------------------------------------ a clean root


def base_of(work):
    return os.path.join(work, f"debian-{SUITE}-minbase.tar")


def clean_root(work, scratch):
    """A fresh copy of a minimal Debian 12 in scratch, made by debootstrap the
    first time and kept as a tar file in work."""
    base = base_of(work)
    if not os.path.exists(base):
        print(f"making a minimal Debian 12 root with debootstrap (once, about 2 minutes): {base}", flush=True)
        made = os.path.join(scratch, "debootstrap")
        run(["debootstrap", "--variant=minbase", SUITE, made], timeout=1800)
        run(["tar", "-C", made, "-cf", base + ".part", "."], timeout=600)
        hand_back(base + ".part")
        run(["rm", "-rf", made])
        os.replace(base + ".part", base)
    root = os.path.join(scratch, "root")
    os.makedirs(root)
    run(["tar", "-C", root, "-xf", base], timeout=600)
    run(["cp", "/etc/resolv.conf", os.path.join(root, "etc/resolv.conf")])
    run(["mount", "-t", "proc", "proc", os.path.join(root, "proc")])
    return root


def unmount_all(root):
    """Everything mounted under root, innermost first, so that removing it
    cannot reach into a mounted file system."""
    with open("/proc/self/mounts") as f:
        points = [line.split()[1] for line in f]
    for point in sorted((p for p in points if p == root or p.startswith(root + "/")), reverse=True):
        run(["umount", "-l", point])


def in_root(root, *command, timeout=600):
    env = ["env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8", "DEBIAN_FRONTEND=noninteractive"]
    return run(["chroot", root] + env + list(command), timeout=timeout)


def hand_back(path):
    """Gives what root made in the caller's tree to the user who ran sudo, so
    that they can remove it (rm -rf build) as themselves."""
    uid, gid = os.environ.get("SUDO_UID"), os.environ.get("SUDO_GID")
    if os.geteuid() == 0 and uid and gid and os.path.lexists(path):
        run(["chown", "-R", "--no-dereference", f"{uid}:{gid}", path])


def sudo_without_prompt():
    """Whether sudo gives root here without asking for a password."""
    if shutil.which("sudo") is None:
        return False
    return subprocess.run(["sudo", "-n", "true"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def install(args):
    if os.geteuid() != 0 and not sudo_without_prompt():
        print("SKIPPED: linux_package_install needs root (chroot, mount), and sudo here would ask for a password;"
              " run `sudo -v` before the tests, or run them as root", flush=True)
        return SKIPPED
    if not os.path.exists(base_of(args.work)):
        # Before sudo, which keeps the descriptor from the test.
        notice("linux_package_install: making its clean root, a minimal Debian 12, with debootstrap (first run"
               " only): about 2 minutes, with nothing shown meanwhile")
    if os.geteuid() != 0:
        # As setup does: root through sudo, here without a prompt.
        os.execvp("sudo", ["sudo", "-n", "--preserve-env=PATH", sys.executable] + sys.argv)
    deb = os.path.join(args.work, "out", DEB)
    check(os.path.exists(deb), f"{deb} is missing: the test linux_package makes it")
    print("where: a clean root, a minimal Debian 12 made by debootstrap --variant=minbase and entered with chroot;"
          " the X server is this machine's Xvfb", flush=True)
    # The unpacked root is root's and has /proc mounted in it: outside the
    # caller's tree, so that a run cut short leaves nothing of it there.
    scratch = tempfile.mkdtemp(prefix="package-install-", dir="/var/tmp")
    play = os.path.join(args.work, "play")
    try:
        return play_in_clean_root(args, scratch, play)
    finally:
        unmount_all(scratch)
        run(["rm", "-rf", scratch])
        hand_back(play)


def play_in_clean_root(args, scratch, work):
    deb = os.path.join(args.work, "out", DEB)
    root = clean_root(args.work, scratch)
    display = None
    try:
        missing = in_root(root, "sh", "-c", "for t in cc gcc g++ c++ clang make cmake ninja pkg-config; do"
                          " command -v $t; done; ls /usr/lib/x86_64-linux-gnu | grep -c -e libSDL2 -e libX11 || true")
        check(missing.strip() == "0", f"the root is not clean, it has:\n{missing}")

        started = time.monotonic()
        run(["cp", deb, os.path.join(root, "tmp", DEB)])
        in_root(root, "apt-get", "update")
        # What it depends on alone: the programs must run without SDL2,
        # which is only recommended (for game controllers).
        log = in_root(root, "apt-get", "install", "-y", "--no-install-recommends", f"/tmp/{DEB}", timeout=1200)
        summary = [line for line in log.splitlines() if "newly installed" in line]
        print(f"apt-get install --no-install-recommends ./{DEB}: {summary[0] if summary else '?'}"
              f" ({time.monotonic() - started:.0f} s)", flush=True)
        sdl = in_root(root, "sh", "-c", "ls /usr/lib/x86_64-linux-gnu | grep -c libSDL2 || true")
        check(sdl.strip() == "0", f"installing {DEB} without what it recommends brought SDL2 along")
        folder = os.path.join(root, FOLDER)
        check(sorted(os.listdir(folder)) == sorted(PROGRAMS + ["README.txt"]),
              f"/{FOLDER} holds {sorted(os.listdir(folder))}")

        # The stand-in as Level1.exe beside lobby; it records its start in a
        # file beside itself, which the player's account may write.
        level = os.path.join(folder, "Level1.exe")
        run(["install", "-m", "0755", args.standin, level])
        run(["install", "-m", "0666", "/dev/null", level + ".record"])

        # The menu's entry where desktops look for it, with its icon.
        entry_path = os.path.join(root, "usr/share/applications", f"{DESKTOP_ID}.desktop")
        check(os.path.isfile(entry_path), f"no desktop entry in /usr/share/applications: {DESKTOP_ID}.desktop")
        for size in ICON_SIZES:
            icon = os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/{DESKTOP_ID}.png")
            check(os.path.isfile(icon), f"no {size}x{size} icon in the hicolor theme")
        with open(entry_path, encoding="utf-8") as f:
            command = exec_args(desktop_entry(f.read()).get("Exec", ""))
        check(command, "the desktop entry has no Exec line")

        # lobby as an ordinary account of the root, started the way a desktop
        # would: by its entry's Exec line, from the home folder.
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        display = open_display(lambda: Display(work))
        start = os.path.join(work, "lobby")
        with open(start, "w") as f:
            f.write(f"#!/bin/sh\nexec chroot --userspec=nobody:nogroup {shlex.quote(root)} env -i DISPLAY=$DISPLAY"
                    f" HOME=/tmp PATH=/usr/bin:/bin sh -c 'cd && exec \"$@\"' sh {shlex.join(command)}\n")
        os.chmod(start, 0o755)
        lobby = Program(display, start)
        menu = lobby.screen("menu")
        shot = display.shot().crop(*menu.rect())
        pixels = [tuple(shot[i:i + 3]) for i in range(0, len(shot), 3)]
        for name, colour in (("light blue", LIGHT_BLUE), ("yellow", YELLOW)):
            share = pixels.count(colour) / len(pixels)
            check(share > 0.1, f"the menu is only {share:.0%} {name}")
        display.click(centre(menu, PLAY))
        briefing = lobby.screen("briefing", not_id=menu.id, focused=False)
        display.click(centre(briefing, CONTINUE))
        lobby.ends_with(0)
        runs = wait_until("Level1.exe to record its start", lambda: records(level + ".record"), 10)
        check(len(runs) == 1 and runs[0].get("argv0") == "Level1.exe" and runs[0].get("cwd") == "/" + FOLDER,
              f"Level1.exe did not start once from /{FOLDER}: {runs}")
        print(f"lobby, started by its desktop entry ({shlex.join(command)}), showed the menu and the briefing and"
              f" started Level1.exe beside it: ok")
    except Failure:
        if display:
            display.shot().save_png(os.path.join(display.work, "failure.png"))
            print(f"evidence in {display.work}", file=sys.stderr)
        raise
    finally:
        if display:
            display.close()


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("files")
    p.add_argument("--cpack", required=True)
    p.add_argument("--config", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--program", action="append", required=True, help="NAME=PATH")
    p = sub.add_parser("install")
    p.add_argument("--work", required=True)
    p.add_argument("--standin", required=True)
    args = parser.parse_args()
    os.environ["PATH"] = with_system_folders(os.environ.get("PATH", ""))
    os.makedirs(args.work, exist_ok=True)
    try:
        return {"files": files, "install": install}[args.command](args) or 0
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tests of the Linux programs as players get them (cpack --preset linux).

  package_test.py files   --cpack CPACK --config CPackConfig.cmake --work DIR --program NAME=PATH...
      makes the .deb and the .tar.gz and checks what they hold and declare;
  package_test.py install --work DIR --standin PATH
      installs the .deb that `files` made with apt-get in a clean Debian 12
      root, without what it only recommends (SDL2), and plays the menu there,
      on a virtual display, up to the start of Level1.exe beside it.

The clean root is a minimal Debian 12 (debootstrap --variant=minbase, made
once and kept as a tar file in DIR), entered with chroot: no compiler, no
build tools and no X libraries until the package brings what it needs. The X
server is this machine's Xvfb, reached through its abstract socket. chroot
and mount need root: `install` runs itself again through sudo where it does
not run as root.
"""

import argparse
import glob
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e_support"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e"))
from xsession import CONTINUE, PLAY, Failure, centre, check, open_display, wait_until  # noqa: E402
from screens_e2e import Display, Program, records  # noqa: E402

PROGRAMS = ["ending", "intro2", "intro3", "intro4", "lobby"]
FOLDER = "opt/toviks-adventure"
DEB = "toviks-adventure_1.00_amd64.deb"
TGZ = "toviks-adventure-1.00-linux-x86_64.tar.gz"
SUITE = "bookworm"  # Debian 12
LIGHT_BLUE, YELLOW = (181, 237, 255), (255, 255, 0)
SDL_PACKAGE = "libsdl2-2.0-0"


def run(args, timeout=600, **kwargs):
    done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout, **kwargs)
    out = done.stdout.decode(errors="replace")
    check(done.returncode == 0, f"{' '.join(args[:4])} failed ({done.returncode}):\n{out[-3000:]}")
    return out


# ------------------------------------------------------------------ files


def loaded_packages(paths):
    """The packages whose libraries the programs load, as the system names them."""
    needed = {line.split("[", 1)[1].rstrip("]") for path in paths for line in run(["readelf", "-d", path]).splitlines()
              if "(NEEDED)" in line}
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
    inside = sorted(p[len(FOLDER) + 1:] for p, mode in entries.items() if mode.startswith("-"))
    check(all(p.startswith(FOLDER) for p in entries if p and entries[p].startswith("-")),
          f"{DEB} installs outside /{FOLDER}: {sorted(entries)}")
    check(inside == wanted, f"{DEB} holds {inside} in /{FOLDER}, expected {wanted}")
    for name in PROGRAMS:
        check(entries[f"{FOLDER}/{name}"] == "-rwxr-xr-x", f"{DEB}: {name} has mode {entries[f'{FOLDER}/{name}']}")

    with tarfile.open(os.path.join(out, TGZ)) as tgz:
        members = [m for m in tgz.getmembers() if m.isfile()]
        top = TGZ[: -len(".tar.gz")]
        check(sorted(m.name for m in members) == sorted(f"{top}/{n}" for n in wanted),
              f"{TGZ} holds {sorted(m.name for m in members)}, expected {wanted} in {top}/")
        for m in members:
            executable = os.path.basename(m.name) in PROGRAMS
            check(bool(m.mode & stat.S_IXUSR) == executable, f"{TGZ}: {m.name} has mode {m.mode:o}")
            data = tgz.extractfile(m).read()
            if executable:
                check(b".symtab" not in data, f"{TGZ}: {m.name} is not stripped")
            else:
                text = data.decode()
                check("@" not in text and "1.00" in text, f"{TGZ}: README.txt was not filled in")
                for level in ("Level1.exe", "Level2.exe", "Level3.exe", "Level4.exe", "/" + FOLDER):
                    check(level in text, f"README.txt does not say where {level} goes")
    print(f"{DEB} and {TGZ}: ok; Depends: {fields['Depends']}; Recommends: {fields['Recommends']}")


# ------------------------------------------------------------------ a clean root


def clean_root(work):
    """A fresh copy of a minimal Debian 12, made by debootstrap the first time."""
    base = os.path.join(work, f"debian-{SUITE}-minbase.tar")
    if not os.path.exists(base):
        print(f"making a minimal Debian 12 root with debootstrap (once, a few minutes): {base}", flush=True)
        made = os.path.join(work, "debootstrap")
        unmount_all(made)
        run(["rm", "-rf", made])
        run(["debootstrap", "--variant=minbase", SUITE, made], timeout=1800)
        run(["tar", "-C", made, "-cf", base + ".part", "."], timeout=600)
        run(["rm", "-rf", made])
        os.replace(base + ".part", base)
    root = os.path.join(work, "root")
    unmount_all(root)
    run(["rm", "-rf", root])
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


def install(args):
    if os.geteuid() != 0:
        # As setup does: root through sudo, here without a prompt.
        os.execvp("sudo", ["sudo", "-n", "--preserve-env=PATH", sys.executable] + sys.argv)
    deb = os.path.join(args.work, "out", DEB)
    check(os.path.exists(deb), f"{deb} is missing: the test linux_package makes it")
    print("where: a clean root, a minimal Debian 12 made by debootstrap --variant=minbase and entered with chroot;"
          " the X server is this machine's Xvfb", flush=True)
    root = clean_root(args.work)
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

        # lobby as an ordinary account of the root, started the way a player
        # would: by its full path, from the home folder.
        work = os.path.join(args.work, "play")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        display = open_display(lambda: Display(work))
        start = os.path.join(work, "lobby")
        with open(start, "w") as f:
            f.write(f"#!/bin/sh\nexec chroot --userspec=nobody:nogroup {root} env -i DISPLAY=$DISPLAY"
                    f" HOME=/tmp PATH=/usr/bin:/bin sh -c 'cd && exec /{FOLDER}/lobby'\n")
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
        print(f"lobby from /{FOLDER} showed the menu and the briefing and started Level1.exe beside it: ok")
    except Failure:
        if display:
            display.shot().save_png(os.path.join(display.work, "failure.png"))
            print(f"evidence in {display.work}", file=sys.stderr)
        raise
    finally:
        if display:
            display.close()
        unmount_all(root)
        run(["rm", "-rf", root])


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
    os.makedirs(args.work, exist_ok=True)
    try:
        {"files": files, "install": install}[args.command](args)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the Windows programs as files, without running them.

  check_files.py programs --machine i386|x86-64 NAME=PATH ...
      each is a GUI program for that machine, imports only Windows' own DLLs,
      and carries the version resource players and installers see and the
      game's icon, 16 to 256 pixels
  check_files.py package --machine M --cpack CPACK --config CPackConfig.cmake --work DIR
      the players' zip holds the five programs for that machine and the readme
"""
import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile

MACHINES = {
    # name: (COFF machine, optional header magic, what the magic means)
    "i386": (0x014C, 0x10B, "PE32"),
    "x86-64": (0x8664, 0x20B, "PE32+"),
}
GUI_SUBSYSTEM = 2

# What comes with every Windows; anything else would have to be shipped.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll", "shell32.dll",
               "comctl32.dll", "ole32.dll", "shlwapi.dll"}

DESCRIPTIONS = {
    "lobby": "Tovik's Adventure menu",
    "intro2": "Level 2 briefing",
    "intro3": "Level 3 briefing",
    "intro4": "Level 4 briefing",
    "ending": "Tovik's Adventure ending",
}
PROGRAMS = sorted(DESCRIPTIONS)
# The game's icon as assets/icon/icon.ico holds it: Explorer picks from these
# by the view's size and the display's scale.
ICON_SIZES = [16, 24, 32, 48, 64, 256]
RT_ICON, RT_GROUP_ICON = 3, 14


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------- PE reading


class Pe:
    def __init__(self, data, name):
        self.data, self.name = data, name
        check(data[:2] == b"MZ", "%s: not an executable (no MZ header)" % name)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        check(data[pe:pe + 4] == b"PE\0\0", "%s: no PE signature" % name)
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        check(self.magic in (0x10B, 0x20B), "%s: unknown optional header magic %#x" % (name, self.magic))
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        directories = optional + (96 if self.magic == 0x10B else 112)
        count = struct.unpack_from("<I", data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            size, address, raw_size, raw_at = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((address, max(size, raw_size), raw_at))

    def at(self, rva):
        for address, size, raw_at in self.sections:
            if address <= rva < address + size:
                return raw_at + rva - address
        raise Failure("%s: address %#x lies in no section" % (self.name, rva))

    def c_string(self, rva):
        start = self.at(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self):
        rva, size = self.directories[1]
        dlls = []
        if not size:
            return dlls
        at = self.at(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, at)
            if not (lookup or name or thunks):
                return dlls
            dlls.append(self.c_string(name))
            at += 20

    def resource(self, kind, ident):
        """The bytes of the first language of resource (kind, ident)."""
        rva, size = self.directories[2]
        check(size, "%s: has no resources" % self.name)
        base = self.at(rva)

        def entries(offset):
            named, numbered = struct.unpack_from("<HH", self.data, base + offset + 12)
            for i in range(named + numbered):
                yield struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)

        def child(offset, wanted):
            for name, target in entries(offset):
                if wanted is None or name == wanted:
                    return target
            return None

        level = child(0, kind)
        check(level is not None and level & 0x80000000, "%s: no resource of type %d" % (self.name, kind))
        level = child(level & 0x7FFFFFFF, ident)
        check(level is not None and level & 0x80000000, "%s: no resource %d of type %d" % (self.name, ident, kind))
        leaf = child(level & 0x7FFFFFFF, None)
        check(leaf is not None and not leaf & 0x80000000, "%s: resource %d has no data" % (self.name, ident))
        data_rva, data_size = struct.unpack_from("<II", self.data, base + leaf)
        start = self.at(data_rva)
        return self.data[start:start + data_size]


def version_info(block):
    """Parses VS_VERSIONINFO: (file version, product version, {string: value})."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        end = block.index(b"\0\0", at + 6)
        while (end - at - 6) % 2:
            end = block.index(b"\0\0", end + 1)
        key = block[at + 6:end].decode("utf-16-le")
        value_at = (end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        value = block[value_at:value_at + value_bytes]
        children_at = (value_at + value_bytes + 3) & ~3
        children = []
        while children_at < at + length:
            child = node(children_at)
            children.append(child)
            children_at = (children_at + child[3] + 3) & ~3
        return key, value, children, length, kind

    key, fixed, children, _, _ = node(0)
    check(key == "VS_VERSION_INFO", "the version resource starts with %r" % key)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
    check(signature == 0xFEEF04BD, "the version resource has no fixed file info")

    def numbers(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    for name, _, tables, _, _ in children:
        if name == "StringFileInfo":
            for _, _, entries, _, _ in tables:
                for entry_key, value, _, _, _ in entries:
                    strings[entry_key] = value.decode("utf-16-le").rstrip("\0")
    return numbers(file_ms, file_ls), numbers(product_ms, product_ls), strings


# ---------------------------------------------------------------- checks


def icon_sizes(pe):
    """The sizes of icon group 1, each checked against the image it names: a
    32-bit DIB of twice its height (colour and mask) or a PNG."""
    group = pe.resource(RT_GROUP_ICON, 1)
    reserved, kind, count = struct.unpack_from("<HHH", group)
    check(reserved == 0 and kind == 1 and len(group) == 6 + 14 * count,
          "%s: icon group 1 is not an icon directory" % pe.name)
    sizes = []
    for i in range(count):
        width, height, _, _, _, bits, length, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        width, height = width or 256, height or 256
        image = pe.resource(RT_ICON, ident)
        check(len(image) == length, "%s: icon %d is %d bytes, its group says %d" % (pe.name, ident, len(image), length))
        if image[:8] == b"\x89PNG\r\n\x1a\n":
            got = struct.unpack_from(">II", image, 16)
        else:
            _, dib_width, dib_height, _, dib_bits = struct.unpack_from("<IiiHH", image)
            check(dib_bits == 32 and bits == 32, "%s: icon %d has %d bits a pixel" % (pe.name, ident, dib_bits))
            got = (dib_width, dib_height // 2)
        check(got == (width, height), "%s: icon %d is %dx%d, its group says %dx%d"
              % (pe.name, ident, got[0], got[1], width, height))
        sizes.append(width)
    return sorted(sizes)


def check_program(name, data, machine):
    wanted_machine, wanted_magic, format_name = MACHINES[machine]
    pe = Pe(data, name)
    check(pe.machine == wanted_machine, "%s: machine %#x, expected %#x (%s)" % (name, pe.machine, wanted_machine, machine))
    check(pe.magic == wanted_magic, "%s: optional header %#x, expected %s" % (name, pe.magic, format_name))
    check(pe.subsystem == GUI_SUBSYSTEM, "%s: subsystem %d, expected the GUI one" % (name, pe.subsystem))
    foreign = [d for d in pe.imported_dlls() if d.lower() not in SYSTEM_DLLS]
    check(not foreign, "%s: imports DLLs Windows does not have: %s" % (name, ", ".join(foreign)))

    file_version, product_version, strings = version_info(pe.resource(16, 1))
    check(file_version == (1, 0, 0, 0), "%s: file version %s" % (name, file_version))
    check(product_version == (1, 0, 0, 0), "%s: product version %s" % (name, product_version))
    program = os.path.splitext(os.path.basename(name))[0]
    expected = {
        "FileVersion": "1.00",
        "ProductVersion": "1.00",
        "ProductName": "Tovik's Adventure",
        "FileDescription": DESCRIPTIONS[program],
        "OriginalFilename": program + ".exe",
        "InternalName": program,
    }
    for key, value in expected.items():
        check(strings.get(key) == value, "%s: %s is %r, expected %r" % (name, key, strings.get(key), value))
    sizes = icon_sizes(pe)
    check(sizes == ICON_SIZES, "%s: its icon has the sizes %s, expected %s" % (name, sizes, ICON_SIZES))
    manifest = pe.resource(24, 1).decode("utf-8")
    check('level="asInvoker"' in manifest, "%s: the manifest does not run it as the invoking user" % name)
    # Declared DPI aware, or Windows stretches the screens into a blur.
    check(re.search(r"<dpiAwareness[^>]*>\s*PerMonitorV2\b", manifest) is not None,
          "%s: the manifest does not declare per-monitor (v2) DPI awareness" % name)
    check(re.search(r"<dpiAware[^>]*>\s*true\s*<", manifest) is not None,
          "%s: the manifest has no system-aware fallback for older Windows" % name)


def programs(args):
    given = dict(item.split("=", 1) for item in args.program)
    check(sorted(given) == PROGRAMS, "expected the programs %s, got %s" % (PROGRAMS, sorted(given)))
    for name, path in sorted(given.items()):
        with open(path, "rb") as f:
            check_program(path, f.read(), args.machine)
        print("%s: ok (%d bytes)" % (name, os.path.getsize(path)))


def package(args):
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    done = subprocess.run([args.cpack, "-G", "ZIP", "--config", args.config, "-B", args.work],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    check(done.returncode == 0, "cpack failed:\n" + done.stdout.decode(errors="replace"))
    zips = glob.glob(os.path.join(args.work, "*.zip"))
    check(len(zips) == 1, "cpack made %s" % (zips or "no zip"))
    with zipfile.ZipFile(zips[0]) as z:
        files = [n for n in z.namelist() if not n.endswith("/")]
        folders = {n.split("/")[0] for n in files}
        check(len(folders) == 1 and all("/" in n for n in files), "the zip does not hold one folder: %s" % files)
        inside = sorted(n.split("/", 1)[1] for n in files)
        wanted = sorted([p + ".exe" for p in PROGRAMS] + ["README.txt"])
        check(inside == wanted, "the zip holds %s, expected %s" % (inside, wanted))
        for name in files:
            if name.endswith(".exe"):
                check_program(name, z.read(name), args.machine)
        readme = z.read(next(n for n in files if n.endswith("README.txt")))
        check(b"\r\n" in readme and b"\n" not in readme.replace(b"\r\n", b""),
              "README.txt does not have Windows line ends throughout")
        text = readme.decode("utf-8")
        for level in ("Level1.exe", "Level2.exe", "Level3.exe", "Level4.exe"):
            check(level in text, "README.txt does not tell where %s goes" % level)
    print("%s: ok" % os.path.basename(zips[0]))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("programs")
    p.add_argument("--machine", choices=sorted(MACHINES), required=True)
    p.add_argument("program", nargs="+", help="NAME=PATH")
    p = sub.add_parser("package")
    p.add_argument("--machine", choices=sorted(MACHINES), required=True)
    p.add_argument("--cpack", required=True)
    p.add_argument("--config", required=True)
    p.add_argument("--work", required=True)
    args = parser.parse_args()
    try:
        {"programs": programs, "package": package}[args.command](args)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

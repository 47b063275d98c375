#!/usr/bin/python3
"""Prints a compound file's tree the way `interchange dump` does, read by olefile, a reader that
shares no code with either implementation the interchange checks compare."""
import sys
import zlib

import olefile


def escape(name):
    out = []
    for unit in name.encode("utf-16-le").hex(" ", 2).split():
        value = int(unit[2:4] + unit[0:2], 16)
        if 0x20 < value < 0x7F and value != 0x5C:
            out.append(chr(value))
        else:
            out.append("\\u%04X" % value)
    return "".join(out)


def units(name):
    return name.encode("utf-16-be")


def walk(ole, entry, path, lines):
    text = "/" + "/".join(escape(n) for n in path)
    if entry.entry_type in (olefile.STGTY_ROOT, olefile.STGTY_STORAGE):
        clsid = entry.clsid or "00000000-0000-0000-0000-000000000000"
        lines.append("storage %s clsid={%s} state=0x%08X" % (text, clsid.upper(), entry.dwUserFlags))
        for kid in sorted(entry.kids, key=lambda k: units(k.name)):
            walk(ole, kid, path + [kid.name], lines)
    else:
        data = ole.openstream(path).read() if entry.size else b""
        line = "stream %s size=%d crc32=%08X" % (text, entry.size, zlib.crc32(data))
        if len(data) != entry.size:
            line += " read=%d" % len(data)
        lines.append(line)


def main():
    # olefile walks each storage's tree by recursion, and writers leave trees thousands deep.
    sys.setrecursionlimit(100000)
    ole = olefile.OleFileIO(sys.argv[1])
    lines = []
    walk(ole, ole.root, [], lines)
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()

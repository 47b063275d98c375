#!/usr/bin/python3
"""check_olefile.py FILE EXPECTED_DIR: olefile, a reader that shares no code with ours, must read
FILE as exactly the tree of host files in EXPECTED_DIR, byte for byte, report no defect, and walk
it with Python's default recursion limit (olefile recurses over each storage's tree, so a
degenerate tree of thousands of entries breaks it). Each storage's tree must also be a valid
red-black tree: black root, no red child of a red node, the same black count on every path."""
import sys

from expected_tree import compare_sets, read_expected, report, show, slurp

try:
    import olefile
except ImportError:
    print("SKIP: olefile is not importable by /usr/bin/python3 (Debian: apt-get install python3-olefile)")
    sys.exit(77)

RED, BLACK = 0, 1


def check_tree(ole, storage, problems):
    """Walks one storage's tree without recursion; returns nothing, adds problems."""
    name = storage.name
    top = storage.sid_child
    if top == olefile.NOSTREAM:
        return
    if ole.direntries[top].color != BLACK:
        problems.append("the tree of %s has a red root" % name)
    black_heights = set()
    # (entry id, black nodes above and including it, parent is red)
    pending = [(top, 0, False)]
    while pending:
        sid, blacks, parent_red = pending.pop()
        entry = ole.direntries[sid]
        red = entry.color == RED
        if red and parent_red:
            problems.append("the tree of %s has a red child of a red entry (%s)" % (name, entry.name))
        blacks += 0 if red else 1
        for kid in (entry.sid_left, entry.sid_right):
            if kid == olefile.NOSTREAM:
                black_heights.add(blacks)
            else:
                pending.append((kid, blacks, red))
    if len(black_heights) > 1:
        problems.append("the tree of %s has paths of different black counts %s" % (name, sorted(black_heights)))


def entries_by_path(ole):
    """Every entry below the root, as olefile built the tree, by its path of names."""
    entries, pending = {}, [((), ole.root)]
    while pending:
        path, entry = pending.pop()
        for kid in entry.kids:
            entries[path + (kid.name,)] = kid
            pending.append((path + (kid.name,), kid))
    return entries


def main():
    path, expected_dir = sys.argv[1], sys.argv[2]
    problems = []
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    storages, streams = read_expected(expected_dir)
    found_streams = {tuple(p) for p in ole.listdir(streams=True, storages=False)}
    found_storages = {tuple(p) for p in ole.listdir(streams=False, storages=True)}
    compare_sets("stream", found_streams, set(streams), problems)
    compare_sets("storage", found_storages, storages, problems)
    entries = entries_by_path(ole)
    for stream in sorted(set(streams) & found_streams):
        want = slurp(streams[stream])
        entry = entries[stream]
        # What openstream does once it has found the entry; its lookup scans a storage's
        # children one by one, which would make reading 100,000 streams quadratic.
        data = ole._open(entry.isectStart, entry.size).read()
        if entry.size != len(want):
            problems.append("stream %s has size %d, not %d" % (show(stream), entry.size, len(want)))
        if data != want:
            problems.append("stream %s reads back different bytes (%d read)" % (show(stream), len(data)))
    for entry in ole.direntries:
        if entry is not None and entry.entry_type in (olefile.STGTY_ROOT, olefile.STGTY_STORAGE):
            check_tree(ole, entry, problems)
    ole.close()
    return report(problems, "ok: olefile reads %s as %d streams and %d storages"
                  % (path, len(streams), len(storages)))


if __name__ == "__main__":
    sys.exit(main())

"""The tree of host files a compound file must read back as: a directory per storage, a file per
stream. Paths are tuples of names from the root."""
import os


def read_expected(root):
    """Returns (storages, streams): the set of storage paths, and a dict of stream path to its
    host file."""
    storages, streams = set(), {}
    for dirpath, _dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        parts = () if rel == "." else tuple(rel.split(os.sep))
        if parts:
            storages.add(parts)
        for name in filenames:
            streams[parts + (name,)] = os.path.join(dirpath, name)
    return storages, streams


def slurp(path):
    with open(path, "rb") as f:
        return f.read()


def show(path):
    return "/".join(path)


def compare_sets(what, found, expected, problems):
    for path in sorted(expected - found)[:5]:
        problems.append("%s %s is missing" % (what, show(path)))
    for path in sorted(found - expected)[:5]:
        problems.append("%s %s should not be there" % (what, show(path)))


def report(problems, ok_message):
    """Prints the first problems and returns the exit status."""
    if problems:
        for line in problems[:20]:
            print("FAIL: " + line)
        if len(problems) > 20:
            print("... and %d more" % (len(problems) - 20))
        return 1
    print(ok_message)
    return 0

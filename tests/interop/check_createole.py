#!/usr/bin/python3
"""check_createole.py TOOL WORKDIR: files that `gsf createole` writes, from a tree of host files,
must read back byte for byte in ours through the inspection tool TOOL (`list`, `cat`, `check`),
and stay readable by gsf after ours changed them (`put`: one stream replaced, one added in a new
storage)."""
import os
import re
import shutil
import subprocess
import sys

from expected_tree import compare_sets, read_expected, report, show, slurp

GSF = shutil.which("gsf")
LINE = re.compile(r"^( *)(.*)  (?:stream (\d+)|storage(?:  \{[0-9A-F-]+\})?)$")


def content(seed, size):
    """Bytes that differ at every offset and from file to file."""
    state = seed * 2654435761 % 2**32 + 1
    out = bytearray(size)
    for i in range(size):
        state = (state * 1103515245 + 12345) % 2**31
        out[i] = state >> 23
    return bytes(out)


def make_input(root):
    """Streams at the mini stream's limits and past them, one of several MiB, nested storages and
    one storage of 2000 streams (gsf chains siblings into a degenerate tree)."""
    files = {
        "small": content(1, 100),
        "empty": b"",
        "largest_mini": content(2, 4095),
        "at_cutoff": content(3, 4096),
        "big": content(4, (3 << 20) + 77),
        "dir/inner": content(5, 5000),
        "dir/deeper/leaf": content(6, 10),
    }
    for i in range(2000):
        files["crowd/f%04d" % i] = b"%d" % i
    for name, data in files.items():
        host = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as f:
            f.write(data)
    return sorted({name.split("/")[0] for name in files})


def tool(*args):
    return subprocess.run(list(args), capture_output=True)


def tool_tree(listing):
    """Parses `list` output into (storages, streams with sizes)."""
    storages, streams, path = set(), {}, []
    lines = listing.decode("utf-8").splitlines()
    if not lines or lines[0] != "/  storage":
        raise ValueError("the listing does not start with the root: %r" % lines[:1])
    for line in lines[1:]:
        match = LINE.match(line)
        if match is None:
            raise ValueError("unexpected line in the listing: %r" % line)
        depth = len(match.group(1)) // 2
        path = path[: depth - 1] + [match.group(2)]
        if match.group(3) is None:
            storages.add(tuple(path))
        else:
            streams[tuple(path)] = int(match.group(3))
    return storages, streams


def check_ours(tool_path, stg, expected_dir, problems):
    storages, streams = read_expected(expected_dir)
    checked = tool(tool_path, "check", stg)
    if checked.returncode != 0 or checked.stdout != b"ok\n":
        problems.append("check %s: %r %r" % (stg, checked.stdout, checked.stderr))
    listed = tool(tool_path, "list", stg)
    if listed.returncode != 0:
        problems.append("list %s failed: %s" % (stg, listed.stderr.decode().strip()))
        return
    found_storages, found_streams = tool_tree(listed.stdout)
    compare_sets("stream", set(found_streams), set(streams), problems)
    compare_sets("storage", found_storages, storages, problems)
    for stream in sorted(streams):
        want = slurp(streams[stream])
        if stream in found_streams and found_streams[stream] != len(want):
            problems.append("list gives %s size %d" % (show(stream), found_streams[stream]))
        got = tool(tool_path, "cat", stg, show(stream))
        if got.returncode != 0 or got.stdout != want:
            problems.append("cat %s: status %d, %d bytes, %s" % (show(stream), got.returncode,
                            len(got.stdout), got.stderr.decode().strip()))


def check_gsf(stg, expected_dir, problems):
    storages, streams = read_expected(expected_dir)
    listed = subprocess.run([GSF, "list", stg], capture_output=True)
    found = set()
    for line in listed.stdout.decode("utf-8").splitlines()[1:]:
        fields = line.split()
        if fields[-1] != "*root*":
            found.add((fields[0], tuple(fields[-1].split("/"))))
    compare_sets("gsf stream", {p for k, p in found if k == "f"}, set(streams), problems)
    compare_sets("gsf storage", {p for k, p in found if k == "d"}, storages, problems)
    for stream in sorted(streams):
        if stream[0] == "crowd" and stream[-1] not in ("f0000", "f1999"):
            continue  # one process a stream: the ends of the crowd are enough
        got = subprocess.run([GSF, "cat", stg, show(stream)], capture_output=True)
        if got.returncode != 0 or got.stdout != slurp(streams[stream]):
            problems.append("gsf cat %s after put: %d bytes, %s" % (show(stream), len(got.stdout),
                            got.stderr.decode().strip()))


def main():
    if GSF is None:
        print("SKIP: gsf is not installed (Debian: apt-get install libgsf-bin)")
        return 77
    tool_path, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    tree = os.path.join(work, "tree")
    os.makedirs(tree)
    stg = os.path.join(work, "made.stg")
    made = subprocess.run([GSF, "createole", stg] + make_input(tree), cwd=tree, capture_output=True)
    if made.returncode != 0:
        return report(["gsf createole failed: %s" % made.stderr.decode().strip()], "")
    problems = []
    check_ours(tool_path, stg, tree, problems)

    # Changed by ours, read by gsf: the tree is changed the same way.
    replacement = content(7, 9000)
    added = content(8, 300)
    for name, data in (("dir/inner", replacement), ("new/added", added)):
        host = os.path.join(tree, *name.split("/"))
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as f:
            f.write(data)
        put = tool(tool_path, "put", stg, name, host)
        if put.returncode != 0:
            problems.append("put %s failed: %s" % (name, put.stderr.decode().strip()))
    check_gsf(stg, tree, problems)
    check_ours(tool_path, stg, tree, problems)
    return report(problems, "ok: ours reads what gsf createole wrote, and gsf reads it after put")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""check_gsf.py FILE EXPECTED_DIR: `gsf list` must show FILE as exactly the tree of host files in
EXPECTED_DIR, with their sizes, and `gsf cat` must give each stream's bytes (in a file of
thousands of streams, every 997th and the last: gsf takes long to open a file that large)."""
import shutil
import subprocess
import sys

from expected_tree import compare_sets, read_expected, report, show, slurp

GSF = shutil.which("gsf")


def gsf_list(path):
    """Returns (storages, streams with sizes) as `gsf list` prints them."""
    out = subprocess.run([GSF, "list", path], check=True, capture_output=True).stdout
    storages, streams = set(), {}
    for line in out.decode("utf-8").splitlines()[1:]:  # the first line names the file
        fields = line.split()
        kind, size, name = fields[0], int(fields[-2]), fields[-1]
        if name == "*root*":
            continue
        parts = tuple(name.split("/"))
        if kind == "d":
            storages.add(parts)
        else:
            streams[parts] = size
    return storages, streams


def main():
    if GSF is None:
        print("SKIP: gsf is not installed (Debian: apt-get install libgsf-bin)")
        return 77
    path, expected_dir = sys.argv[1], sys.argv[2]
    problems = []
    storages, streams = read_expected(expected_dir)
    found_storages, found_streams = gsf_list(path)
    # gsf lists a storage without children as it lists an empty stream ("f", size 0), its own
    # files' alike: take that line for the storage.
    for storage in storages:
        if not any(s[: len(storage)] == storage for s in streams) and found_streams.get(storage) == 0:
            del found_streams[storage]
            found_storages.add(storage)
    compare_sets("stream", set(found_streams), set(streams), problems)
    compare_sets("storage", found_storages, storages, problems)
    ordered = sorted(streams)
    to_read = ordered if len(ordered) <= 1000 else ordered[::997] + [ordered[-1]]
    for stream in ordered:
        if stream in found_streams and found_streams[stream] != len(slurp(streams[stream])):
            problems.append("gsf list gives %s size %d" % (show(stream), found_streams[stream]))
    # One process for all: gsf cat writes the members one after the other.
    got = subprocess.run([GSF, "cat", path] + [show(p) for p in to_read], capture_output=True)
    if got.returncode != 0:
        problems.append("gsf cat failed: %s" % got.stderr.decode().strip())
    at = 0
    for stream in to_read:
        want = slurp(streams[stream])
        if got.stdout[at : at + len(want)] != want:
            problems.append("gsf cat %s gives different bytes" % show(stream))
            break
        at += len(want)
    if not problems and at != len(got.stdout):
        problems.append("gsf cat gives %d bytes more than the streams hold" % (len(got.stdout) - at))
    return report(problems, "ok: gsf reads %s as %d streams (%d read back) and %d storages"
                  % (path, len(streams), len(to_read), len(storages)))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""untouched.py BEFORE AFTER TOUCHED: checks that every element of the tree dump BEFORE whose path
is not listed in TOUCHED (one path a line, as `interchange modify` prints them) is in the dump AFTER
exactly as it was. Prints each element that changed or went missing; exit code 1 if any did."""
import sys


def elements(path):
    with open(path, encoding="ascii") as dump:
        lines = [line.rstrip("\r\n") for line in dump if line.strip()]
    return {line.split(" ")[1]: line for line in lines}


def main():
    before, after = elements(sys.argv[1]), elements(sys.argv[2])
    with open(sys.argv[3], encoding="ascii") as listing:
        touched = {line.rstrip("\r\n") for line in listing if line.strip()}
    faults = 0
    for path, line in before.items():
        if path in touched or after.get(path) == line:
            continue
        faults += 1
        print("was:  %s\nnow:  %s" % (line, after.get(path, "(missing)")))
    if not before:
        print("no elements in %s" % sys.argv[1])
        faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

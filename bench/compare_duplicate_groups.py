#!/usr/bin/env python3
"""Compares two lists of duplicate groups in the form jdupes, fdupes and
find_duplicates --groups write: one path per line, groups separated by an
empty line. Prints "same" and exits 0 when both hold the same groups (order
of groups and of paths within them does not matter), else prints what
differs and exits 1.

    compare_duplicate_groups.py OURS THEIRS
"""
import sys


def groups(path):
    result, current = set(), []
    try:
        lines = open(path, encoding="utf-8", errors="surrogateescape")
    except OSError as error:
        # A peer that wrote nothing is a wrong listing, never a traceback.
        print(f"differ: {path} cannot be read ({error.strerror})")
        sys.exit(1)
    with lines:
        for line in lines:
            line = line.rstrip("\n")
            if line:
                current.append(line)
            elif current:
                result.add(frozenset(current))
                current = []
    if current:
        result.add(frozenset(current))
    return result


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    ours, theirs = groups(sys.argv[1]), groups(sys.argv[2])
    if ours == theirs:
        print(f"same: {len(ours)} groups, {sum(map(len, ours))} files")
        return 0
    only_ours, only_theirs = ours - theirs, theirs - ours
    print(f"differ: {len(only_ours)} groups only in {sys.argv[1]}, {len(only_theirs)} only in {sys.argv[2]}")
    for label, extra in (("only ours", only_ours), ("only theirs", only_theirs)):
        for group in sorted(extra, key=lambda g: sorted(g))[:5]:
            print(f"  {label}: {sorted(group)}")
    return 1


if __name__ == "__main__":
    sys.exit(main())

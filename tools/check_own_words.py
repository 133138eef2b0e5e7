#!/usr/bin/env python3
"""Fail when source code, comments, tests or build files speak of the
document the system was built from instead of saying what they do.

Usage: check_own_words.py REPO_ROOT DIR [DIR ...]
"""
import pathlib
import re
import sys

SUFFIXES = {".h", ".cpp", ".py", ".sh", ".cmake", ".txt", ".json"}
WORDS = re.compile(r"\bthe Parts?\b|\bPart \d+(\.\d+)?\b|\b[Ss]pecification\b|\bper spec\b|\bthe spec\b")


def main():
    root = pathlib.Path(sys.argv[1])
    bad = []
    for d in sys.argv[2:]:
        for path in sorted((root / d).rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if WORDS.search(line) and path.name != "check_own_words.py":
                    bad.append(f"{path.relative_to(root)}:{n}: {line.strip()}")
    for b in bad:
        print("refers to the specification:", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

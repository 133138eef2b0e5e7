#!/usr/bin/env python3
"""Fail when a product source file is not formatted as .clang-format says.

Usage: check_format.py CLANG_FORMAT REPO_ROOT DIR [DIR ...]
Runs `clang-format --dry-run -Werror` on every .h and .cpp below the given
directories and names the files it would change.
"""
import pathlib
import subprocess
import sys


def main():
    clang_format, root = sys.argv[1], pathlib.Path(sys.argv[2])
    files = sorted(p for d in sys.argv[3:] for p in (root / d).rglob("*") if p.suffix in (".h", ".cpp"))
    bad = []
    for path in files:
        run = subprocess.run([clang_format, "--dry-run", "-Werror", str(path)], cwd=root, capture_output=True,
                             text=True)
        if run.returncode != 0:
            bad.append(str(path.relative_to(root)))
    for b in bad:
        print("not formatted (clang-format -i " + b + "):", b)
    print(f"{len(files) - len(bad)} of {len(files)} files formatted")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

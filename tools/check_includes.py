#!/usr/bin/env python3
"""Fail when product code includes a system header outside the freestanding set.

Usage: check_includes.py REPO_ROOT DIR [DIR ...]
The C++ library headers are already kept out by -nostdinc++; this catches the
hosted C headers (<string.h>, <stdio.h>, ...) that the C library still offers.
"""
import pathlib
import re
import sys

ALLOWED = {"stdint.h", "stddef.h", "stdarg.h", "limits.h", "stdbool.h"}
ALLOWED_PREFIXES = ("openssl/",)  # libcrypto is the product's one outside library
INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')


def main():
    root = pathlib.Path(sys.argv[1])
    bad = []
    for d in sys.argv[2:]:
        for path in sorted((root / d).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(1) not in ALLOWED and not m.group(1).startswith(ALLOWED_PREFIXES):
                    bad.append(f"{path.relative_to(root)}:{n}: <{m.group(1)}>")
    for b in bad:
        print("hosted header in product code:", b)
    if bad:
        return 1
    print("product code includes only freestanding headers and OpenSSL")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fail when product static libraries reference symbols outside the allowlist.

Usage: check_undefined.py [--nm NM] ALLOWLIST LIB.a [LIB.a ...]
Symbols defined by any of the given libraries are internal and always allowed.
--nm names the nm to use (the cross build's, for AArch64 libraries).
"""
import subprocess
import sys


NM = "nm"


def symbols(lib, flag):
    # Demangled, one name per line, so the allowlist reads like the source.
    out = subprocess.run([NM, "-g", "-C", "--format=just-symbols", flag, lib],
                         check=True, capture_output=True, text=True).stdout
    return {line.strip() for line in out.splitlines()
            if line.strip() and not line.endswith(":")}


def main():
    global NM
    args = sys.argv[1:]
    if args[:1] == ["--nm"]:
        NM, args = args[1], args[2:]
    allow_file, libs = args[0], args[1:]
    exact, prefixes = set(), []
    with open(allow_file) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.endswith("*"):
                prefixes.append(line[:-1])
            else:
                exact.add(line)
    defined, undefined = set(), {}
    for lib in libs:
        defined |= symbols(lib, "--defined-only")
        for name in symbols(lib, "-u"):
            undefined.setdefault(name, set()).add(lib)
    bad = sorted(n for n in undefined
                 if n not in defined and n not in exact
                 and not any(n.startswith(p) for p in prefixes))
    for name in bad:
        print(f"not allowed: {name} (from {', '.join(sorted(undefined[name]))})")
    if bad:
        print(f"{len(bad)} undefined symbol(s) outside {allow_file}")
        return 1
    print(f"{len(libs)} product libraries: every undefined symbol is allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

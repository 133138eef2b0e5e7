#!/usr/bin/env python3
"""Fails when a fuzz target links product code without coverage instrumentation.

Usage: check_instrumented.py --link-dir DIR --product ARCHIVE... --maps MAP...

Each MAP is a fuzz target's GNU ld link map. Every archive member the target
pulled from a product ARCHIVE (a product library or its fuzz build), and
every object of the target's own compiled from a product source, must carry
libFuzzer's coverage sections (__sancov_*). Objects without code (tables,
the embedded root certificate) have nothing to instrument and pass.
"""
import argparse
import os
import re
import subprocess
import sys

# Product source folders, as they appear in an object's path under a
# target's CMakeFiles/<target>.dir/ (sources outside the target's own folder
# are mirrored under "__/").
PRODUCT_OBJECT = re.compile(r"\.dir/(?:__/)*(bounded|uefi|platform|loader|sigil)/.*\.o$")
MEMBER_LINE = re.compile(r"^(\S+\.a)\((\S+\.o)\)")
LOAD_LINE = re.compile(r"^LOAD (\S+\.o)$")


def linked_objects(map_path, product_archives, link_dir):
    """(archive or None, object) pairs of product code in one link map."""
    found = set()
    in_members = False
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Archive member included"):
                in_members = True
                continue
            if in_members and (line.startswith("Discarded input sections") or line.startswith("Memory Configuration")):
                in_members = False
            if in_members:
                m = MEMBER_LINE.match(line)
                archive = m and os.path.realpath(os.path.join(link_dir, m.group(1)))
                if archive in product_archives:
                    found.add((archive, m.group(2)))
                continue
            m = LOAD_LINE.match(line)
            if m and PRODUCT_OBJECT.search(m.group(1)):
                found.add((None, os.path.realpath(os.path.join(link_dir, m.group(1)))))
    return found


def section_table(path):
    """{member or path: [(section name, size, has code)]} from objdump -h."""
    out = subprocess.run(["objdump", "-h", path], check=True, capture_output=True, text=True).stdout
    tables = {}
    current = None
    lines = out.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"^(\S+):\s+file format", line)
        if m:
            current = os.path.basename(m.group(1))
            tables[current] = []
            continue
        m = re.match(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", line)
        if m and current is not None:
            flags = lines[i + 1] if i + 1 < len(lines) else ""
            tables[current].append((m.group(1), int(m.group(2), 16), "CODE" in flags))
    return tables


# Code the sanitizers add to every object, data-only ones too.
SANITIZER_CODE = (".text.asan.", ".text.sancov.", ".text.ubsan.")


def instrumented(sections):
    has_code = any(size > 0 and code and not name.startswith(SANITIZER_CODE) for name, size, code in sections)
    has_cov = any(name.startswith("__sancov_") for name, _, _ in sections)
    return has_cov or not has_code


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--product", nargs="+", required=True)
    p.add_argument("--maps", nargs="+", required=True)
    p.add_argument("--link-dir", required=True, help="where the links ran: relative map paths start there")
    args = p.parse_args()
    archives = {os.path.realpath(a) for a in args.product}
    tables = {}
    failures = 0
    for map_path in args.maps:
        target = os.path.basename(map_path).removesuffix(".map")
        objects = linked_objects(map_path, archives, args.link_dir)
        if not objects:
            print(f"{target}: links no product code ({map_path})")
            failures += 1
            continue
        bare = []
        for archive, obj in sorted(objects, key=lambda o: (o[0] or "", o[1])):
            source = archive or obj
            if source not in tables:
                tables[source] = section_table(source)
            sections = tables[source].get(os.path.basename(obj), [])
            if not instrumented(sections):
                bare.append(f"{os.path.basename(archive)}({obj})" if archive else obj)
        if bare:
            failures += 1
            print(f"{target}: {len(bare)} of {len(objects)} product objects without coverage instrumentation:")
            for b in bare:
                print(f"  {b}")
        else:
            print(f"{target}: {len(objects)} product objects, all instrumented")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fail when a program the build, the tests or the scripts run would be
missing on a fresh Debian machine set up from the packages file.

Usage: check_packages.py ROOT [--packages FILE] [--programs FILE]

Each program named in the programs file (default ROOT/scripts/programs.txt)
must be installed in Debian's system directories and come from a package
that the packages file (default ROOT/scripts/packages.txt) lists or that is
essential. A copy earlier on PATH (a /usr/local or a pyenv one) does not
count: a fresh machine has only Debian's. Programs the tree's scripts run
but that the programs file does not name fail too.
"""
import argparse
import os
import shutil
import subprocess
import sys

import program_scan


def entries(path):
    """The first word of each line that is neither blank nor a comment."""
    out = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                out.append(line.split()[0])
    return out


def split_arch(package):
    name, _, arch = package.partition(":")
    return name, arch or None


def listed(owner, packages, native):
    """Whether the packages file installs owner (name[:arch]): a package of
    another architecture only when listed with it."""
    name, arch = split_arch(owner)
    for entry in packages:
        e_name, e_arch = split_arch(entry)
        if e_name != name:
            continue
        if arch in (None, native, "all") and e_arch in (None, native):
            return True
        if arch is not None and arch == e_arch:
            return True
    return False


def merged_usr(path):
    """/bin/x and /usr/bin/x are one file on a merged-/usr system, but dpkg knows only the name the package ships."""
    for short, long in (("/bin/", "/usr/bin/"), ("/sbin/", "/usr/sbin/")):
        if path.startswith(short):
            return [path, long + path[len(short):]]
        if path.startswith(long):
            return [path, short + path[len(long):]]
    return [path]


def hops(path):
    """The path, each link it passes through (alternatives too) and where it ends."""
    seen = [path]
    while os.path.islink(seen[-1]) and len(seen) < 40:
        target = os.readlink(seen[-1])
        seen.append(os.path.normpath(os.path.join(os.path.dirname(seen[-1]), target)))
    seen.append(os.path.realpath(path))
    out = []
    for p in seen:
        for q in merged_usr(p):
            if q not in out:
                out.append(q)
    return out


def owners(paths):
    """{path: [package[:arch]]} as dpkg -S tells, for the paths some package ships."""
    run = subprocess.run(["dpkg", "-S", *paths], capture_output=True, text=True)
    found = {}
    for line in run.stdout.splitlines():
        if line.startswith("diversion by") or ": " not in line:
            continue
        pkgs, path = line.rsplit(": ", 1)
        found[path] = [p.strip() for p in pkgs.split(",")]
    return found


def essential(packages):
    """The names of the packages of Debian's essential set among these (name[:arch])."""
    names = sorted({split_arch(p)[0] for p in packages})
    if not names:
        return set()
    run = subprocess.run(["dpkg-query", "-W", "-f=${Package}\t${Essential}\n", *names], capture_output=True, text=True)
    return {line.split("\t")[0] for line in run.stdout.splitlines() if line.endswith("\tyes")}


def check(root, packages_file, programs_file):
    """The failures, one line each, and the table of programs and their packages."""
    packages = entries(packages_file)
    programs = entries(programs_file)
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    failures, table = [], []

    located = {}
    for name in programs:
        path = program_scan.system_program(name)
        if path is None:
            failures.append(f"{name} is not installed in {':'.join(program_scan.SYSTEM_DIRS)}: "
                            f"its package belongs in {packages_file}")
        else:
            located[name] = path
    chains = {name: hops(path) for name, path in located.items()}
    owned = owners(sorted({p for chain in chains.values() for p in chain})) if chains else {}
    essentials = essential(sorted({o for ps in owned.values() for o in ps}))

    for name, path in located.items():
        chain_owners = []
        for p in chains[name]:
            chain_owners += [o for o in owned.get(p, []) if o not in chain_owners]
        ok = [o for o in chain_owners if listed(o, packages, native) or split_arch(o)[0] in essentials]
        shown = ", ".join(chain_owners) or "no package"
        first = shutil.which(name)
        shadow = f" (PATH finds {first} first)" if first and os.path.realpath(first) != os.path.realpath(path) else ""
        table.append(f"{name:28} {path:44} {shown}{shadow}")
        if not chain_owners:
            failures.append(f"{name} ({path}) comes from no Debian package")
        elif not ok:
            failures.append(f"{name} ({path}) comes from {shown}, which {packages_file} does not list "
                            f"and which is not essential")

    named = set(programs)
    for name, where in sorted(program_scan.scan(root).items()):
        if name not in named:
            failures.append(f"{name} is run by {', '.join(where)} but not named in {programs_file}")
    return failures, table


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--packages")
    ap.add_argument("--programs")
    a = ap.parse_args()
    packages = a.packages or os.path.join(a.root, "scripts", "packages.txt")
    programs = a.programs or os.path.join(a.root, "scripts", "programs.txt")
    failures, table = check(a.root, packages, programs)
    print("\n".join(table))
    for f in failures:
        print(f"FAIL: {f}")
    if not failures:
        print(f"every program comes from a package {packages} lists or from Debian's essential set")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""check_packages.py must refuse a packages file that lacks the package of a
program in use, a program that is not installed and a program a script runs
but the programs file does not name; and its readers of scripts must find
commands where the shell, Python, CMake and C++ run them, and only there.

Usage: test_check_packages.py ROOT
"""
import pathlib
import subprocess
import sys
import tempfile

import check_packages
import program_scan

CHECKER = pathlib.Path(__file__).with_name("check_packages.py")

# (packages line removed, a program it provides, how the failure names the package)
REMOVED = [
    ("swtpm", "swtpm", "comes from swtpm,"),
    ("device-tree-compiler", "dtc", "comes from device-tree-compiler,"),
    ("mawk", "awk", "comes from mawk,"),  # reached through /etc/alternatives
]

SHELL = [
    ('x="$(tac "$f" | wc -l)"', ["tac", "wc"]),
    ('# tac in a comment\necho "tac in a text"', []),
    ("python3 - <<'PY'\ntac\nPY\nsort f", ["python3", "sort"]),
    ("timeout 30 qemu-system-aarch64 -M virt", ["timeout", "qemu-system-aarch64"]),
    ("mapfile -t a < <(grep x f | sed s/a/b/)", ["grep", "sed"]),
    ("tac() { :; }\ntac f", []),
    ('FOO=1 BAR="$(nproc)" \\\n  cmake -S .', ["nproc", "cmake"]),
    ("cat f 2>/dev/null >out; ! grep -q a f && head -1 f", ["cat", "grep", "head"]),
    ('for f in sort uniq; do echo "$f"; done', []),
    ('n=$(( $(du -sm "$d" | cut -f1) + 64 ))', ["du", "cut"]),
    ('case "$s" in\n  0|10) exit 0 ;;\n  *) sort f ;;\nesac', ["sort"]),
]

PYTHON = [
    ('import subprocess\nsubprocess.run(["mcopy", "-i", v])', ["mcopy"]),
    ('def run(*a): pass\nrun("crc16", p)', []),
    ('import subprocess\nsubprocess.run([tool, "x"])', []),
    ('import subprocess\nsubprocess.check_output("openssl dgst", shell=True)', ["openssl"]),
]

CMAKE = [
    ("find_program(X NAMES clang-format clang-format-14 REQUIRED)", ["clang-format"]),
    ("add_executable(gen a.cpp)\nadd_custom_command(OUTPUT o COMMAND gen o COMMAND dpkg-deb -x a b)", ["dpkg-deb"]),
    ("# COMMAND swtpm socket", []),
    ("add_test(NAME t COMMAND ${Python3_EXECUTABLE} x.py)", []),
]

CXX = [
    ('execlp("dtc", "dtc", "-q", nullptr);', ["dtc"]),
    ('const char kTftpd[] = "/usr/sbin/in.tftpd";', ["in.tftpd"]),
    ('std::string cmd = "sha256sum " + path;', []),  # built at run time: not seen
]

# (owner as dpkg names it, packages file entries, installed by that file)
LISTED = [
    ("swtpm", ["swtpm"], True),
    ("clang-format:amd64", ["clang-format"], True),
    ("gnu-efi:arm64", ["gnu-efi:arm64"], True),
    ("gnu-efi:arm64", ["gnu-efi"], False),
    ("libssl-dev", ["libssl-dev:arm64"], False),
    ("swtpm", ["swtpm-tools"], False),
]


def run_check(root, *args):
    r = subprocess.run([sys.executable, str(CHECKER), str(root), *args], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main():
    root = pathlib.Path(sys.argv[1])
    packages = (root / "scripts" / "packages.txt").read_text().splitlines()
    programs = (root / "scripts" / "programs.txt").read_text()
    errors = []

    status, out = run_check(root)
    if status != 0:
        errors.append(f"the tree's own packages file fails:\n{out}")

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        for line, program, complaint in REMOVED:
            cut = tmp / f"packages-without-{line}.txt"
            cut.write_text("\n".join(p for p in packages if p.strip() != line) + "\n")
            status, out = run_check(root, "--packages", str(cut))
            failing = [l for l in out.splitlines() if l.startswith(f"FAIL: {program} (")]
            if status == 0 or not failing or complaint not in failing[0]:
                errors.append(f"without {line}: expected a failure naming {program} and {line}, "
                              f"got {status}:\n{out}")

        extra = tmp / "programs-extra.txt"
        extra.write_text(programs + "tessarin-no-such-program  nothing provides it\n")
        status, out = run_check(root, "--programs", str(extra))
        if status == 0 or "FAIL: tessarin-no-such-program is not installed" not in out:
            errors.append(f"an uninstalled program passed, {status}:\n{out}")

        tree = tmp / "tree"
        (tree / "scripts").mkdir(parents=True)
        (tree / "scripts" / "run.sh").write_text('#!/bin/sh\nlines="$(tac "$1")"\n')
        status, out = run_check(tree, "--packages", str(root / "scripts" / "packages.txt"),
                                "--programs", str(root / "scripts" / "programs.txt"))
        if status == 0 or "FAIL: tac is run by scripts/run.sh but not named" not in out:
            errors.append(f"a script running an unnamed program passed, {status}:\n{out}")

    targets_of = lambda text: set(program_scan.CMAKE_TARGET.findall(text))
    readers = [
        ("shell", program_scan.shell_commands, SHELL),
        ("python", program_scan.python_commands, PYTHON),
        ("cmake", lambda t: program_scan.cmake_commands(t, targets_of(t)), CMAKE),
        ("c++", program_scan.cxx_commands, CXX),
    ]
    for kind, reader, cases in readers:
        for text, want in cases:
            got = reader(text)
            if got != want:
                errors.append(f"{kind} {text!r}: found {got}, expected {want}")

    for owner, entries, want in LISTED:
        got = check_packages.listed(owner, entries, "amd64")
        if got != want:
            errors.append(f"{owner} with {entries}: listed {got}, expected {want}")

    for e in errors:
        print(f"FAIL: {e}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

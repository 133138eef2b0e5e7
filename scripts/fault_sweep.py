#!/usr/bin/env python3
"""One injected fault per boot over boards whose OS package must be refused.

Usage: fault_sweep.py --sim TESSARIN_SIM --count CALL_COUNT --sample SAMPLE_BOARD
                      --signed PACKAGES [--jobs N] [--only REGEX] [--show N]

PACKAGES holds ospkg-{new,old}.bin, ospkg-{new,old}-revoked.bin,
ospkg-new-evil-root.bin, device-crl.der and device-crl-older.der, as
"tests/fixtures/signed/make-signed.sh packages" builds them over the sample
board's kernel, initrd and tree (the build puts them in
build/tests/sweep/packages).

Each board is the sample board (SAMPLE_BOARD, as the build generates it) with
a refused package in both NAND areas: a revoked signer (old and new
signature layout), a chain to an attacker's root, a tampered payload (both
layouts). The device CRL run sits in both areas of the package's own layout
("own") or of both layouts ("both"); "sb_sig_board_crl_orv" is 0 or 1. A
third placement ("stale", both areas compared) has the device CRL run in
area 0 and an older run that revokes nothing (device-crl-older.der) in area
1, as a back area not yet updated holds it.

Before the sweep every board is checked without a fault: it must reset with
the package's signature refused, and the same board with the good package
of that layout must hand off. Then it is booted once per call index of an
unfaulted boot (counted by CALL_COUNT): each nor_flash.read and
nand_flash.read failed once, each allocation failed (heap_fail_nth), each
boot.get_board_is_secure query answered with a code that is not "secure"
(5, 2, -1). Every such boot must end in a reset; a hand-off, a return to
the firmware, a crash, a simulator failure or a timeout is a finding. Prints a table per board and fault kind and the first
findings; exit status 1 when there is any.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HEAD_SIZE = 352
OLD_AREAS = ("sb_sig_crl_area", "sb_sig_crl_area_size", [0x380000, 0x3C0000])
NEW_AREAS = ("sb_sig_pss_crl_area", "sb_sig_pss_crl_area_size", [0x300000, 0x340000])
AREA_SIZE = 0x4000
NAND_AREAS = (0x0, 0x200000)
SECURE_ANSWERS = (5, 2, -1)
# tessarin-sim's exit statuses.
ENDS = {0: "handoff", 10: "reset", 11: "returned", 12: "crashed", 13: "sim_failed", 14: "timed_out"}
COLUMNS = ("reset", "handoff", "returned", "crashed", "sim_failed", "timed_out", "other")
# The package's signature refused (the package is file type 4).
REFUSAL = "Files 4 sig verify failed, 0xffff0013"
VERDICT = re.compile(r"sig|crl|verify|secure", re.IGNORECASE)
COUNTED_OPS = ("nor_flash.read", "nand_flash.read", "sys.malloc", "boot.get_board_is_secure")


def crc16_xmodem(data):
    import binascii
    return binascii.crc_hqx(data, 0)


def tampered(pkg):
    """The package with one payload bit flipped and its CRCs fixed: only the signature can tell."""
    f = bytearray(pkg)
    f[HEAD_SIZE + 100] ^= 1
    data_len = int.from_bytes(f[340:344], "big")
    f[344:348] = crc16_xmodem(bytes(f[HEAD_SIZE:HEAD_SIZE + data_len])).to_bytes(4, "big")
    f[4:8] = crc16_xmodem(bytes(f[8:HEAD_SIZE])).to_bytes(4, "big")
    return bytes(f)


class Board:
    def __init__(self, name, layout, package, good, placement, orv):
        self.name, self.layout, self.package, self.good = name, layout, package, good
        self.placement, self.orv = placement, orv
        self.counts = {}
        self.problems = []


def boards(signed):
    read = lambda n: open(os.path.join(signed, n), "rb").read()
    good = {"old": read("ospkg-old.bin"), "new": read("ospkg-new.bin")}
    packages = [
        ("revoked-old", "old", read("ospkg-old-revoked.bin")),
        ("revoked-new", "new", read("ospkg-new-revoked.bin")),
        ("evil-root", "new", read("ospkg-new-evil-root.bin")),
        ("tampered-old", "old", tampered(good["old"])),
        ("tampered-new", "new", tampered(good["new"])),
    ]
    for name, layout, pkg in packages:
        for placement in ("own", "both"):
            for orv in (0, 1):
                yield Board(f"{name}/crl-{placement}/orv{orv}", layout, pkg, good[layout], placement, orv)
        yield Board(f"{name}/crl-stale/orv1", layout, pkg, good[layout], "stale", 1)


def write_board(sample, runs, board, package, folder):
    """The sample board with PACKAGE in both NAND areas and the CRL runs placed as BOARD says."""
    os.makedirs(folder)
    profile = json.load(open(os.path.join(sample, "board.json")))
    pcf = profile["pcf"]
    nor = bytearray(open(os.path.join(sample, profile["nor"]["image"]), "rb").read())
    for key, size_key, offsets in (OLD_AREAS, NEW_AREAS):
        for off in offsets:
            nor[off:off + AREA_SIZE] = b"\xff" * AREA_SIZE
        pcf.pop(key, None)
        pcf.pop(size_key, None)
    for key, size_key, offsets in (OLD_AREAS, NEW_AREAS):
        if board.placement != "both" and (key == OLD_AREAS[0]) != (board.layout == "old"):
            continue
        pcf[key], pcf[size_key] = offsets, AREA_SIZE
        for i, off in enumerate(offsets):
            crl = runs["older"] if board.placement == "stale" and i == 1 else runs["current"]
            nor[off + 0x100:off + 0x100 + len(crl)] = crl
    pcf["sb_sig_board_crl_orv"] = board.orv
    nand = bytearray(open(os.path.join(sample, profile["nand"]["image"]), "rb").read())
    for off in NAND_AREAS:
        nand[off:off + len(package)] = package
    profile["nor"]["image"], profile["nand"]["image"] = "nor.bin", "nand.bin"
    open(os.path.join(folder, "nor.bin"), "wb").write(nor)
    open(os.path.join(folder, "nand.bin"), "wb").write(nand)
    json.dump(profile, open(os.path.join(folder, "board.json"), "w"))
    return profile


def faults(board):
    """(kind, rule text, profile keys) for every call index of the unfaulted boot."""
    for op in ("nor_flash.read", "nand_flash.read"):
        for k in range(board.counts[op]):
            rule = {"op": op, "skip": k, "times": 1}
            yield op, json.dumps(rule), {"fail": [rule]}
    for n in range(1, board.counts["sys.malloc"] + 1):
        yield "heap_fail_nth", f"heap_fail_nth {n}", {"heap_fail_nth": n}
    for code in SECURE_ANSWERS:
        for k in range(board.counts["boot.get_board_is_secure"]):
            rule = {"op": "boot.get_board_is_secure", "code": code, "skip": k, "times": 1}
            yield f"secure={code}", json.dumps(rule), {"fail": [rule]}


def boot(sim, folder, profile, extra, work, look_for=None):
    """Boot FOLDER's images under PROFILE plus EXTRA keys; (end, last console lines),
    with LOOK_FOR: (end, whether the console holds that line)."""
    run = tempfile.mkdtemp(dir=work)
    prof, out = os.path.join(run, "p"), os.path.join(run, "o")
    os.makedirs(prof)
    for image in ("nor.bin", "nand.bin"):
        os.link(os.path.join(folder, image), os.path.join(prof, image))
    json.dump({**profile, **extra}, open(os.path.join(prof, "board.json"), "w"))
    r = subprocess.run([sim, "--profile", prof, "--out", out, "--quiet", "--timeout", "30"],
                       capture_output=True, text=True)
    end = ENDS.get(r.returncode, "other")
    tail = []
    if look_for is not None:
        try:
            tail = look_for in open(os.path.join(out, "console.txt"), errors="replace").read().splitlines()
        except OSError:
            tail = False
    elif end != "reset":
        try:
            tail = open(os.path.join(out, "console.txt"), errors="replace").read().splitlines()
        except OSError:
            tail = r.stderr.splitlines()
        # The verdict lines say how it got through; the last says where it ended.
        lines = [line for line in tail if line.strip()]
        tail = [line for line in lines[:-1] if VERDICT.search(line)][-4:] + lines[-1:]
    shutil.rmtree(run, ignore_errors=True)
    return end, tail


def count_calls(count, folder):
    r = subprocess.run([count, folder, *COUNTED_OPS], capture_output=True, text=True)
    lines = dict(line.split(" ", 1) for line in r.stdout.splitlines() if " " in line)
    if r.returncode != 0 or "end" not in lines:
        return dict.fromkeys(COUNTED_OPS, 0), f"no count ({r.stderr.strip()})"
    return {op: int(lines[op]) for op in COUNTED_OPS}, lines["end"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sim", required=True)
    ap.add_argument("--count", required=True)
    ap.add_argument("--sample", required=True)
    ap.add_argument("--signed", required=True)
    ap.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--only", default="", help="boards whose name matches this regular expression")
    ap.add_argument("--show", type=int, default=5, help="findings spelled out")
    args = ap.parse_args()
    start = time.monotonic()
    read = lambda n: open(os.path.join(args.signed, n), "rb").read()
    crl = {"current": read("device-crl.der"), "older": read("device-crl-older.der")}
    work = tempfile.mkdtemp(prefix="tessarin-sweep-")
    try:
        chosen = [b for b in boards(args.signed) if re.search(args.only, b.name)]
        jobs = []
        with ThreadPoolExecutor(args.jobs) as pool:
            # The boards are real: refused without a fault, the good package boots.
            setup = {}
            for b in chosen:
                folder = os.path.join(work, b.name.replace("/", "_"))
                profile = write_board(args.sample, crl, b, b.package, folder)
                write_board(args.sample, crl, b, b.good, folder + "-good")
                setup[b.name] = (folder, profile)
                jobs.append((b, pool.submit(count_calls, args.count, folder),
                             pool.submit(boot, args.sim, folder, profile, {}, work, REFUSAL),
                             pool.submit(boot, args.sim, folder + "-good", profile, {}, work)))
            runs = []
            for b, counted, refused, good in jobs:
                b.counts, end = counted.result()
                if end != "reset":
                    b.problems.append(f"without a fault the boot ends in {end}, not a reset")
                if not refused.result()[1]:
                    b.problems.append(f"without a fault the console lacks \"{REFUSAL}\": not refused for its signature")
                good_end, tail = good.result()
                if good_end != "handoff":
                    b.problems.append(f"the good {b.layout}-layout package ends in {good_end}: " + " | ".join(tail))
                if b.problems:
                    continue
                folder, profile = setup[b.name]
                for kind, rule, extra in faults(b):
                    runs.append((b, kind, rule, pool.submit(boot, args.sim, folder, profile, extra, work)))
            table, findings = {}, []
            for b, kind, rule, fut in runs:
                end, tail = fut.result()
                row = table.setdefault((b.name, kind), dict.fromkeys(COLUMNS, 0))
                row[end] += 1
                if end != "reset":
                    findings.append((b.name, kind, rule, end, tail))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    width = max([len(b.name) for b in chosen] + [5])
    print(f"{'board':<{width}}  {'fault':<15} {'boots':>5} " + " ".join(f"{c:>10}" for c in COLUMNS))
    for (name, kind), row in table.items():
        print(f"{name:<{width}}  {kind:<15} {sum(row.values()):>5} " + " ".join(f"{row[c]:>10}" for c in COLUMNS))
    total = sum(sum(r.values()) for r in table.values())
    bad_boards = [b for b in chosen if b.problems]
    for b in bad_boards:
        print(f"BOARD {b.name}: " + "; ".join(b.problems))
    # The first finding of each fault kind first, so one kind does not hide the others.
    firsts = {}
    for f in findings:
        firsts.setdefault(f[1], f)
    shown = list(firsts.values()) + [f for f in findings if f not in firsts.values()]
    for name, kind, rule, end, tail in shown[:args.show]:
        print(f"FINDING {name} {rule}: {end}")
        for line in tail:
            print(f"    {line}")
    if len(findings) > args.show:
        print(f"... and {len(findings) - args.show} more findings")
    print(f"{len(chosen)} boards, {total} faulted boots, {len(findings)} not ending in a reset, "
          f"{len(bad_boards)} boards not as expected without a fault; {time.monotonic() - start:.1f} s "
          f"with {args.jobs} jobs")
    return 1 if findings or bad_boards or not chosen else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Check a boot of the QEMU virt board against the simulator's boot of the
same board.

    check-board-boot.py --sim-out DIR --serial SERIAL --package SIGNED.bin
        the loader's console lines are the simulator's (time figures aside),
        Linux reports the composed command line, the loader's memory map
        and the handed-over initrd range, and PCR 13 is the SHA-256 extend
        of the package's digest (OpenSSL) from zero.
    check-board-boot.py --linux-only --sim-out DIR --serial SERIAL
        only what Linux reports (a kernel started without the loader).
    check-board-boot.py --reset --sim-out DIR --serial SERIAL
        a refused package: the reset the simulator's boot ended in, with a
        code, and the same loader lines.
"""
import argparse
import json
import pathlib
import re
import subprocess
import sys

BOARD = "qemu-board: "
# Lines whose figures are times or counts of this run, not of the board.
TIMED = re.compile(r"(\d+(\.\d+)?) ?(ms|us|s)\b|cost|time|Time")

errors = []


def check(ok, what):
    if not ok:
        errors.append(what)


def loader_console(serial):
    """The loader's console lines: between the start and the end of tessarin.efi, without the board's own."""
    lines = serial.splitlines()
    start = next((i for i, l in enumerate(lines) if l == BOARD + "starting tessarin.efi"), None)
    if start is None:
        return None
    out = []
    for line in lines[start + 1:]:
        if line.startswith(BOARD + "kernel ") or line.startswith(BOARD + "reset") or line.startswith(BOARD + "tessarin"):
            break
        if line.startswith(BOARD):
            continue
        out.append(line)
    return out


# Where this board is not the simulator's: it has no GPIO (run LED, PHY
# reset) and no MDIO, and its UEFI firmware has already started the TPM and
# taken the platform hierarchy (TPM_RC_BAD_AUTH on the loader's platform auth).
BOARD_DIFFERS = re.compile(r"^\[ERROR\] (gpio write func is null|failed to set gpio\d+ direct\.|Failed to init mdio\."
                           r"|Init auth err, err: 0x9a2|Tpm2 bios cfg domain err, -1)$")


def comparable(lines):
    return [masked(l) for l in lines if not BOARD_DIFFERS.match(l)]


def masked(line):
    return TIMED.sub("<t>", line) if TIMED.search(line) else line


def marker(serial, name):
    found = re.findall(rf"^{re.escape(name)}(.*)$", serial, re.M)
    return found


def check_boot(args, serial):
    outcome = json.loads((pathlib.Path(args.sim_out) / "outcome.json").read_text())
    handoff = outcome["handoff"]

    expected = comparable((pathlib.Path(args.sim_out) / "console.txt").read_text().replace("\r", "").splitlines())
    seen = loader_console(serial)
    check(seen is not None, "the board firmware never started tessarin.efi")
    if seen is not None:
        seen = comparable(seen)
        if seen != expected:
            import difflib
            diff = "\n".join(difflib.unified_diff(expected, seen, "simulator", "qemu", lineterm="", n=1))
            errors.append("the loader's console lines differ from the simulator's:\n" + diff)

    check("File 4 sig verify success" in serial, "no 'File 4 sig verify success'")
    banner = serial.find("Linux version")
    check(banner > serial.find("File 4 sig verify success") >= 0, "no Linux banner after the signature check")
    check_linux(handoff, serial)

    # The loader measures the package padded with zeros to 8 bytes.
    package = pathlib.Path(args.package).read_bytes()
    package += bytes(-len(package) % 8)
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=package, check=True,
                            capture_output=True).stdout
    chain = subprocess.run(["openssl", "dgst", "-sha256", "-hex"], input=bytes(32) + digest, check=True,
                           capture_output=True).stdout.decode().split()[-1]
    pcr = marker(serial, BOARD + "PCR 13 (sha256) ")
    check(pcr == [chain], f"PCR 13 {pcr}, the extend of the package's digest {chain}")
    check(outcome["tpm"]["pcr13_sha256"] == chain, f"the simulator's PCR 13 {outcome['tpm']['pcr13_sha256']}")


def check_linux(handoff, serial):
    """What /init printed: the command line, the RAM and the initrd range are the hand-off's."""
    check("TESSARIN-INIT: started" in serial, "no line from /init")
    cmdline = marker(serial, "TESSARIN-CMDLINE:")
    check(cmdline == [f"[{handoff['cmdline']}]"], f"/proc/cmdline {cmdline}, the loader composed {handoff['cmdline']!r}")

    ram = []
    for line in marker(serial, "TESSARIN-RAM: "):
        m = re.match(r"\s*([0-9a-f]+)-([0-9a-f]+) : System RAM", line)
        if m:
            ram.append((int(m.group(1), 16), int(m.group(2), 16) + 1 - int(m.group(1), 16)))
    want = [(int(r["base"], 16), int(r["size"], 16)) for r in handoff["memory_reg"]]
    check(ram == want, f"Linux's System RAM {[(hex(b), hex(s)) for b, s in ram]}, the loader's map "
                       f"{[(hex(b), hex(s)) for b, s in want]}")

    start = marker(serial, "TESSARIN-INITRD-start: ")
    end = marker(serial, "TESSARIN-INITRD-end: ")
    initrd = int(handoff["initrd_addr"], 16), int(handoff["initrd_addr"], 16) + int(handoff["initrd_size"], 16)
    got = tuple(int(v[0], 16) if v and v[0] else None for v in (start, end))
    check(got == initrd, f"initrd in the kernel's tree {got}, handed over {tuple(hex(v) for v in initrd)}")


def check_reset(args, serial):
    outcome = json.loads((pathlib.Path(args.sim_out) / "outcome.json").read_text())
    check(outcome["end"] == "reset", f"the simulator's boot ended in {outcome['end']}")
    reset = outcome.get("reset") or {}
    check(reset.get("code") is not None and reset.get("code_key"), f"the simulator's boot wrote no reset code: {reset}")
    check(f"{BOARD}reset (type {reset.get('type')})" in serial, f"QEMU's boot shows no reset of type {reset.get('type')}")
    expected = comparable((pathlib.Path(args.sim_out) / "console.txt").read_text().replace("\r", "").splitlines())
    seen = loader_console(serial)
    check(seen is not None and comparable(seen) == expected,
          "the loader's console lines differ from the simulator's")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--serial", required=True)
    ap.add_argument("--sim-out")
    ap.add_argument("--package")
    ap.add_argument("--reset", action="store_true")
    ap.add_argument("--linux-only", action="store_true")
    args = ap.parse_args()
    serial = pathlib.Path(args.serial).read_text(errors="replace")
    if args.reset:
        check_reset(args, serial)
    elif args.linux_only:
        outcome = json.loads((pathlib.Path(args.sim_out) / "outcome.json").read_text())
        check_linux(outcome["handoff"], serial)
    else:
        check_boot(args, serial)
    for e in errors:
        print(f"FAIL: {e}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

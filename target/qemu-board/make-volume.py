#!/usr/bin/env python3
"""Lay out the volume the QEMU virt board firmware boots from, for a
simulator board profile and a signed OS package.

    make-volume.py --profile DIR --loader tessarin.efi --firmware tessarin-qemu-board.efi
                   --machine-dtb virt.dtb [--package SIGNED.bin] --out DIR

Writes into OUT: tessarin.efi, qemu-board.efi, board.cfg (the profile's
"pcf" section with the same keys and values, and the board's own numbers),
nor.bin and nand.bin (the profile's images; with --package the package is
placed at both NAND areas, "ospkg0addr" and "ospkg1addr"), an empty
firmware.log and startup.nsh, which starts the board firmware, prints its
status and powers the machine off. The TPM's register base comes from the
machine's tree (the "tcg,tpm-tis-mmio" node, through its bus's ranges).
"""
import argparse
import json
import pathlib
import shutil
import subprocess
import sys

STARTUP = 'fs0:\r\nqemu-board.efi\r\necho "qemu-board status: %lasterror%"\r\nreset -s\r\n'


def number(value, where):
    if isinstance(value, bool):
        raise SystemExit(f"{where}: a number is expected")
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        return int(value, 0)
    raise SystemExit(f"{where}: a number is expected")


def pcf_lines(pcf):
    lines = []
    for name, value in pcf.items():
        if " " in name or not name:
            raise SystemExit(f"pcf.{name}: a key holds no spaces")
        if isinstance(value, str):
            if "\n" in value or "\r" in value:
                raise SystemExit(f"pcf.{name}: a text on one line is expected")
            lines.append(f"str {name} {value}")
        elif isinstance(value, list):
            values = " ".join(hex(number(v, f"pcf.{name}")) for v in value)
            lines.append(f"arr {name} {values}")
        elif isinstance(value, dict):
            lines.append(f"num {name} {hex(number(value.get('number'), f'pcf.{name}.number'))}")
        else:
            lines.append(f"num {name} {hex(number(value, f'pcf.{name}'))}")
    return lines


def fdtget(dtb, path, prop, kind="x"):
    out = subprocess.run(["fdtget", "-t", kind, str(dtb), path, prop], check=True, capture_output=True, text=True)
    return out.stdout.split()


def tis_base(dtb):
    """The physical base of the memory-mapped TIS registers."""
    found = subprocess.run(["fdtget", "-l", str(dtb), "/"], check=True, capture_output=True, text=True).stdout.split()
    for bus in found:
        try:
            children = subprocess.run(["fdtget", "-l", str(dtb), f"/{bus}"], check=True, capture_output=True,
                                      text=True).stdout.split()
        except subprocess.CalledProcessError:
            continue
        for child in children:
            node = f"/{bus}/{child}"
            try:
                compatible = fdtget(dtb, node, "compatible", "s")
            except subprocess.CalledProcessError:
                continue
            if "tcg,tpm-tis-mmio" not in compatible:
                continue
            reg = [int(v, 16) for v in fdtget(dtb, node, "reg")]
            ranges = [int(v, 16) for v in fdtget(dtb, f"/{bus}", "ranges")]
            # One range of (child address, parent address of two cells, size), one-cell child addresses.
            if len(ranges) != 4 or len(reg) != 2:
                raise SystemExit(f"{dtb}: {node}: unexpected ranges or reg")
            return (ranges[1] << 32 | ranges[2]) + reg[0] - ranges[0]
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--profile", required=True)
    ap.add_argument("--loader", required=True)
    ap.add_argument("--firmware", required=True)
    ap.add_argument("--machine-dtb", required=True)
    ap.add_argument("--package")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    profile = pathlib.Path(args.profile)
    doc = json.loads((profile / "board.json").read_text())  # the board itself, as tessarin-sim reads it
    board = doc
    out = pathlib.Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)

    lines = [f"# made by make-volume.py from {profile / 'board.json'}"]
    pcf = board.get("pcf", {})
    lines += pcf_lines(pcf)
    for i, r in enumerate(board.get("ddr", [])):
        lines.append(f"board ddr {hex(number(r['base'], f'ddr[{i}].base'))} {hex(number(r['size'], f'ddr[{i}].size'))}")
    for key in ("boot_area", "board_is_secure", "tpm_exist", "reset_cause"):
        if key in board:
            lines.append(f"board {key} {number(board[key], key)}")
    tpm = board.get("tpm", {})
    lines.append(f"board tpm_spi_bus {number(tpm.get('spi_bus', 0), 'tpm.spi_bus')}")
    lines.append(f"board tpm_spi_cs {number(tpm.get('spi_cs', 0), 'tpm.spi_cs')}")
    base = tis_base(args.machine_dtb)
    if base:
        lines.append(f"board tpm_tis_base {hex(base)}")
    (out / "board.cfg").write_text("\n".join(lines) + "\n")

    for flash in ("nor", "nand"):
        spec = board.get(flash, {})
        image = spec.get("image")
        if not image:
            raise SystemExit(f"{profile}: board.{flash}.image is missing")
        shutil.copyfile(profile / image, out / f"{flash}.bin")
    if args.package:
        package = pathlib.Path(args.package).read_bytes()
        nand = bytearray((out / "nand.bin").read_bytes())
        for key in ("ospkg0addr", "ospkg1addr"):
            if key not in pcf:
                continue
            at = number(pcf[key]["number"] if isinstance(pcf[key], dict) else pcf[key], key)
            if at + len(package) > len(nand):
                raise SystemExit(f"the package does not fit in NAND at {key} {hex(at)}")
            nand[at:at + len(package)] = package
        (out / "nand.bin").write_bytes(nand)
    shutil.copyfile(args.loader, out / "tessarin.efi")
    shutil.copyfile(args.firmware, out / "qemu-board.efi")
    (out / "firmware.log").write_bytes(b"")
    (out / "startup.nsh").write_bytes(STARTUP.encode())
    return 0


if __name__ == "__main__":
    sys.exit(main())

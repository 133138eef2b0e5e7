#!/usr/bin/env python3
"""Copy the gnu-efi link (an AArch64 shared object) into the PE32+ image.

Usage: make_efi_image.py --objcopy OBJCOPY --nm NM IN.so OUT.efi SECTION...
gnu-efi's start-up object carries a hand-made PE header whose sections end at
_edata; objcopy -O binary stops at the last byte of section contents, which
can lie before _edata. The firmware refuses an image shorter than its header
says ("Unsupported"), so the output is padded to _edata. Its SizeOfImage is
_edata too, which stricter loaders refuse unless it is whole sections: it is
rounded up to SectionAlignment, and the file padded to match.
"""
import argparse
import pathlib
import struct
import subprocess
import sys


def symbol(nm, elf, name):
    out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    sys.exit(f"{elf}: no symbol {name}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objcopy", required=True)
    ap.add_argument("--nm", required=True)
    ap.add_argument("elf")
    ap.add_argument("efi")
    ap.add_argument("sections", nargs="+")
    a = ap.parse_args()
    edata = symbol(a.nm, a.elf, "_edata")
    cmd = [a.objcopy]
    for s in a.sections:
        cmd += ["-j", s]
    cmd += ["-O", "binary", f"--pad-to={edata:#x}", a.elf, a.efi]
    subprocess.run(cmd, check=True)
    image = bytearray(pathlib.Path(a.efi).read_bytes())
    opt = struct.unpack_from("<I", image, 0x3C)[0] + 24
    alignment = struct.unpack_from("<I", image, opt + 32)[0]
    size = struct.unpack_from("<I", image, opt + 56)[0]
    whole = (size + alignment - 1) // alignment * alignment
    struct.pack_into("<I", image, opt + 56, whole)
    image += bytes(max(0, whole - len(image)))
    pathlib.Path(a.efi).write_bytes(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())

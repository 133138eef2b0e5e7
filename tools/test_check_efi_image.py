#!/usr/bin/env python3
"""check_efi_image.py must refuse a broken image: each case damages a copy of
a good one in one field and expects the named complaint.

Usage: test_check_efi_image.py IMAGE.so IMAGE.efi
"""
import pathlib
import struct
import subprocess
import sys
import tempfile

CHECKER = pathlib.Path(__file__).with_name("check_efi_image.py")


def damage(good):
    pe = struct.unpack_from("<I", good, 0x3C)[0]
    opt = pe + 24

    def patched(fmt, offset, *values):
        b = bytearray(good)
        struct.pack_into(fmt, b, offset, *values)
        return b

    # Where the sections' file data ends: the file may be padded beyond it
    # (to whole sections), so a cut must reach into the data.
    nsections, opt_size = struct.unpack_from("<H", good, pe + 6)[0], struct.unpack_from("<H", good, pe + 20)[0]
    table = opt + opt_size
    data_end = max(sum(struct.unpack_from("<II", good, table + 40 * i + 16)) for i in range(nsections))

    return [
        ("subsystem 0", patched("<H", opt + 68, 0), "not EFI application"),
        ("x86-64 machine", patched("<H", pe + 4, 0x8664), "not AArch64"),
        ("PE32 magic", patched("<H", opt, 0x10B), "not PE32+"),
        ("import directory", patched("<II", opt + 112 + 8, 0x2000, 0x28), "import directory present"),
        ("entry moved", patched("<I", opt + 16, 0x2000), "is not the start-up code"),
        ("file cut short", bytearray(good[:data_end - 0x100]), "beyond the file"),
        ("size not whole sections", patched("<I", opt + 56, struct.unpack_from("<I", good, opt + 56)[0] + 0x200),
         "not a multiple of SectionAlignment"),
        ("data not copied", bytearray(good[:0x1000]) + bytes(len(good) - 0x1000), "is not copied"),
    ]


def main():
    so, efi = sys.argv[1], sys.argv[2]
    good = pathlib.Path(efi).read_bytes()
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, data, complaint in damage(good):
            bad = pathlib.Path(tmp) / "bad.efi"
            bad.write_bytes(data)
            r = subprocess.run([sys.executable, str(CHECKER), so, str(bad)], capture_output=True, text=True)
            if r.returncode == 0 or complaint not in r.stdout:
                print(f"{name}: expected a failure naming {complaint!r}, got {r.returncode}: {r.stdout.strip()}")
                failures += 1
    print(f"{len(damage(good)) - failures} of {len(damage(good))} damaged images refused")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

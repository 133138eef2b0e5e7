#!/usr/bin/env python3
"""Write a newc cpio initrd: a static busybox, its sh link, and an /init
that prints a marker, /proc/cmdline, the memory the kernel found, the
initrd range the tree handed over and the TPM's PCR 13, then powers the
machine off.

    make-initrd.py BUSYBOX OUT
"""
import sys

INIT = """#!/bin/sh
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sysfs /sys
echo "TESSARIN-INIT: started"
echo "TESSARIN-CMDLINE:[$(/bin/busybox cat /proc/cmdline)]"
echo "TESSARIN-MEMORY: $(/bin/busybox grep MemTotal /proc/meminfo)"
/bin/busybox grep "System RAM" /proc/iomem | /bin/busybox sed 's/^/TESSARIN-RAM: /'
for p in start end; do
  echo "TESSARIN-INITRD-$p: $(/bin/busybox od -An -tx1 /sys/firmware/devicetree/base/chosen/linux,initrd-$p | /bin/busybox tr -d ' \n')"
done
if [ -e /sys/class/tpm/tpm0/pcr-sha256/13 ]; then
  echo "TESSARIN-PCR13: $(/bin/busybox cat /sys/class/tpm/tpm0/pcr-sha256/13)"
fi
/bin/busybox poweroff -f
"""


def entry(name, mode, data=b"", ino=1):
    name_b = name.encode() + b"\0"
    fields = [ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name_b), 0]
    head = b"070701" + b"".join(b"%08X" % f for f in fields)
    out = head + name_b
    out += b"\0" * (-len(out) % 4)
    out += data
    out += b"\0" * (-len(out) % 4)
    return out


def main():
    busybox = open(sys.argv[1], "rb").read()
    parts = [
        entry("bin", 0o040755, ino=1),
        entry("proc", 0o040755, ino=2),
        entry("dev", 0o040755, ino=3),
        entry("sys", 0o040755, ino=7),
        entry("bin/busybox", 0o100755, busybox, ino=4),
        entry("bin/sh", 0o120777, b"busybox", ino=5),
        entry("init", 0o100755, INIT.encode(), ino=6),
        entry("TRAILER!!!", 0, ino=0),
    ]
    blob = b"".join(parts)
    blob += b"\0" * (-len(blob) % 512)
    open(sys.argv[2], "wb").write(blob)


main()

#!/usr/bin/env python3
"""Start a UEFI application under AArch64 UEFI firmware in QEMU and check the
serial transcript.

Usage: run_efi_qemu.py --qemu QEMU --firmware QEMU_EFI.fd --work DIR
           --expect-line TEXT --expect-status STATUS [--timeout S] IMAGE.efi
The image goes on a FAT volume (mtools) with a startup.nsh that starts it,
prints the shell's last status and powers the machine off. The run fails when
the line or the status is missing, when the shell refuses the image (a script
error ends the script without powering off), when the firmware reports a CPU
exception (then the machine hangs) or when the time limit passes; the last
three end the run at once.
The transcript stays in DIR/serial.txt.
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

STATUS_PREFIX = "tessarin status: "
# The shell's echo of a script line contains the variable's name, not its value.
STATUS_LINE = re.compile(re.escape(STATUS_PREFIX) + r"(0x[0-9A-Fa-f]+)\r?$", re.M)
SCRIPT_ERROR = re.compile(r"Script Error Status: [^\r\n]*")
# The firmware's report of a CPU exception (a trap of the C runtime, a fault);
# the machine then hangs.
EXCEPTION = re.compile(r"Synchronous Exception[^\r\n]*")
ESCAPES = re.compile(r"\x1b\[[0-9;]*[A-Za-z]")


def make_volume(work, image):
    script = f'fs0:\r\n{image.name}\r\necho "{STATUS_PREFIX}%lasterror%"\r\nreset -s\r\n'
    (work / "startup.nsh").write_bytes(script.encode())
    shutil.copyfile(image, work / image.name)
    volume = work / "fat.img"
    with open(volume, "wb") as f:
        f.truncate(16 * 1024 * 1024)
    subprocess.run(["mformat", "-i", str(volume), "::"], check=True)
    subprocess.run(["mcopy", "-i", str(volume), str(work / image.name), str(work / "startup.nsh"), "::/"],
                   check=True)
    return volume


def run(args, volume, serial):
    cmd = [args.qemu, "-M", "virt", "-cpu", "cortex-a57", "-m", str(args.memory), "-bios", args.firmware,
           "-drive", f"if=virtio,format=raw,file={volume}", "-net", "none",
           "-display", "none", "-monitor", "none", "-serial", f"file:{serial}", "-no-reboot"]
    qemu = subprocess.Popen(cmd, stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + args.timeout
    try:
        while qemu.poll() is None:
            if time.monotonic() > deadline:
                return "timed out"
            text = serial.read_bytes().decode(errors="replace") if serial.exists() else ""
            if SCRIPT_ERROR.search(text):
                return "script ended early"
            if EXCEPTION.search(text):
                return "the application stopped on a CPU exception"
            time.sleep(0.5)
        return None
    finally:
        if qemu.poll() is None:
            qemu.kill()
            qemu.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qemu", required=True)
    ap.add_argument("--firmware", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--expect-line", required=True)
    ap.add_argument("--expect-status", required=True)
    ap.add_argument("--timeout", type=float, default=180)
    ap.add_argument("--memory", type=int, default=256, help="guest RAM in MiB")
    ap.add_argument("image")
    args = ap.parse_args()

    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    volume = make_volume(work, pathlib.Path(args.image))
    serial = work / "serial.txt"
    problem = run(args, volume, serial)
    # Bytes as sent: the line endings are part of what is checked.
    text = ESCAPES.sub("", serial.read_bytes().decode(errors="replace") if serial.exists() else "")

    errors = []
    if problem:
        errors.append(problem)
    for pattern in (SCRIPT_ERROR, EXCEPTION):
        found = pattern.search(text)
        if found:
            errors.append(f"the firmware reports: {found.group(0)}")
    if args.expect_line + "\r\n" not in text:
        errors.append(f"no console line {args.expect_line!r}")
    status = STATUS_LINE.search(text)
    if status is None:
        errors.append("no status line")
    elif int(status.group(1), 16) != int(args.expect_status, 16):
        errors.append(f"status {status.group(1)}, expected {args.expect_status}")
    for e in errors:
        print(f"{args.image}: {e}")
    if errors:
        print(f"transcript: {serial}")
        tail = text[-2000:]
        print(tail)
        return 1
    print(f"{args.image}: {args.expect_line!r} and status {status.group(1)} on the serial console")
    return 0


if __name__ == "__main__":
    sys.exit(main())

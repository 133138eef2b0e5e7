#!/usr/bin/env bash
# The sample board with a real payload, booted twice: first by the loader on
# the simulator, then as a real Linux kernel in QEMU from exactly what the
# simulator recorded at the hand-off.
#   boot-sample-in-qemu.sh TESSARIN_SIM MAKE_SAMPLE_PROFILE TESSARIN_OSFILE SOURCE_DIR WORK_DIR PKI_FIXTURES
# Exit 77 (skipped) only when Debian's arm64 packages cannot be fetched.
set -euo pipefail
sim="$1" make_profile="$2" osfile="$3" src="$4" work="$5" stamper="$6"
sample="$src/tools/osfile/sample"
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- Payload: Debian's arm64 kernel Image and a busybox initrd (cached .debs).
. "$src/tests/qemu/payload.sh"
payload_fetch "$src" "$work"
"$sample/dump-qemu-virt.sh" "$payload/virt.dtb"

# --- The sample board with that payload.
profile="$work/profile"
"$sample/make-sample-board.sh" "$make_profile" "$osfile" "$src" "$profile" \
  "$payload/Image" "$payload/initrd.cpio" "$payload/virt.dtb"
# The sample board is secure: the package signed, the device CRL run on NOR.
SAMPLE_KERNEL="$payload/Image" SAMPLE_INITRD="$payload/initrd.cpio" SAMPLE_DTB="$payload/virt.dtb" \
  "$src/sim/cli/sample/sign-sample.sh" "$osfile" "$stamper" "$profile/nand.bin" "$profile/nor.bin" "$profile/ospkg" \
  0x0 0x4800000

# --- The loader on the simulator: it must end in a hand-off.
out="$work/out"
rm -rf "$out"
status=0
"$sim" --quiet --profile "$profile" --out "$out" >"$work/sim.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/sim.txt" >&2; fail "tessarin-sim exit status $status, not a hand-off"; }
cmp -s "$out/kernel.bin" "$payload/Image" || fail "the kernel handed over is not the packaged Image"
cmp -s "$out/initrd.bin" "$payload/initrd.cpio" || fail "the initrd handed over is not the packaged one"

# The loader's edited tree, read independently: the memory node less the
# reserved 64 MiB at the top of DDR.
reg="$(fdtget -t x "$out/dtb.bin" /memory@40000000 reg)"
[ "$reg" = "0 40000000 0 3c000000" ] || fail "memory reg is '$reg'"
compat="$(fdtget "$out/dtb.bin" /memory@40000000 compatible)"
[ "$compat" = "os_mem" ] || fail "memory compatible is '$compat'"
total="$(fdtdump "$out/dtb.bin" 2>/dev/null | awk '/totalsize/ {print $3; exit}')"
[ "$((total))" -eq "$(stat -c %s "$out/dtb.bin")" ] || fail "dtb size $(stat -c %s "$out/dtb.bin") is not the tree's totalsize $total"

# --- Linux in QEMU from exactly the recorded hand-off.
cmdline="$(cat "$out/cmdline.txt")"
serial="$work/serial.txt"
timeout 120 qemu-system-aarch64 -M virt -cpu cortex-a57 -m 1024 -nographic -nic none -no-reboot \
  -kernel "$out/kernel.bin" -initrd "$out/initrd.bin" -dtb "$out/dtb.bin" -append "$cmdline" \
  </dev/null >"$serial" 2>&1 || { tail -20 "$serial" >&2; fail "QEMU did not power off within the time limit"; }
grep -q "Linux version" "$serial" || { tail -20 "$serial" >&2; fail "Linux did not start"; }
grep -q "TESSARIN-INIT: started" "$serial" || { tail -20 "$serial" >&2; fail "no marker from /init"; }
seen="$(sed -n 's/^TESSARIN-CMDLINE:\[\(.*\)\]\r\{0,1\}$/\1/p' "$serial")"
[ "$seen" = "$cmdline" ] || fail "/proc/cmdline is '$seen', the loader composed '$cmdline'"
grep "TESSARIN-MEMORY:" "$serial"
echo "PASS: Linux booted from the hand-off with command line '$cmdline'"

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

# --- Linux in QEMU from exactly the recorded hand-off: each file at its
# recorded address, /chosen added as a board firmware adds it, and the
# kernel entered by a few instructions with x0 = the tree. (QEMU's own
# -kernel/-initrd/-dtb would rewrite the memory node and /chosen.)
cmdline="$(cat "$out/cmdline.txt")"
field() { python3 -c "import json,sys; print(json.load(open('$out/outcome.json'))['handoff']['$1'])"; }
kernel_addr="$(field kernel_addr)" initrd_addr="$(field initrd_addr)" initrd_size="$(field initrd_size)"
dtb_addr="$(field dtb_addr)"
tree="$work/tree.dtb"
cp "$out/dtb.bin" "$tree"
fdtput -p -t s "$tree" /chosen bootargs "$cmdline"
fdtput -t x "$tree" /chosen linux,initrd-start 0 "$initrd_addr"
fdtput -t x "$tree" /chosen linux,initrd-end 0 "$(printf '0x%x' $((initrd_addr + initrd_size)))"
# ldr x0, tree; x1..x3 = 0; ldr x4, kernel; br x4; then the two addresses.
stub_addr=0x4fe00000  # clear of the files and of the tree QEMU puts at the start of RAM
python3 - "$work/stub.bin" "$dtb_addr" "$kernel_addr" <<'PY'
import struct, sys
code = [0x580000C0, 0xAA1F03E1, 0xAA1F03E2, 0xAA1F03E3, 0x58000084, 0xD61F0080]
open(sys.argv[1], "wb").write(struct.pack("<6I2Q", *code, int(sys.argv[2], 16), int(sys.argv[3], 16)))
PY
serial="$work/serial.txt"
timeout 120 qemu-system-aarch64 -M virt -cpu cortex-a57 -m 1024 -nographic -nic none -no-reboot \
  -device loader,file="$out/kernel.bin",addr="$kernel_addr",force-raw=on \
  -device loader,file="$out/initrd.bin",addr="$initrd_addr",force-raw=on \
  -device loader,file="$tree",addr="$dtb_addr",force-raw=on \
  -device loader,file="$work/stub.bin",addr="$stub_addr",cpu-num=0,force-raw=on \
  </dev/null >"$serial" 2>&1 || { tail -20 "$serial" >&2; fail "QEMU did not power off within the time limit"; }
grep -q "Linux version" "$serial" || { tail -20 "$serial" >&2; fail "Linux did not start"; }
sed -i 's/\r$//' "$serial"
python3 "$src/tests/qemu/check-board-boot.py" --linux-only --sim-out "$out" --serial "$serial" \
  || { tail -20 "$serial" >&2; fail "Linux does not report what was handed over"; }
grep "TESSARIN-RAM:" "$serial"
echo "PASS: Linux booted from the hand-off at its addresses with command line '$cmdline'"

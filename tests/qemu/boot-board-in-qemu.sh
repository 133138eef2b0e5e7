#!/usr/bin/env bash
# The real image on the real architecture: tessarin.efi started by the QEMU
# virt board firmware under Debian's UEFI firmware, with swtpm behind QEMU's
# TIS device, boots the signed sample package (Debian's arm64 kernel and a
# busybox initrd). The same board is booted on the simulator first; QEMU's
# run must show the same loader lines, a Linux that reports the handed-over
# command line, memory and initrd, PCR 13 as OpenSSL computes it, and a
# nor.bin holding what the boot wrote. A second volume with one kernel byte
# changed must be refused, reset, and leave the reset code and the
# secure-log line in nor.bin; a load area the firmware holds must stop the
# board firmware before the loader starts.
#   boot-board-in-qemu.sh TESSARIN_SIM MAKE_SAMPLE_PROFILE TESSARIN_OSFILE SOURCE_DIR WORK_DIR PKI_FIXTURES
#                         NOR_REPORT AARCH64_BUILD_DIR
# Exit 77 (skipped) when Debian's arm64 packages cannot be fetched or the
# AArch64 build has not made the images. TESSARIN_QEMU_CONSOLE=1 shows the
# serial console as the boots run.
set -euo pipefail
sim="$1" make_profile="$2" osfile="$3" src="$4" work="$5" stamper="$6" nor_report="$7" aarch64="$8"
sample="$src/tools/osfile/sample"
board_dir="$src/target/qemu-board"
loader="$aarch64/target/tessarin.efi"
firmware="$aarch64/target/qemu-board/tessarin-qemu-board.efi"
fail() { echo "FAIL: $*" >&2; exit 1; }
for f in "$loader" "$firmware"; do
  [ -f "$f" ] || { echo "SKIP: no $f: build the AArch64 image first (cmake -B build-aarch64 -DTESSARIN_UEFI_AARCH64=ON)" >&2; exit 77; }
done
mkdir -p "$work"

. "$src/tests/qemu/payload.sh"
payload_fetch "$src" "$work"

# --- swtpm for one QEMU run: STATE_DIR SOCKET; its pid in $swtpm_pid.
start_swtpm() {
  swtpm socket --tpm2 --tpmstate dir="$1" --ctrl type=unixio,path="$2" --log file="$1/swtpm.log" &
  swtpm_pid=$!
  for _ in $(seq 50); do [ -S "$2" ] && return 0; sleep 0.1; done
  fail "swtpm did not open $2"
}
stop_swtpm() { kill "$swtpm_pid" 2>/dev/null || true; wait "$swtpm_pid" 2>/dev/null || true; }
tpm_args() { echo "-chardev socket,id=chrtpm,path=$1 -tpmdev emulator,id=tpm0,chardev=chrtpm -device tpm-tis-device,tpmdev=tpm0"; }

# --- The machine's own tree, with its TPM: the package's tree and the TIS base.
dump_tpm="$work/dump-tpm"
rm -rf "$dump_tpm" && mkdir -p "$dump_tpm"
start_swtpm "$dump_tpm" "$dump_tpm/sock"
DUMP_QEMU_ARGS="$(tpm_args "$dump_tpm/sock")" "$sample/dump-qemu-virt.sh" "$payload/virt-tpm.dtb"
stop_swtpm

# --- The board: the sample board measuring into its TPM, at this machine's addresses.
python3 - "$src/sim/cli/sample/variant-tpm.json" "$board_dir/board-qemu-virt.json" "$work/variant.json" <<'PY'
import json, sys
def merge(a, b):
    for k, v in b.items():
        a[k] = merge(a.get(k, {}), v) if isinstance(v, dict) and isinstance(a.get(k), dict) else v
    return a
json.dump(merge(json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))), open(sys.argv[3], "w"), indent=2)
PY
profile="$work/profile"
"$sample/make-sample-board.sh" "$make_profile" "$osfile" "$src" "$profile" \
  "$payload/Image" "$payload/initrd.cpio" "$payload/virt-tpm.dtb" "$work/variant.json"
SAMPLE_KERNEL="$payload/Image" SAMPLE_INITRD="$payload/initrd.cpio" SAMPLE_DTB="$payload/virt-tpm.dtb" \
  "$src/sim/cli/sample/sign-sample.sh" "$osfile" "$stamper" "$profile/nand.bin" "$profile/nor.bin" "$profile/ospkg" \
  0x0 0x4800000
package="$profile/ospkg/ospkg-signed.bin"

# --- The simulator's boot of the same board: what QEMU's must match.
out="$work/sim-out"
rm -rf "$out"
status=0
"$sim" --quiet --profile "$profile" --out "$out" >"$work/sim.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/sim.txt" >&2; fail "tessarin-sim exit status $status, not a hand-off"; }

# --- One boot under QEMU: VOLUME NAME; the transcript in $work/NAME.serial.
boot_qemu() {
  local vol="$1" name="$2"
  local tpm="$work/$name.tpm"
  rm -rf "$tpm" && mkdir -p "$tpm"
  cp "$profile/tpm-state.bin" "$tpm/tpm2-00.permall"
  cp /usr/share/qemu-efi-aarch64/QEMU_EFI.fd "$work/code.fd" && truncate -s 64M "$work/code.fd"
  truncate -s 0 "$work/$name.vars.fd" && truncate -s 64M "$work/$name.vars.fd"
  # A FAT image of the volume, its files copied back after the run: QEMU's
  # fat:rw: directory does not write the board's flash writes back.
  local mib=$(( $(du -sm "$vol" | cut -f1) + 64 ))
  rm -f "$work/$name.fat" && truncate -s "${mib}M" "$work/$name.fat"
  mformat -i "$work/$name.fat" -F :: && mcopy -i "$work/$name.fat" -s "$vol"/* ::/
  start_swtpm "$tpm" "$tpm/sock"
  local qemu_status
  set +e
  # acpi=off: with ACPI the machine trades its GPIO controller for ACPI's
  # event device, and no longer matches its own device tree.
  # shellcheck disable=SC2046
  timeout 300 qemu-system-aarch64 -M virt,acpi=off -cpu cortex-a57 -m 1G -nographic -no-reboot -nic none \
    -drive if=pflash,format=raw,file="$work/code.fd",readonly=on -drive if=pflash,format=raw,file="$work/$name.vars.fd" \
    -drive file="$work/$name.fat",format=raw,if=virtio -device virtio-rng-pci $(tpm_args "$tpm/sock") \
    </dev/null 2>&1 | if [ -n "${TESSARIN_QEMU_CONSOLE:-}" ]; then tee "$work/$name.serial"; else cat >"$work/$name.serial"; fi
  qemu_status=${PIPESTATUS[0]}
  set -e
  stop_swtpm
  mcopy -o -i "$work/$name.fat" ::/nor.bin ::/firmware.log "$vol/"
  rm -f "$work/$name.fat"
  sed -i 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r$//' "$work/$name.serial"
  [ "$qemu_status" -eq 0 ] || { tail -30 "$work/$name.serial" >&2; fail "$name: QEMU ended with $qemu_status (124: the time limit of 300 s)"; }
}

vol="$work/volume"
python3 "$board_dir/make-volume.py" --profile "$profile" --loader "$loader" --firmware "$firmware" \
  --machine-dtb "$payload/virt-tpm.dtb" --out "$vol"
boot_qemu "$vol" boot
serial="$work/boot.serial"
grep -q "qemu-board: reserved kernel" "$serial" || { tail -30 "$serial" >&2; fail "the board firmware did not reserve the areas"; }
grep -q "File 4 sig verify success" "$serial" || { tail -40 "$serial" >&2; fail "no 'File 4 sig verify success'"; }
grep -q "Linux version" "$serial" || { tail -30 "$serial" >&2; fail "Linux did not start"; }
python3 "$src/tests/qemu/check-board-boot.py" --sim-out "$out" --serial "$serial" --package "$package"

# nor.bin after a boot: the environment and secure log it wrote, decoded by
# the simulator's readers, are those of the simulator's boot: SIM_OUT NOR NAME.
# A secure-log record begins with its time in seconds, this run's own.
same_nor() {
  "$nor_report" "$profile" "$2" | sed 's/^\[[0-9]*\] /[time] /' >"$work/$3.nor.txt"
  cat "$1/environment.txt" "$1/secure-log.txt" | sed 's/^\[[0-9]*\] /[time] /' >"$work/$3.sim-nor.txt"
  diff "$work/$3.sim-nor.txt" "$work/$3.nor.txt" || fail "$3: nor.bin after QEMU's boot is not the simulator's"
}
same_nor "$out" "$vol/nor.bin" boot

# --- A load area where the firmware lives (its data at 0x44000000): the
# board firmware names it and does not start the loader.
held="$work/volume-held"
rm -rf "$held" && cp -r "$vol" "$held"
sed -i 's/^num kernelloadaddr .*/num kernelloadaddr 0x44000000/' "$held/board.cfg"
boot_qemu "$held" held
grep -q "qemu-board: the firmware holds memory in the kernel area 0x44000000-" "$work/held.serial" \
  || { tail -20 "$work/held.serial" >&2; fail "a kernel area held by the firmware was not refused"; }
! grep -q "qemu-board: starting tessarin.efi" "$work/held.serial" || fail "the loader started over the firmware's memory"
rm -rf "$held"

# --- One kernel byte changed: refused, reset, and nor.bin keeps why. The
# package is rebuilt around the changed kernel (its heads and CRCs whole) with
# the genuine package's signature: only the signature check can refuse it.
python3 - "$package" "$payload/Image" "$work/Image.tampered" "$work/genuine.p7s" <<'PY'
import struct, sys
package = open(sys.argv[1], "rb").read()
kernel = bytearray(open(sys.argv[2], "rb").read())
kernel[len(kernel) // 2] ^= 0x01
open(sys.argv[3], "wb").write(kernel)
_, off, ln = struct.unpack(">III", package[20 + 12 * 3:32 + 12 * 3])  # sub-file 4: the signature
open(sys.argv[4], "wb").write(package[352 + off:352 + off + ln])
PY
"$osfile" package -o "$work/tampered.bin" --kernel "$work/Image.tampered" --initrd "$payload/initrd.cpio" \
  --dtb "$payload/virt-tpm.dtb" sig="$work/genuine.p7s" >/dev/null
bad="$work/volume-tampered"
python3 "$board_dir/make-volume.py" --profile "$profile" --loader "$loader" --firmware "$firmware" \
  --machine-dtb "$payload/virt-tpm.dtb" --package "$work/tampered.bin" --out "$bad"
boot_qemu "$bad" tampered
grep -q "qemu-board: reset" "$work/tampered.serial" || { tail -30 "$work/tampered.serial" >&2; fail "the tampered package did not end in a reset"; }
! grep -q "Linux version" "$work/tampered.serial" || fail "Linux started from a tampered package"
# The simulator on the same tampered NAND: the reset code and the secure-log
# line it writes are what nor.bin must hold.
bad_profile="$work/profile-tampered"
rm -rf "$bad_profile" && cp -r "$profile" "$bad_profile" && cp "$bad/nand.bin" "$bad_profile/nand.bin"
bad_out="$work/sim-out-tampered"
rm -rf "$bad_out"
status=0
"$sim" --quiet --profile "$bad_profile" --out "$bad_out" >"$work/sim-tampered.txt" 2>&1 || status=$?
[ "$status" -eq 10 ] || { cat "$work/sim-tampered.txt" >&2; fail "tessarin-sim on the tampered package: exit $status, not a reset"; }
python3 "$src/tests/qemu/check-board-boot.py" --reset --sim-out "$bad_out" --serial "$work/tampered.serial"
same_nor "$bad_out" "$bad/nor.bin" tampered
grep -q "^early_reset_code=0x" "$work/tampered.nor.txt" || fail "nor.bin after the reset holds no reset code"
grep -q "sig verify failed" "$work/tampered.nor.txt" || fail "nor.bin after the reset holds no secure-log line of the refusal"
echo "PASS: tessarin.efi booted Linux on QEMU virt under UEFI with a TPM; a tampered kernel was refused"

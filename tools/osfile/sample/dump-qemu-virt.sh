#!/usr/bin/env bash
# Dump QEMU's own device tree of the machine the sample board models and pack
# it by a dtc round trip (QEMU pads its dump to 1 MiB, on which Linux hangs).
# The per-boot random seeds are dropped so the output is reproducible.
# DUMP_QEMU_ARGS adds devices (words split on spaces), e.g. a TPM.
#   dump-qemu-virt.sh OUT.dtb [OUT.dts]
set -euo pipefail
out="$1" dts="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
qemu-system-aarch64 -M virt,dumpdtb="$work/virt.dtb" -cpu cortex-a57 -m 1024 -nographic -nic none ${DUMP_QEMU_ARGS:-} >/dev/null
fdtput -d "$work/virt.dtb" /chosen rng-seed
fdtput -d "$work/virt.dtb" /chosen kaslr-seed
dtc -q -I dtb -O dts -o "$work/virt.dts" "$work/virt.dtb"
dtc -q -I dts -O dtb -o "$out" "$work/virt.dts"
if [ -n "$dts" ]; then
  { echo "// QEMU's virt tree (-cpu cortex-a57 -m 1024), written by dump-qemu-virt.sh."; cat "$work/virt.dts"; } >"$dts"
fi

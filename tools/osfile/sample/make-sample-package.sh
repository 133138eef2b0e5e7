#!/usr/bin/env bash
# Build the sample OS package from the files beside this script and place it
# into both NAND areas of a flash image. SAMPLE_KERNEL, SAMPLE_INITRD and
# SAMPLE_DTB, when set, name other payloads (a real kernel, initrd and tree).
#   make-sample-package.sh TESSARIN_OSFILE NAND_IMAGE OUT_DIR [MAIN_OFFSET BACKUP_OFFSET]
set -euo pipefail
tool="$1" nand="$2" out="$3" main="${4:-0x0}" backup="${5:-0x200000}"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
dtb="${SAMPLE_DTB:-$out/sample.dtb}"
[ -n "${SAMPLE_DTB:-}" ] || dtc -q -I dts -O dtb -o "$dtb" "$here/board.dts"
"$tool" package -o "$out/ospkg.bin" --kernel "${SAMPLE_KERNEL:-$here/kernel.bin}" \
  --initrd "${SAMPLE_INITRD:-$here/initrd.bin}" --dtb "$dtb"
"$tool" place "$nand" "$main" "$out/ospkg.bin"
"$tool" place "$nand" "$backup" "$out/ospkg.bin"

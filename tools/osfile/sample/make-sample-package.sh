#!/usr/bin/env bash
# Build the sample OS package from the files beside this script and place it
# into both NAND areas of a flash image.
#   make-sample-package.sh TESSARIN_OSFILE NAND_IMAGE OUT_DIR [MAIN_OFFSET BACKUP_OFFSET]
set -euo pipefail
tool="$1" nand="$2" out="$3" main="${4:-0x0}" backup="${5:-0x200000}"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
dtc -q -I dts -O dtb -o "$out/sample.dtb" "$here/board.dts"
"$tool" package -o "$out/ospkg.bin" --kernel "$here/kernel.bin" --initrd "$here/initrd.bin" --dtb "$out/sample.dtb"
"$tool" place "$nand" "$main" "$out/ospkg.bin"
"$tool" place "$nand" "$backup" "$out/ospkg.bin"

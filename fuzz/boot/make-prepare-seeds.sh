#!/bin/sh
# Seeds of fuzz_boot_prepare: the tree of DTS, compiled with dtc, behind the
# fuzzer's ten control bytes (control, core count / 2, failed-core word).
#   make-prepare-seeds.sh DTS OUT_DIR
set -eu
dts="$1" out="$2"
mkdir -p "$out"
dtc -q -I dts -O dtb -o "$out/tree.dtb" "$dts"
# The same tree with its memory node in one-cell "reg" entries.
sed 's/reg = <0x00 0x40000000 0x00 0x40000000>;/reg = <0x40000000 0x40000000>;/' "$dts" |
  dtc -q -I dts -O dtb -o "$out/tree-one-cell.dtb" -
seed() {
  printf "$2" | cat - "$out/$3" > "$out/$1"
}
# Two-cell "reg", no core report.
seed two-cells '\000\000\000\000\000\000\000\000\000\000' tree.dtb
# The core report of 288 cores with cores 1 and 3 failed.
seed two-cells-cores '\002\220\012\000\000\000\000\000\000\000' tree.dtb
seed one-cell-cores '\003\220\012\000\000\000\000\000\000\000' tree-one-cell.dtb
# DDR isolation on.
seed ddr-isolate '\004\000\000\000\000\000\000\000\000\000' tree.dtb
rm "$out/tree.dtb" "$out/tree-one-cell.dtb"

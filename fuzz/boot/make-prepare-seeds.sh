#!/bin/sh
# Seeds of fuzz_boot_prepare: the tree of DTS, compiled with dtc, behind the
# fuzzer's ten control bytes (control, core count / 2, failed-core word).
#   make-prepare-seeds.sh DTS OUT_DIR
set -eu
dts="$1" out="$2"
mkdir -p "$out"
dtc -q -I dts -O dtb -o "$out/tree.dtb" "$dts"
seed() {
  printf "$2" | cat - "$out/tree.dtb" > "$out/$1"
}
# Two-cell "reg", no core report.
seed two-cells '\000\000\000\000\000\000\000\000\000\000'
# One-cell "reg"; the core report of 288 cores with cores 1 and 3 failed.
seed one-cell-cores '\003\220\012\000\000\000\000\000\000\000'
# DDR isolation on.
seed ddr-isolate '\004\000\000\000\000\000\000\000\000\000'
rm "$out/tree.dtb"

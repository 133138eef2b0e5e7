#!/bin/sh
# Seeds of fuzz_boot_multi_dtb: a two-tree container made by tessarin-osfile
# from the tree of DTS, behind the fuzzer's control byte and four selection
# words (big-endian).
#   make-multi-dtb-seeds.sh TESSARIN_OSFILE DTS OUT_DIR
set -eu
tool="$1" dts="$2" out="$3"
mkdir -p "$out"
dtc -q -I dts -O dtb -o "$out/tree.dtb" "$dts"
"$tool" dtbn -o "$out/container" 1,2,3,4="$out/tree.dtb" 5,6,7,8="$out/tree.dtb"
seed() {
  printf "$2" | cat - "$out/container" > "$out/$1"
}
# The second tree chosen.
seed second '\000\000\000\000\005\000\000\000\006\000\000\000\007\000\000\000\010'
# No tree matches: the container stays as it is.
seed no-match '\000\000\000\000\011\000\000\000\011\000\000\000\011\000\000\000\011'
# Three selection words configured.
seed three-words '\002\000\000\000\001\000\000\000\002\000\000\000\003\000\000\000\004'
rm "$out/tree.dtb" "$out/container"

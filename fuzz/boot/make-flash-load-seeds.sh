#!/usr/bin/env bash
# Seeds of the flash and high-memory load fuzzer: a control byte, then a
# headed file by tessarin-osfile (flash), or a "size@addr" text, its NUL and
# the file (high memory, the file placed at 0x80001000).
#   make-flash-load-seeds.sh TESSARIN_OSFILE PAYLOAD OUT
set -euo pipefail
osfile="$1" payload="$2" out="$3"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 600 "$payload" > "$work/payload"
"$osfile" file -o "$work/file.bin" kernel="$work/payload" >/dev/null
len=$(printf '0x%x' "$(wc -c < "$work/file.bin")")
file() { { printf "\\x$2"; cat "$work/file.bin"; } > "$out/$1"; }
text() { { printf "\\x$2"; printf '%s\0' "$3"; cat "$work/file.bin"; } > "$out/$1"; }
# Control: bits 0-1 source (0 NOR, 1 NAND, 2 high memory), bits 2-3 area or
# file type, bits 4-7 the maximum size (6: 0x4000, 7: to the end of DDR,
# 9/10/11: the head's length - 1 / exactly / + 1).
file nor-main-exact a0
file nor-secure-short 98
file nor-no-area ac
file nand-backup-exact a5
file nand-main-large 61
file nand-secure-over b9
text highmem-kernel-exact a2 "$len@0x80001000"
text highmem-ospkg-large 7e "${len#0x}@80001000"
text highmem-dtb-short 9a "$len@0x80001000"
text highmem-no-at 62 "$len"

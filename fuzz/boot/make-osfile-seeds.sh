#!/bin/sh
# Signed seeds of fuzz_boot_osfile: files of the signed-boot fixtures behind
# the fuzzer's control and setup bytes (signatures demanded, the file sealed
# again after each mutation, the kernel's CRL copy on).
#   make-osfile-seeds.sh SIGNED_FIXTURES OUT_DIR
set -eu
signed="$1" out="$2"
mkdir -p "$out"
seed() { # name control setup fixture
  printf "$2$3" | cat - "$signed/$4" > "$out/$1"
}
# Control: 0x40 demands signatures; (control >> 2) % 3 picks kernel (0x48),
# initrd (0x40) or dtb (0x44); 0x41 is package mode. Setup: 0x01 seals,
# 0x02 both areas, 0x04 the CRL copy, 0x10 area 0 erased, 0x20 the newer
# run in area 1, 0x40 boot area 1.
seed kernel-new '\110' '\005' kernel-new.bin
seed kernel-new-both-areas '\110' '\007' kernel-new.bin
seed kernel-new-newer-back '\110' '\047' kernel-new.bin
seed initrd-new '\100' '\005' initrd-new.bin
seed dtb-new-area1 '\104' '\105' dtb-new.bin
seed kernel-old '\110' '\005' kernel-old.bin
seed kernel-old-both-areas '\110' '\027' kernel-old.bin
seed kernel-new-revoked '\110' '\007' kernel-new-revoked.bin
seed ospkg-new '\101' '\005' ospkg-new.bin
seed ospkg-old-both-areas '\101' '\007' ospkg-old.bin

#!/usr/bin/env bash
# Sign the sample board: its OS package signed by the test fixture signer
# (new layout) in both NAND areas, and the flash CRL run in both of the new
# layout's CRL areas of the NOR image (sample-board.json's
# "sb_sig_pss_crl_area"). SAMPLE_KERNEL, SAMPLE_INITRD and SAMPLE_DTB name
# other payloads, as for make-sample-package.sh, whose unsigned package in
# OUT_DIR/ospkg.bin is signed here.
#   sign-sample.sh TESSARIN_OSFILE PKI_FIXTURES NAND_IMAGE NOR_IMAGE OUT_DIR [MAIN_OFFSET BACKUP_OFFSET]
set -euo pipefail
osfile="$1" stamper="$2" nand="$3" nor="$4" out="$5" main="${6:-0x0}" backup="${7:-0x200000}"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
sample="$root/tools/osfile/sample"
mkdir -p "$out"
"$root/tests/fixtures/signed/make-signed.sh" sign-package "$out/ospkg-signed.bin" "$osfile" "$stamper" \
  "${SAMPLE_KERNEL:-$sample/kernel.bin}" "${SAMPLE_INITRD:-$sample/initrd.bin}" "${SAMPLE_DTB:-$out/sample.dtb}" \
  "$out/ospkg.bin"
# Written in place with dd: the images are large and a sanitizer build's
# tools are slow on them.
place() { # image offset file
  dd if="$3" of="$1" bs=1M seek="$(($2))" oflag=seek_bytes conv=notrunc status=none
}
for area in "$main" "$backup"; do place "$nand" "$area" "$out/ospkg-signed.bin"; done
for area in 0x300000 0x340000; do place "$nor" "$area" "$out/device-crl.der"; done

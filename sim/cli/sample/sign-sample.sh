#!/usr/bin/env bash
# Sign the sample board: its OS package signed by the test fixture signer
# (new layout) in both NAND areas, and the flash CRL run in both of the new
# layout's CRL areas of the NOR image (sample-board.json's
# "sb_sig_pss_crl_area"). SAMPLE_KERNEL, SAMPLE_INITRD and SAMPLE_DTB name
# other payloads, as for make-sample-package.sh.
#   sign-sample.sh TESSARIN_OSFILE PKI_FIXTURES NAND_IMAGE NOR_IMAGE OUT_DIR [MAIN_OFFSET BACKUP_OFFSET]
set -euo pipefail
osfile="$1" stamper="$2" nand="$3" nor="$4" out="$5" main="${6:-0x0}" backup="${7:-0x200000}"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
sample="$root/tools/osfile/sample"
mkdir -p "$out"
"$root/tests/fixtures/signed/make-signed.sh" sign-package "$out/ospkg-signed.bin" "$osfile" "$stamper" \
  "${SAMPLE_KERNEL:-$sample/kernel.bin}" "${SAMPLE_INITRD:-$sample/initrd.bin}" "${SAMPLE_DTB:-$out/sample.dtb}"
for area in "$main" "$backup"; do "$osfile" place "$nand" "$area" "$out/ospkg-signed.bin"; done
for area in 0x300000 0x340000; do "$osfile" place "$nor" "$area" "$out/device-crl.der"; done

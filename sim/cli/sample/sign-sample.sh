#!/usr/bin/env bash
# Sign the sample board: its OS package signed by the fixture signer (new
# layout) in both NAND areas, and the flash CRL run in both of the new
# layout's CRL areas of the NOR image (sample-board.json's
# "sb_sig_pss_crl_area").
#   sign-sample.sh TESSARIN_OSFILE PKI_FIXTURES NAND_IMAGE NOR_IMAGE OUT_DIR
set -euo pipefail
osfile="$1" stamper="$2" nand="$3" nor="$4" out="$5"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
sample="$root/tools/osfile/sample"
mkdir -p "$out"
"$root/tests/fixtures/signed/make-signed.sh" sign-package "$out/ospkg-signed.bin" "$osfile" "$stamper" \
  "$sample/kernel.bin" "$sample/initrd.bin" "$out/sample.dtb"
for area in 0x0 0x200000; do "$osfile" place "$nand" "$area" "$out/ospkg-signed.bin"; done
for area in 0x300000 0x340000; do "$osfile" place "$nor" "$area" "$out/device-crl.der"; done

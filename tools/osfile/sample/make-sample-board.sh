#!/usr/bin/env bash
# The sample board profile with another payload in its OS package (a real
# kernel, a large one): NAND grown to hold it in both areas. VARIANT.json,
# when given, is merged over the board as make_sample_profile merges one.
#   make-sample-board.sh MAKE_SAMPLE_PROFILE TESSARIN_OSFILE SOURCE_DIR OUT_DIR KERNEL INITRD DTB [VARIANT.json]
set -euo pipefail
make_profile="$1" osfile="$2" src="$3" out="$4" kernel="$5" initrd="$6" dtb="$7" variant="${8:-}"
rm -rf "$out"
mkdir -p "$out"
python3 - "$src/sim/cli/sample/sample-board.json" "$out/board-source.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
doc["board"]["nand"]["size"] = "0x9000000"
doc["images"]["nand.bin"] = 0x9000000
doc["board"]["pcf"]["ospkg1addr"] = {"number": "0x4800000"}
json.dump(doc, open(sys.argv[2], "w"), indent=2)
PY
"$make_profile" "$out/board-source.json" "$out" ${variant:+"$variant"} >/dev/null
SAMPLE_KERNEL="$kernel" SAMPLE_INITRD="$initrd" SAMPLE_DTB="$dtb" \
  "$src/tools/osfile/sample/make-sample-package.sh" "$osfile" "$out/nand.bin" "$out/ospkg" 0x0 0x4800000

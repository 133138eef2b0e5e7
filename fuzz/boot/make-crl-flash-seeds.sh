#!/usr/bin/env bash
# Seeds of the flash CRL area fuzzer: a control byte, then the two areas
# (each half of the rest). The device runs of the signed fixtures in one or
# both areas, erased areas, a run with trailing elements and bytes.
#   make-crl-flash-seeds.sh SIGNED_FIXTURES OUT
set -euo pipefail
fx="$1" out="$2"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
run="$fx/device-crl.der" newer="$fx/device-crl-newer.der"
erased() { head -c "$1" /dev/zero | tr '\0' '\377'; }
size() { wc -c < "$1"; }
# seed NAME CONTROL AREA0 AREA1: each area file padded to the longer with
# erased bytes (an empty name for an erased area).
seed() {
  local name="$1" control="$2" a="${3:-}" b="${4:-}" n=0
  for f in "$a" "$b"; do [ -n "$f" ] && [ "$(size "$f")" -gt "$n" ] && n="$(size "$f")"; done
  {
    printf "\\x$control"
    for f in "$a" "$b"; do
      if [ -n "$f" ]; then cat "$f"; erased $((n - $(size "$f"))); else erased "$n"; fi
    done
  } > "$out/$name"
}
{ cat "$run"; printf '\x30\x03\x02\x01\x00\x30\x00'; head -c 200 "$fx/kernel-payload.bin"; } > "$work/garbage"
# Control: bit 0 new layout, 1 both areas, 2 boot area 1, 3 kernel copy,
# bits 4-7 the copy's size (6: the device run's length, 9: 0x1000, 11: the
# area size, 14: one byte more than the room below the DDR top).
seed both-old 6a "$run" "$run"
seed both-new 6b "$run" "$run"
seed main-old b8 "$run" ""
seed back-new 9d "" "$run"
seed newer-back-new 9b "$run" "$newer"
seed newer-main-old ea "$newer" "$run"
seed boot-area1-erased-old bc "$run" ""
seed run-and-garbage-old 7a "$work/garbage" "$work/garbage"
seed run-and-garbage-new 5f "$work/garbage" "$run"
printf '\x0b' > "$out/erased-new"
{ printf '\x0a'; erased 64; } > "$out/erased-old"

#!/bin/sh
# Seeds of fuzz_sigil_verify: each fixture signature of the content followed
# by the content (sig-1mib signs other content).
#   make-verify-seeds.sh PKI_FIXTURES OUT_DIR
set -eu
pki="$1" out="$2"
mkdir -p "$out"
for sig in "$pki"/cms/sig-*.der; do
  name="$(basename "$sig" .der)"
  [ "$name" = sig-1mib ] && continue
  cat "$sig" "$pki/content.bin" > "$out/$name"
done

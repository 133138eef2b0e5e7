#!/usr/bin/env bash
# A seeded fuzzing campaign over every fuzz target (not part of the tests):
#   scripts/fuzz-campaign.sh SECONDS JOBS [BUILD_DIR [OUT_DIR]]
# Runs each target of BUILD_DIR (default build-asan, the sanitizer build with
# -DTESSARIN_FUZZ=ON) from its seeds for SECONDS, at most JOBS at once, and
# prints one table: executions, executions per second, coverage, corpus size
# and findings. Logs, corpora and findings stay in OUT_DIR (default
# BUILD_DIR/fuzz-campaign); the table also in OUT_DIR/table.md, and each
# target's function-level coverage in OUT_DIR/<target>/coverage.txt.
# TESSARIN_FUZZ_TARGETS=REGEX runs only the targets whose name matches.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 2 ] || [ $# -gt 4 ]; then
  echo "usage: $0 SECONDS JOBS [BUILD_DIR [OUT_DIR]]" >&2
  exit 2
fi
build="${3:-$root/build-asan}"
out="${4:-$build/fuzz-campaign}"
exec python3 "$root/scripts/fuzz_campaign.py" "$1" "$2" "$build" "$out"

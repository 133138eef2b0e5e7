#!/usr/bin/env bash
# Build Tessarin and boot the sample board in the simulator.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
./scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build -j "$(nproc)" --target tessarin-sim
status=0
./build/sim/tessarin-sim "$@" || status=$?
# A hand-off (0), a board reset (10) or a return to the firmware (11) is a
# boot that ran to its end; the summary above says which.
case "$status" in
  0|10|11) exit 0 ;;
  *) exit "$status" ;;
esac

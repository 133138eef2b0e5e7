#!/usr/bin/env bash
# Build and run every test twice: under ASan+UBSan (clang), then the plain
# build (g++), which also checks the product's undefined symbols. Between the
# two, the board image: the product cross-built for AArch64 into
# tessarin.efi, checked and started under UEFI firmware in QEMU.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
./scripts/setup-deps.sh
jobs="${TESSARIN_JOBS:-$(nproc)}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== Sanitizer build (clang, ASan + UBSan) =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTESSARIN_SANITIZE=ON -DTESSARIN_FUZZ=ON -DTESSARIN_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600

echo "== Board image (AArch64 UEFI, QEMU) =="
cmake -S . -B build-aarch64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARIN_UEFI_AARCH64=ON >/dev/null
cmake --build build-aarch64 -j "$jobs"
ctest --test-dir build-aarch64 -j "$jobs" --output-on-failure --timeout 300

echo "== Plain build (g++) =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

// sprintf_s against the host snprintf on the loader's typical formats, and
// memcpy_s against a plain memcpy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bounded/bounded.h"

namespace {

// The fastest repetition: on a shared machine the least disturbed one.
double fastest(const std::vector<double> &runs) {
  return *std::min_element(runs.begin(), runs.end());
}

constexpr size_t kLogLine = 1024;  // the loader log's buffer

const char *const kFileName = "Image.itb";
constexpr unsigned kFlags = 0x1f;
constexpr int kSize = 23456789;
constexpr unsigned long long kAddress = 0x00000000c0080000ULL;

// The bounded formatter and the host's, called the same way.
using PrintFn = int (*)(char *, size_t, const char *, ...);

template <PrintFn Print>
void BM_LogLine(benchmark::State &state) {
  char line[kLogLine];
  for (auto _ : state) {
    const int n =
        Print(line, sizeof line, "[INFO] load %s flags 0x%x size %d to 0x%llx\r\n", kFileName, kFlags, kSize, kAddress);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK_TEMPLATE(BM_LogLine, sprintf_s)->Name("BM_LogLine_sprintf_s")->ComputeStatistics("min", fastest);
BENCHMARK_TEMPLATE(BM_LogLine, snprintf)->Name("BM_LogLine_snprintf")->ComputeStatistics("min", fastest);

unsigned char g_digest[32] = {0x9f, 0x86, 0xd0, 0x81, 0x88, 0x4c, 0x7d, 0x65, 0x9a, 0x2f, 0xea,
                              0xa0, 0xc5, 0x5a, 0xd0, 0x15, 0xa3, 0xbf, 0x4f, 0x1b, 0x2b, 0x0b,
                              0x82, 0x2c, 0xd1, 0x5d, 0x6c, 0x15, 0xb0, 0xf0, 0x0a, 0x08};

// A digest as text: one "%02x" per byte.
template <PrintFn Print>
void BM_Hash(benchmark::State &state) {
  char text[65];
  for (auto _ : state) {
    for (size_t i = 0; i < sizeof g_digest; ++i) {
      const int n = Print(text + 2 * i, sizeof text - 2 * i, "%02x", g_digest[i]);
      benchmark::DoNotOptimize(n);
    }
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK_TEMPLATE(BM_Hash, sprintf_s)->Name("BM_Hash_sprintf_s")->ComputeStatistics("min", fastest);
BENCHMARK_TEMPLATE(BM_Hash, snprintf)->Name("BM_Hash_snprintf")->ComputeStatistics("min", fastest);

// Source and destination in one page-aligned block, half a page apart
// modulo 4 KiB, so that neither side gains from address aliasing. One block
// for every size and both routines, so that all copies see the same pages.
constexpr size_t kCopyMax = 1 << 20;
alignas(4096) unsigned char g_copy_block[2 * kCopyMax + 8192];

struct CopyBuffers {
  explicit CopyBuffers(size_t n) : src(g_copy_block), dest(g_copy_block + kCopyMax + 4096 + 2048) {
    std::memset(src, 0x5a, n);
  }
  unsigned char *src;
  unsigned char *dest;
};

void BM_memcpy_s(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CopyBuffers buffers(n);
  for (auto _ : state) {
    const int rc = memcpy_s(buffers.dest, n, buffers.src, n);
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_memcpy_s)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->ComputeStatistics("min", fastest);

void BM_memcpy(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CopyBuffers buffers(n);
  for (auto _ : state) {
    std::memcpy(buffers.dest, buffers.src, n);
    benchmark::DoNotOptimize(buffers.dest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_memcpy)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->ComputeStatistics("min", fastest);

}  // namespace

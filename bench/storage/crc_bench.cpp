// Throughput of the CRCs on 64 MiB beside SHA-256: OpenSSL EVP in process,
// and the openssl CLI on the same bytes in a file (process start included).
// Run: build/bench/storage/storage_crc_bench
#include "loader/storage/crc.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

// Each benchmark hashes one shared pseudo-random block of kSize bytes, fetched before its timed
// loop so that filling it is not measured. Throughput is derived afterwards from the iteration
// count times kSize, so 10 iterations count as 671088640 bytes.
constexpr size_t kSize = 64u << 20;

const std::vector<uint8_t> &buffer() {
  // Built once, on the first call; the fixed seed gives every run the same bytes.
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> b(kSize);
    std::mt19937_64 rng(1);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
  }();
  return buf;
}

void BM_Crc16(benchmark::State &state) {
  const auto &buf = buffer();
  for (auto _ : state) {
    uint16_t crc = 0;
    // DoNotOptimize makes the results count as used, so the compiler cannot drop the call.
    benchmark::DoNotOptimize(crc16_calc(buf.data(), kSize, &crc));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_Crc32(benchmark::State &state) {
  const auto &buf = buffer();
  for (auto _ : state) {
    uint32_t crc = 0;
    benchmark::DoNotOptimize(crc32_calc(buf.data(), kSize, &crc));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_Sha256Evp(benchmark::State &state) {
  const auto &buf = buffer();
  for (auto _ : state) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    EVP_Digest(buf.data(), kSize, md, &md_len, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_Sha256OpensslCli(benchmark::State &state) {
  const auto &buf = buffer();
  const auto path = std::filesystem::temp_directory_path() / "tessarin_crc_bench.bin";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(buf.data()), static_cast<std::streamsize>(buf.size()));
  }
  const std::string cmd = "openssl dgst -sha256 '" + path.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("openssl dgst failed");
      // SkipWithError does not leave the loop by itself; the break does, and the file is still
      // removed below.
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
  std::filesystem::remove(path);
}

BENCHMARK(BM_Crc16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Evp)->Unit(benchmark::kMillisecond);
// The hashing runs in a child process, whose CPU time the default timer misses, so wall-clock time
// is used.
BENCHMARK(BM_Sha256OpensslCli)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

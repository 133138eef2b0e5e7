// Throughput of the CRCs on 64 MiB beside SHA-256: OpenSSL EVP in process,
// and the openssl CLI on the same bytes in a file (process start included).
// The CRCs run twice: as the loader calls them (folding where the CPU can)
// and through the tables alone; the ratios of the medians are printed last.
// Run: build/bench/storage/storage_crc_bench
#include "loader/storage/crc.h"
#include "loader/storage/crc_fold.h"
#include "loader/storage/crc_table.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kSize = 64u << 20;

// Filled on the first call and shared by all benchmarks, so they work on identical bytes. Each one
// fetches it before its loop, which keeps the slow generation out of the timing.
const std::vector<uint8_t> &buffer() {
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
    // Set again for every pass, so that no result carries over into the next one.
    uint16_t crc = 0;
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

// The 128-bit carry-less multiply alone, where the CPU has a wider one too.
void BM_Crc16Fold128(benchmark::State &state) {
  const auto &buf = buffer();
  // Without the instruction the benchmark stops before its loop. No time is recorded for it then,
  // and main leaves out the 128-bit line.
  if (crc_fold_width() == CrcFoldWidth::kNone) {
    state.SkipWithError("no carry-less multiply");
    return;
  }
  for (auto _ : state) {
    // The width is passed explicitly, so a CPU with the 256-bit multiply still runs the narrower
    // code here.
    benchmark::DoNotOptimize(crc16_fold(buf.data(), kSize, CrcFoldWidth::k128));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_Crc16Table(benchmark::State &state) {
  const auto &buf = buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc16_table_update(0, buf.data(), kSize));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_Crc32Table(benchmark::State &state) {
  const auto &buf = buffer();
  for (auto _ : state) {
    // The table routine works on the bare CRC register, so the all-ones start value and the final
    // inversion are applied here.
    benchmark::DoNotOptimize(crc32_table_update(0xFFFFFFFFu, buf.data(), kSize) ^ 0xFFFFFFFFu);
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
    // The inner block closes the stream, and so flushes it, before openssl opens the file.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(buf.data()), static_cast<std::streamsize>(buf.size()));
  }
  const std::string cmd = "openssl dgst -sha256 '" + path.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("openssl dgst failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
  // Reached after a failed command too, since the loop is left with break and not return.
  std::filesystem::remove(path);
}

// MedianReporter files the times under these function names and main looks them up as strings.
// After a rename the lookup gives 0 and the matching summary line disappears.
BENCHMARK(BM_Crc16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc16Fold128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc16Table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Evp)->Unit(benchmark::kMillisecond);
// The hashing happens in a child process. Measured by this process's CPU time it would look almost
// free, and the library would choose far too many iterations.
BENCHMARK(BM_Sha256OpensslCli)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the real time of each run (repetitions give one run each), or the
// median the library computed when only aggregates are reported.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Keyed by function name. The values are per iteration and in the benchmark's own unit,
  // milliseconds for all of the above.
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.run_type == Run::RT_Iteration) times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    // The base class still prints the usual console table; without this call only the summary from
    // main would appear.
    ConsoleReporter::ReportRuns(runs);
  }
  // Prefers the library's median, else takes the middle of the collected runs, and gives 0 for a
  // name that never ran. For an even count it takes the upper middle: 4, 5, 6, 7 gives 6.
  double median(const std::string &name) {
    if (medians.count(name) != 0) return medians[name];
    auto &v = times[name];
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  // The reporter has to be handed over here, since main reads its medians afterwards.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  static const char *const kWidths[] = {"none (tables only)", "128-bit", "256-bit"};
  // The enum's numeric value is the index, so kWidths must follow the order of CrcFoldWidth and
  // grow with it.
  std::printf("carry-less multiply: %s\n", kWidths[static_cast<int>(crc_fold_width())]);
  for (const char *crc : {"BM_Crc16", "BM_Crc32"}) {
    // Pairs BM_Crc16 with BM_Crc16Table, and BM_Crc32 with BM_Crc32Table.
    const double folded = reporter.median(crc), table = reporter.median(std::string(crc) + "Table");
    if (folded > 0 && table > 0) {
      // crc + 3 skips "BM_". The factor is table time over folded time: 30 ms against 6 ms prints
      // 5.00.
      std::printf("%s on 64 MiB: %.2f ms, tables %.2f ms: %.2f times the table speed (target 3)\n", crc + 3, folded,
                  table, table / folded);
    }
  }
  const double narrow = reporter.median("BM_Crc16Fold128"), table16 = reporter.median("BM_Crc16Table");
  if (narrow > 0 && table16 > 0) {
    std::printf("Crc16, 128-bit multiply only: %.2f ms: %.2f times the table speed\n", narrow, table16 / narrow);
  }
  const double sha = reporter.median("BM_Sha256Evp"), crc16 = reporter.median("BM_Crc16");
  if (sha > 0 && crc16 > 0) std::printf("Crc16 beside SHA-256 (EVP): %.2f of its time\n", crc16 / sha);
  return 0;
}

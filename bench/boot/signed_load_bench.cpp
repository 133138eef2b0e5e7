// The signed boot's load of a 64 MiB OS package (NAND to its load address,
// CRC-16, signature with the device CRL run) against one `openssl dgst
// -sha256` pass over the same file, both in this run; prints the ratio
// (target: at most 1.1). Run: build/bench/boot/signed_load_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "loader/boot/boot_context.h"
#include "loader/boot/check/file_check.h"
#include "loader/boot/load/load.h"
#include "platform/board_services.h"
#include "sim/board/sim_board.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The load range 0x90000000 to 0x95000000 (kMaxSize further on) has to lie inside the DDR that the
// benchmark maps, 0x80000000 to 0xC0000000.
constexpr uint64_t kLoadAddr = 0x90000000ull;
constexpr uint64_t kMaxSize = 0x5000000ull;  // 80 MiB
constexpr uint64_t kPssArea0 = 0x300000, kPssArea1 = 0x340000;

Bytes read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &p, const Bytes &b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Fixture {
  fs::path dir = fs::temp_directory_path() / "tessarin-signed-bench";
  Bytes package, device_crl;

  Fixture() {
    fs::create_directories(dir);
    std::mt19937_64 rng(7);
    // 63 MiB of kernel and 1 MiB of initrd give a payload of 64 MiB, plus 8 KiB of device tree.
    // The fixed seed makes the contents the same in every run.
    Bytes kernel((64u << 20) - (1u << 20)), initrd(1u << 20), dtb(0x2000);
    for (Bytes *b : {&kernel, &initrd, &dtb}) {
      for (auto &x : *b) x = static_cast<uint8_t>(rng());
    }
    write_file(dir / "kernel", kernel);
    write_file(dir / "initrd", initrd);
    write_file(dir / "dtb", dtb);
    std::string cmd = std::string("'") + TESSARIN_MAKE_SIGNED + "' sign-package '" + (dir / "ospkg.bin").string() +
                      "' '" + TESSARIN_OSFILE_EXE + "' '" + TESSARIN_PKI_FIXTURES_EXE + "' '" +
                      (dir / "kernel").string() + "' '" + (dir / "initrd").string() + "' '" + (dir / "dtb").string() +
                      "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "signing the package failed\n");
    package = read_file(dir / "ospkg.bin");
    // Nothing here writes this file, so the sign-package command has to leave it beside ospkg.bin.
    device_crl = read_file(dir / "device-crl.der");
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Built by whichever benchmark asks first and then shared, so the package is generated and signed
// once per process, outside both timed loops.
Fixture &fixture() {
  static Fixture f;
  return f;
}

// Best times in milliseconds. They stay 0 until their benchmark has run, so main prints no ratio
// when a filter leaves one of them out.
double g_load_ms = 0, g_dgst_ms = 0;

void BM_SignedLoadOsFile(benchmark::State &state) {
  Fixture &f = fixture();
  sim::SimBoard board;
  board.map_ddr({{0x80000000ull, 0x40000000ull}});
  bs_table_set(board.table());
  board.board_is_secure = 1;
  // Room for two 80 MiB areas, matching area_addr below. Only the first one, at offset 0, receives
  // the package.
  board.nand().image.resize(160u << 20);
  std::copy(f.package.begin(), f.package.end(), board.nand().image.bytes.begin());
  board.nor().image.resize(8u << 20);
  for (uint64_t a : {kPssArea0, kPssArea1}) {
    // Both areas get the same CRL, 0x100 bytes in: at 0x300100 and 0x340100.
    std::copy(f.device_crl.begin(), f.device_crl.end(), board.nor().image.bytes.begin() + a + 0x100);
  }
  board.pcf().arrays["sb_sig_pss_crl_area"] = {kPssArea0, kPssArea1};
  board.pcf().numbers["sb_sig_pss_crl_area_size"] = 0x4000;
  static BootOsContext ctx;
  // The context is static and keeps its contents between calls, so it is wiped before the fields
  // below are filled in.
  ctx = BootOsContext{};
  ctx.file_mode = FILE_MODE_OSPKG;
  ctx.load_type = LOAD_TYPE_NANDFLASH;
  BootFile &file = ctx.files[BOOT_FILE_OSPKG];
  std::strcpy(file.type_name, "ospkg");
  file.load_addr = kLoadAddr;
  file.max_size = kMaxSize;
  file.area_addr[0] = 0;
  file.area_addr[1] = 80u << 20;
  // Larger than any real time, so the first iteration replaces it.
  double best = 1e30;
  for (auto _ : state) {
    // This global and the board's records outlast a load. They are reset before the clock starts,
    // so that each iteration begins alike and the resetting is not part of ms.
    g_sig_verify_need = -1;
    board.clear_log();
    board.clear_calls();
    auto t0 = std::chrono::steady_clock::now();
    uint32_t r = load_os_file(&ctx);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (r != 0) {
      state.SkipWithError("the signed package did not load");
      break;
    }
    best = std::min(best, ms);
  }
  // The ratio uses the fastest iteration of load_os_file alone, while the library's own figure
  // covers the whole loop body.
  g_load_ms = best;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.package.size()));
}

void BM_OpensslDgstSha256(benchmark::State &state) {
  Fixture &f = fixture();
  const std::string cmd = "openssl dgst -sha256 '" + (f.dir / "ospkg.bin").string() + "' > /dev/null";
  double best = 1e30;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("openssl dgst failed");
      break;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  g_dgst_ms = best;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.package.size()));
}

// Real time is needed because openssl works in a child process, whose CPU time is not counted as
// the benchmark's.
BENCHMARK(BM_OpensslDgstSha256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SignedLoadOsFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With 110 ms for the load and 100 ms for dgst the printed ratio is 1.10.
  if (g_load_ms > 0 && g_dgst_ms > 0) {
    std::printf(
        "package %zu bytes: signed load_os_file %.1f ms, openssl dgst -sha256 %.1f ms: ratio %.2f (target 1.1)\n",
        fixture().package.size(), g_load_ms, g_dgst_ms, g_load_ms / g_dgst_ms);
  }
  return 0;
}

// A simulated board with DDR, the product's boot-time state reset, and
// helpers to place files in memory and look at the log.
#ifndef TESSARIN_TESTS_BOOT_BOOT_FIXTURE_H
#define TESSARIN_TESTS_BOOT_BOOT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loader/boot/boot_context.h"
#include "loader/boot/check/file_check.h"
#include "loader/boot/load/load.h"
#include "platform/board_services.h"
#include "platform/phys_mem.h"
#include "loader/storage/env.h"
#include "loader/storage/env_store.h"
#include "sim/board/net_ext4/net_ext4.h"
#include "sim/board/sim_board.h"
#include "tools/osfile/osfile.h"

namespace boot_test {

using osfile::Bytes;

// Gives each test its own simulated board and boot context, and resets by hand the loader globals
// that outlive a fixture object. SetUp maps DDR and installs the board's service table before the
// test body runs. A test then places bytes with put or put_file, runs loader code on ctx, and
// checks memory with get and messages with the log helpers. Tests that need the flash environment
// call init_env first.
constexpr uint64_t kDdrBase = 0x80000000ull;
constexpr uint64_t kDdrSize = 64ull << 20;
// Load regions inside DDR, one per file type.
constexpr uint64_t kLoadAddr[5] = {0x80100000ull, 0x80400000ull, 0x80C00000ull, 0x81400000ull, 0x81800000ull};
constexpr uint64_t kMaxSize = 0x200000;  // 2 MiB per file
// Fits even at the highest load address: 0x81800000 + 0x800000 = 0x82000000, below the DDR end at
// 0x84000000.
constexpr uint64_t kPkgMaxSize = 0x800000;

class BootFixture : public ::testing::Test {
 protected:
  sim::SimBoard board;
  BootOsContext ctx{};

  void SetUp() override {
    ASSERT_TRUE(board.map_ddr({{kDdrBase, kDdrSize}}));
    bs_table_set(board.table());
    g_sig_verify_need = -1;
    g_crl_to_kernel_allowed = 1;
    g_ssd_power_down = 0;
    sim::reset_net_ext4_models();
    const char *names[5] = {"boot", "kernel", "initrd", "dtb", "ospkg"};
    for (uint32_t t = 0; t < 5; t++) {
      BootFile &f = ctx.files[t];
      std::strcpy(f.type_name, names[t]);
      f.load_addr = t == 0 ? 0 : kLoadAddr[t];
      f.max_size = t == BOOT_FILE_OSPKG ? kPkgMaxSize : kMaxSize;
      f.tries = 3;
    }
    ctx.file_mode = 3;
  }

  void TearDown() override { sim::reset_net_ext4_models(); }

  // A fresh flash environment on this board (an earlier test's working copy
  // lived on its own board's heap).
  void init_env() {
    // The two copies adjoin without overlapping: 0xE00000 + 0x10000 = 0xE10000, so a larger
    // envsize needs the offsets moved too.
    board.pcf().numbers["envmainoffset"] = 0xE00000;
    board.pcf().numbers["envbackoffset"] = 0xE10000;
    board.pcf().numbers["envsize"] = 0x10000;
    board.pcf().numbers["env_crc"] = 1;
    g_env_store = EnvStore{};
    ASSERT_EQ(Env_init(), 0);
  }

  uint8_t *mem(uint64_t addr, uint64_t len) { return static_cast<uint8_t *>(phys_to_ptr(addr, len)); }
  void put(uint64_t addr, const Bytes &data) {
    uint8_t *p = mem(addr, data.size());
    // A fatal assertion leaves only put itself; the calling test carries on with nothing copied.
    ASSERT_NE(p, nullptr);
    std::memcpy(p, data.data(), data.size());
  }
  Bytes get(uint64_t addr, uint64_t len) {
    uint8_t *p = mem(addr, len);
    return p ? Bytes(p, p + len) : Bytes{};
  }
  // Type 0 has load address 0 after SetUp, outside the mapped DDR, so a test must set one before
  // placing that file.
  void put_file(uint32_t type, const Bytes &data) { put(ctx.files[type].load_addr, data); }

  std::vector<std::string> log() const { return board.log_texts(); }
  bool logged(const std::string &line) const {
    for (const auto &l : board.log_texts()) {
      // The whole text must match, including any "\r\n"; logged_part accepts a fragment.
      if (l == line) return true;
    }
    return false;
  }
  bool logged_part(const std::string &part) const {
    for (const auto &l : board.log_texts()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  int count_lines(const std::string &line) const {
    int n = 0;
    for (const auto &l : board.log_texts()) n += l == line;
    return n;
  }
  std::string log_dump() const {
    std::string s;
    for (const auto &l : board.log_texts()) s += l;
    return s;
  }
};

// Payload bytes that are not all zero.
inline Bytes payload(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  // The i >> 8 term shifts each 256-byte block by one, so neighbouring blocks differ: with seed 1,
  // b[0] is 1 and b[256] is 2.
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(seed + i * 7 + (i >> 8));
  return b;
}

}  // namespace boot_test

#endif

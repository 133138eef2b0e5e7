// A simulated board with the TPM on SPI bus 0, chip select 0, wired into the
// product as the bring-up would leave it.
#ifndef TESSARIN_TESTS_DEVICES_TPM_FIXTURE_H
#define TESSARIN_TESTS_DEVICES_TPM_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loader/devices/tpm.h"
#include "loader/devices/tpm_spi.h"
#include "platform/board_services.h"
#include "platform/system_table.h"
#include "sim/board/sim_board.h"

namespace tpm_test {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Twelve bytes, all fields big-endian: tag 0x8001, size 0x0000000C, which has to equal the
// vector's length, command code 0x144 and a two-byte startup type of 0.
const Bytes kStartup = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x44, 0x00, 0x00};

// The code is the big-endian word in bytes 6 to 9 of the ten-byte header. A shorter buffer gives
// 0xFFFFFFFF, so a missing answer cannot pass a comparison with 0.
inline uint32_t rc_of(const Bytes &rsp) {
  if (rsp.size() < 10) return 0xFFFFFFFF;
  return (uint32_t{rsp[6]} << 24) | (uint32_t{rsp[7]} << 16) | (uint32_t{rsp[8]} << 8) | rsp[9];
}

// A response of the given code and extra bytes after the header.
inline Bytes response(uint32_t code, const Bytes &body = {}, uint16_t tag = 0x8001) {
  // The size field counts the header as well: a body of 20 bytes is announced as 30.
  const uint32_t size = static_cast<uint32_t>(10 + body.size());
  Bytes r = {static_cast<uint8_t>(tag >> 8),   static_cast<uint8_t>(tag),        static_cast<uint8_t>(size >> 24),
             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),  static_cast<uint8_t>(size),
             static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8),
             static_cast<uint8_t>(code)};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// Commands carry their code at the same offset as responses, so rc_of reads both; a short command
// gives 0 here.
inline uint32_t command_code(const Bytes &cmd) {
  return cmd.size() < 10 ? 0 : rc_of(cmd);
}

class TpmTest : public ::testing::Test {
 protected:
  TpmTest() {
    bs_table_set(board.table());
    platform_set_system_table(board.system_table());
    g_tpm_config = TpmConfig{};
    tpm_spi_target_set(0, 0);
  }
  // This body runs before the board member is destroyed, so the global tables are unhooked while
  // the board they point to still exists.
  ~TpmTest() override {
    g_tpm_config = TpmConfig{};
    bs_table_set(nullptr);
    platform_set_system_table(nullptr);
  }

  // The TPM started as the bring-up's first command leaves it.
  void start_tpm() { ASSERT_EQ(rc_of(board.tpm().execute(kStartup)), 0u); }

  Lines log() const { return board.log_texts(); }
  bool logged(const std::string &line) const {
    Lines l = log();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  // Whole entries are compared, line ending included, and the driver's lines end in "\n" or "\r\n"
  // depending on the message.
  size_t count_logged(const std::string &line) const {
    Lines l = log();
    return static_cast<size_t>(std::count(l.begin(), l.end(), line));
  }
  std::string log_dump() const {
    std::string out;
    for (const auto &l : log()) out += l;
    return out;
  }

  sim::SimBoard board;
};

}  // namespace tpm_test

#endif

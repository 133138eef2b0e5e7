// A simulated board with the product attached to it, and helpers to lay an
// environment into its NOR image and read the result back.
#ifndef TESSARIN_TESTS_STARTUP_STARTUP_FIXTURE_H
#define TESSARIN_TESTS_STARTUP_STARTUP_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/board_services.h"
#include "platform/system_table.h"
#include "sim/board/sim_board.h"
#include "sim/cli/env_image.h"

namespace startup_test {

// Environment copies small enough to keep the tests quick.
constexpr uint64_t kEnvMain = 0x100000;
constexpr uint64_t kEnvBack = 0x110000;
constexpr uint64_t kEnvSize = 0x2000;

class BoardTest : public ::testing::Test {
 protected:
  BoardTest() {
    board.pcf().numbers["envmainoffset"] = kEnvMain;
    board.pcf().numbers["envbackoffset"] = kEnvBack;
    board.pcf().numbers["envsize"] = kEnvSize;
    board.pcf().numbers["env_crc"] = 1;
  }
  ~BoardTest() override {
    bs_table_set(nullptr);
    platform_set_system_table(nullptr);
  }

  // Point the product at this board, as the entry point would.
  void attach() {
    platform_set_system_table(board.system_table());
    bs_table_set(board.table());
  }

  simcli::EnvLayout env_layout() { return simcli::env_layout_from_numbers(board.pcf().numbers); }

  // Both environment copies of the NOR image hold entries.
  void write_env(const simcli::EnvEntries &entries) {
    std::vector<uint8_t> copy;
    std::string error;
    ASSERT_TRUE(simcli::env_encode_copy(entries, env_layout(), &copy, &error)) << error;
    auto &nor = board.nor().image.bytes;
    std::copy(copy.begin(), copy.end(), nor.begin() + kEnvMain);
    std::copy(copy.begin(), copy.end(), nor.begin() + kEnvBack);
  }

  // The entries of the main copy, which must be good.
  simcli::EnvEntries read_env() {
    simcli::EnvState env = simcli::env_decode(board.nor().image.bytes, env_layout());
    EXPECT_TRUE(env.main.valid);
    return env.main.entries;
  }

  std::string env_value(const std::string &name) {
    simcli::EnvEntries entries = read_env();
    const std::string *v = simcli::env_find(entries, name);
    return v == nullptr ? "<absent>" : *v;
  }

  sim::SimBoard board;
};

inline std::string joined(const std::vector<std::string> &parts) {
  std::string out;
  for (const auto &p : parts) out += p;
  return out;
}

// Index of the first line equal to text at or after from, or -1.
inline long find_line(const std::vector<std::string> &lines, const std::string &text, size_t from = 0) {
  for (size_t i = from; i < lines.size(); i++) {
    if (lines[i] == text) return static_cast<long>(i);
  }
  return -1;
}

inline size_t count_line(const std::vector<std::string> &lines, const std::string &text) {
  size_t n = 0;
  for (const auto &l : lines) n += (l == text) ? 1 : 0;
  return n;
}

}  // namespace startup_test

#endif

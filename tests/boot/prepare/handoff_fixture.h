// A simulated board wired into the platform layer with DDR mapped, the
// memory map's module state fresh, and an environment ready on NOR.
#ifndef TESSARIN_TESTS_HANDOFF_HANDOFF_FIXTURE_H
#define TESSARIN_TESTS_HANDOFF_HANDOFF_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "loader/boot/prepare/memory/mem_map.h"
#include "platform/board_services.h"
#include "platform/system_table.h"
#include "sim/board/sim_board.h"

namespace handoff_test {

using Range = std::pair<uint64_t, uint64_t>;  // base, size
using Ranges = std::vector<Range>;

// Forget the layout, the map and both isolation lists (the board that held
// the nodes frees them).
void mem_map_test_reset();

// The map's nodes as (logical base, size).
Ranges map_nodes();

class HandoffTest : public ::testing::Test {
 protected:
  sim::SimBoard board;

  void SetUp() override {
    bs_table_set(board.table());
    platform_set_system_table(board.system_table());
    mem_map_test_reset();
  }
  void TearDown() override {
    env_release();
    mem_map_test_reset();
    platform_set_system_table(nullptr);
    bs_table_set(nullptr);
  }
  // DDR ranges for the firmware's layout (mapped, so files can be placed).
  void ddr(const Ranges &ranges) {
    std::vector<sim::SimBoard::DdrRange> r;
    for (const auto &[base, size] : ranges) r.push_back({base, size});
    ASSERT_TRUE(board.map_ddr(r));
  }
  // An environment on NOR, ready for env_get/env_set.
  void env_ready();
  // Frees it again while the board that holds it is alive.
  void env_release();

  std::vector<std::string> log() const { return board.log_texts(); }
  bool logged(const std::string &line) const {
    const auto lines = board.log_texts();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool log_has(const std::string &part) const {
    for (const auto &l : board.log_texts()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  size_t log_count(const std::string &line) const {
    const auto lines = board.log_texts();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
};

}  // namespace handoff_test

#endif

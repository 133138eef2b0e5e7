// A simulated board published to the product, with the storage state fresh
// at the start and the end of every test.
#ifndef TESSARIN_TESTS_STORAGE_STORAGE_FIXTURE_H
#define TESSARIN_TESTS_STORAGE_STORAGE_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/board_services.h"
#include "platform/system_table.h"
#include "sim/board/sim_board.h"
#include "tests/storage/storage_reset.h"

class StorageBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bs_table_set(board.table());
    platform_set_system_table(board.system_table());
    storage_test_reset();
  }
  void TearDown() override {
    storage_test_reset();
    EXPECT_EQ(board.heap_stats().live_blocks, 0u) << "storage left heap blocks behind";
    EXPECT_EQ(board.heap_stats().bad_frees, 0u);
    platform_set_system_table(nullptr);
    bs_table_set(nullptr);
  }

  bool logged(const std::string &line) const {
    const auto lines = board.log_texts();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool on_console(const std::string &text) const {
    const auto writes = board.console_writes();
    return std::find(writes.begin(), writes.end(), text) != writes.end();
  }
  // Simulates a power cycle of the product's storage state; the flash keeps
  // what was written.
  void reboot_storage() {
    storage_test_reset();
    board.clear_captures();
    board.clear_calls();
  }

  sim::SimBoard board;
};

#endif

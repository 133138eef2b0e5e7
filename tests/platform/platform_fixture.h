// A simulated board wired into the platform layer as start-up would wire it.
#ifndef TESSARIN_TESTS_PLATFORM_PLATFORM_FIXTURE_H
#define TESSARIN_TESTS_PLATFORM_PLATFORM_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "platform/board_services.h"
#include "platform/system_table.h"
#include "sim/board/sim_board.h"

// Gives each test a fresh SimBoard and points the platform layer at its service table and system
// table. Tests change the board through board() and read back what it captured; TearDown withdraws
// both pointers before freeing the board, so the platform layer isn't left holding freed memory.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<sim::SimBoard>();
    bs_table_set(board_->table());
    platform_set_system_table(board_->system_table());
  }
  void TearDown() override {
    bs_table_set(nullptr);
    platform_set_system_table(nullptr);
    board_.reset();
  }
  sim::SimBoard &board() { return *board_; }
  // Returned by value: output written later doesn't alter a result already taken.
  std::vector<std::string> console() const { return board_->console_writes(); }
  std::vector<std::string> log() const { return board_->log_texts(); }

 private:
  std::unique_ptr<sim::SimBoard> board_;
};

using Lines = std::vector<std::string>;

#endif

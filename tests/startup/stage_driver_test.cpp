// The boot-stage driver over tables whose stages fail on purpose.
#include "loader/startup/stage_driver.h"
#include "loader/boot/prepare/handoff/handoff.h"
#include "loader/boot/load/load.h"
#include "loader/boot/unpack/unpack.h"
#include "tests/startup/startup_fixture.h"

namespace startup_test {
namespace {

// The stages are plain functions that receive only the context, so they share these globals with
// the tests. Each test must clear g_ran and set the slot and code before it runs the driver.
std::vector<int> g_ran;
uint32_t g_fail_slot = 99;
uint32_t g_fail_code = 0;
BootOsContext *g_seen_ctx = nullptr;

template <int Slot>
uint32_t stage(BootOsContext *ctx) {
  // Recorded before the result is chosen, so a failing stage is also listed as run.
  g_ran.push_back(Slot);
  g_seen_ctx = ctx;
  return Slot == static_cast<int>(g_fail_slot) ? g_fail_code : 0;
}

const BootOsTable kAllStages = {stage<0>, stage<1>, stage<2>, stage<3>, stage<4>};

const char *const kNames[] = {"g_bt_os.func.init", "g_bt_os.func.load_os_file", "g_bt_os.func.unpack_os_file",
                              "g_bt_os.func.prepare_boot_os", "g_bt_os.func.jump_os"};

// A null wrong_line means that no error line is expected.
struct FailCase {
  uint32_t slot;
  uint32_t code;
  uint32_t reset_code;
  const char *wrong_line;
};

void PrintTo(const FailCase &c, std::ostream *os) {
  *os << "slot " << c.slot;
}

class StageDriverTest : public BoardTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(StageDriverTest, FirstFailureEndsTheStagesWithItsCode) {
  const FailCase &c = GetParam();
  attach();
  g_ran.clear();
  g_fail_slot = c.slot;
  g_fail_code = c.code;
  BootOsContext ctx{};
  // None of the cases expects this value, so a driver that never returned a code would be noticed.
  uint32_t reset_code = 0xDEAD;
  sim::RunOutcome out = sim::sim_run(board, [&] {
    reset_code = boot_stages_run(&ctx, &kAllStages);
    return EFI_SUCCESS;
  });

  EXPECT_EQ(reset_code, c.reset_code);
  EXPECT_EQ(g_seen_ctx, &ctx);
  std::vector<int> expected_ran;
  std::vector<std::string> expected_log;
  // Slot 2 expects stages 0, 1 and 2. Slot 99 matches no stage, and the bound of 5 then expects
  // the whole table to run.
  for (uint32_t s = 0; s <= c.slot && s < 5; s++) {
    expected_ran.push_back(static_cast<int>(s));
    expected_log.push_back(std::string("[BOOT]:Execute ") + kNames[s] + "\r\n");
  }
  if (c.wrong_line != nullptr) expected_log.push_back(c.wrong_line);
  EXPECT_EQ(g_ran, expected_ran);
  EXPECT_EQ(out.log, expected_log);
}

// The returned code is not a success flag. Failures in slots 1, 2 and 4 give 0x81200500,
// 0x81200501 and 0x81200502, while failures in slots 0 and 3 end the stages but return 0, the same
// as a full run.
INSTANTIATE_TEST_SUITE_P(
    Stages, StageDriverTest,
    ::testing::Values(
        FailCase{0, 7, 0, "[ERROR] [BOOT]:Execute g_bt_os.func.init wrong [7]\r\n"},
        FailCase{1, 0x80400005u, 0x81200500u, "[ERROR] [BOOT]:Execute g_bt_os.func.load_os_file wrong [80400005]\r\n"},
        FailCase{2, 0xFFFFFFFFu, 0x81200501u,
                 "[ERROR] [BOOT]:Execute g_bt_os.func.unpack_os_file wrong [ffffffff]\r\n"},
        FailCase{3, 1, 0, "[ERROR] [BOOT]:Execute g_bt_os.func.prepare_boot_os wrong [1]\r\n"},
        FailCase{4, 0xFFFFFFFFu, 0x81200502u, "[ERROR] [BOOT]:Execute g_bt_os.func.jump_os wrong [ffffffff]\r\n"},
        FailCase{99, 0, 0, nullptr}),
    [](const auto &info) {
      // The prefix "g_bt_os.func." is 13 characters long, and its dots are not allowed in a test
      // name. Slot 99 has no entry in kNames, so it must not be used as an index.
      return info.param.slot < 5 ? std::string(kNames[info.param.slot] + 13) : std::string("none");
    });

TEST_F(BoardTest, NullSlotsAreSkippedWithoutALine) {
  attach();
  g_ran.clear();
  // Slot 4 is only the third stage to run here, yet it must still give 0x81200502, so the code
  // follows the position in the table and not the number of stages run.
  g_fail_slot = 4;
  g_fail_code = 0xFFFFFFFFu;
  const BootOsTable table = {stage<0>, nullptr, nullptr, stage<3>, stage<4>};
  BootOsContext ctx{};
  uint32_t reset_code = 0;
  sim::RunOutcome out = sim::sim_run(board, [&] {
    reset_code = boot_stages_run(&ctx, &table);
    return EFI_SUCCESS;
  });
  EXPECT_EQ(reset_code, 0x81200502u);
  EXPECT_EQ(g_ran, (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(out.log, (std::vector<std::string>{"[BOOT]:Execute g_bt_os.func.init\r\n",
                                               "[BOOT]:Execute g_bt_os.func.prepare_boot_os\r\n",
                                               "[BOOT]:Execute g_bt_os.func.jump_os\r\n",
                                               "[ERROR] [BOOT]:Execute g_bt_os.func.jump_os wrong [ffffffff]\r\n"}));

  // With every slot null, nothing runs and the result is 0.
  const BootOsTable empty = {};
  EXPECT_EQ(boot_stages_run(&ctx, &empty), 0u);
}

// Every stage is built, so every slot of the table holds its stage.
TEST(BootContextTable, EveryStageIsInTheTable) {
  // Compares addresses, so a stage placed in the wrong slot fails as well as an empty one.
  EXPECT_EQ(g_bt_os.func.init, &bt_os_init);
  EXPECT_EQ(g_bt_os.func.load_os_file, &load_os_file);
  EXPECT_EQ(g_bt_os.func.unpack_os_file, &unpack_os_file);
  EXPECT_EQ(g_bt_os.func.prepare_boot_os, &prepare_boot_os);
  EXPECT_EQ(g_bt_os.func.jump_os, &jump_os);
}

}  // namespace
}  // namespace startup_test

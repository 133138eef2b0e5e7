// The end of a failed boot: which reset-code key takes the code, the text
// stored, the save before the reset, and the exit path when nothing works.
#include "loader/startup/reset_record.h"
#include "loader/boot/boot_context.h"
#include "platform/platform.h"
#include "loader/startup/tessarin_entry.h"
#include "loader/storage/env.h"
#include "tests/startup/startup_fixture.h"

namespace startup_test {
namespace {

// The test sets this before the run, and record_entry reads it in the forked child, which starts
// with a copy of the test's memory.
uint32_t g_code = 0;

// A boot that has only an environment and then fails with g_code.
EfiStatus record_entry(EfiHandle, EfiSystemTable *st) {
  // Both tables are set by hand because this entry bypasses tessarin_entry. The result of Env_init
  // is dropped, so a boot whose environment is not ready still reaches boot_fail_reset.
  platform_set_system_table(st);
  bs_table_set(sim::SimBoard::current()->table());
  (void)Env_init();
  boot_fail_reset(g_code);
  // Reached only when boot_fail_reset comes back without a reset. The run would then end as
  // kReturned, which the tests' kReset assertions catch.
  return EFI_SUCCESS;
}

struct KeyCase {
  const char *name;
  simcli::EnvEntries before;
  uint32_t code;
  const char *key;
  // True only when the first two keys are both taken and code2 is picked for that reason. The
  // fallback after a failed store does not log that line.
  bool to_code2;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on a
// failure, not the raw bytes of the struct.
void PrintTo(const KeyCase &c, std::ostream *os) {
  *os << c.name;
}

class ResetKeyTest : public BoardTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ResetKeyTest, CodeGoesToTheFirstFreeKeyAndIsSavedBeforeTheReset) {
  const KeyCase &c = GetParam();
  write_env(c.before);
  g_code = c.code;
  sim::RunOutcome out = sim::sim_run_boot_forked(board, record_entry);

  ASSERT_EQ(out.end, sim::RunEnd::kReset);
  EXPECT_EQ(out.reset_type, 1u);
  char text[32];
  // Lower-case hex without padding, so code 0 becomes "0x0". ZeroTextIsFree shows that such a text
  // counts as free, so a stored zero does not keep the key from the next code.
  std::snprintf(text, sizeof text, "0x%x", c.code);
  EXPECT_EQ(env_value(c.key), text);
  // Every other entry must survive the save unchanged. The chosen key is left out because its old
  // value, if it had one, has been replaced.
  for (const auto &[name, value] : c.before) {
    if (name != c.key) EXPECT_EQ(env_value(name), value) << name;
  }
  EXPECT_EQ(find_line(out.log, "Save reset code to code2\r\n") >= 0, c.to_code2);

  char boot_failed[96];
  std::snprintf(boot_failed, sizeof boot_failed, "[ERROR] Boot OS failed, system will reboot(ret = 0x%x)\r\n", c.code);
  long failed = find_line(out.log, boot_failed);
  long reboot = find_line(out.log, "Reboot\r\n");
  long stored = find_line(out.log, std::string("Reset code is ") + text + "\r\n");
  // The search starts at the stored line, so an earlier save cannot pass for the one that carries
  // the code. The max keeps a missing line (-1) from turning into a huge start index; the check of
  // stored against reboot reports it instead.
  long saved = find_line(out.log, "Save env to main area\r\n", static_cast<size_t>(std::max(stored, 0L)));
  long reset = find_line(out.log, "System is reboot ...\r\n");
  EXPECT_GE(failed, 0);
  EXPECT_EQ(reboot, failed + 1);
  EXPECT_GT(stored, reboot);
  EXPECT_GT(saved, stored);
  EXPECT_GT(reset, saved);
  // This line belongs to the path taken when no reset has happened, so it must be absent here.
  EXPECT_EQ(find_line(out.log, "[ERROR] UEFI boot failed, system will reboot.\r\n"), -1);
}

// A key is free when it is absent or its value is zero, in hex or decimal: "5" takes
// early_reset_code, while "0" leaves early_reset_code1 open. With 0x5 and 0x7 in the first two,
// early_reset_code2 is overwritten although it holds 0x9. The names become part of the test names,
// so they must be alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Keys, ResetKeyTest,
    ::testing::Values(KeyCase{"AllAbsent", {}, 0x81200500u, "early_reset_code", false},
                      KeyCase{"ZeroTextIsFree",
                              {{"early_reset_code", "0x0"}, {"early_reset_code1", "0x5"}},
                              0x81200501u,
                              "early_reset_code",
                              false},
                      KeyCase{
                          "FirstTaken", {{"early_reset_code", "0x81200500"}}, 0x81200502u, "early_reset_code1", false},
                      KeyCase{"DecimalCountsToo",
                              {{"early_reset_code", "5"}, {"early_reset_code1", "0"}},
                              0x81200500u,
                              "early_reset_code1",
                              false},
                      KeyCase{"BothTakenOverwritesCode2",
                              {{"early_reset_code", "0x5"}, {"early_reset_code1", "0x7"}, {"early_reset_code2", "0x9"}},
                              0x81200501u,
                              "early_reset_code2",
                              true},
                      KeyCase{"CodeZeroStoredAs0x0", {{"bootargs", "quiet"}}, 0, "early_reset_code", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoardTest, ChosenKeyThatDoesNotFitFallsBackToCode2) {
  // 20 bytes stay free: too few for early_reset_code=0x81200500, enough once
  // the old early_reset_code2 entry has made room for the new one.
  const std::string code2_entry = "early_reset_code2=0x000000000000";
  const uint64_t data_area = kEnvSize - 8;
  const uint64_t used = data_area - 20;
  // Each entry takes its text and one ending byte. The old code2 entry takes 32 + 1 = 33 bytes,
  // and pad fills the rest up to used. The new early_reset_code entry needs 27 + 1 = 28 bytes,
  // more than the 20 left. Replacing code2 frees 33, giving 53 for an entry of 29.
  const std::string pad(used - (code2_entry.size() + 1) - std::string("pad=").size() - 1, 'a');
  write_env({{"pad", pad}, {"early_reset_code2", "0x000000000000"}});
  g_code = 0x81200500u;
  sim::RunOutcome out = sim::sim_run_boot_forked(board, record_entry);

  ASSERT_EQ(out.end, sim::RunEnd::kReset);
  EXPECT_GE(find_line(out.log, "[ERROR] Error: env overflow, \"early_reset_code\"\n\r"), 0);
  // The first key was absent and therefore chosen, so code2 is reached only after the overflow,
  // without this message.
  EXPECT_EQ(find_line(out.log, "Save reset code to code2\r\n"), -1);
  EXPECT_GE(find_line(out.log, "Reset code is 0x81200500\r\n"), 0);
  EXPECT_EQ(env_value("early_reset_code"), "<absent>");
  EXPECT_EQ(env_value("early_reset_code2"), "0x81200500");
  EXPECT_EQ(env_value("pad"), pad);
}

TEST_F(BoardTest, EnvironmentNotReadyRecordsNothingAndStillResets) {
  write_env({{"early_reset_code1", "0x5"}});
  const std::vector<uint8_t> nor_before = board.nor().image.bytes;
  // The first allocation in the child fails, which leaves the environment not ready when the code
  // is to be recorded.
  board.heap().fail_allocation(1);
  g_code = 0x81200500u;
  sim::RunOutcome out = sim::sim_run_boot_forked(board, record_entry);

  ASSERT_EQ(out.end, sim::RunEnd::kReset);
  long failed = find_line(out.log, "[ERROR] Reboot record 0x81200500 failed\r\n");
  long exit_line = find_line(out.log, "[ERROR] UEFI boot failed, system will reboot.\r\n");
  EXPECT_GE(failed, 0);
  EXPECT_GT(exit_line, failed);
  EXPECT_EQ(find_line(out.log, "System is reboot ...\r\n"), exit_line + 1);
  EXPECT_EQ(find_line(out.log, "Save env to main area\r\n"), -1);
  // The whole flash image is compared, so a write outside the reset-code keys would show too.
  EXPECT_TRUE(board.nor().image.bytes == nor_before);
}

// Whole boots whose stages fail on purpose.
uint32_t g_load_code = 0;

// The logged marker is how a test tells which stages ran.
uint32_t marking_stage(const char *name, uint32_t code) {
  log_print(LOG_PROGRESS, "test stage %s\r\n", name);
  return code;
}
uint32_t failing_load(BootOsContext *) {
  return marking_stage("load", g_load_code);
}
uint32_t marked_unpack(BootOsContext *) {
  return marking_stage("unpack", 0);
}
uint32_t marked_prepare(BootOsContext *) {
  return marking_stage("prepare", 0);
}
uint32_t marked_jump(BootOsContext *) {
  return marking_stage("jump", 0xFFFFFFFFu);
}

// The stage functions are replaced before tessarin_entry runs, so the real start-up code calls
// them. This happens in the child, so g_bt_os in the test process keeps its own functions.
EfiStatus failing_boot_entry(EfiHandle image, EfiSystemTable *st) {
  g_bt_os.func.load_os_file = failing_load;
  g_bt_os.func.unpack_os_file = marked_unpack;
  g_bt_os.func.prepare_boot_os = marked_prepare;
  g_bt_os.func.jump_os = marked_jump;
  return tessarin_entry(image, st);
}

TEST_F(BoardTest, LoadFailureRecordsItsCodeAndSkipsTheLaterStages) {
  g_load_code = 0x80400005u;
  sim::RunOutcome out = sim::sim_run_boot_forked(board, failing_boot_entry);

  ASSERT_EQ(out.end, sim::RunEnd::kReset);
  long wrong = find_line(out.log, "[ERROR] [BOOT]:Execute g_bt_os.func.load_os_file wrong [80400005]\r\n");
  // Must stop the test here: the next checks index the log from this position.
  ASSERT_GE(wrong, 0);
  // The stage's own code, 0x80400005, appears only in the line before. What is reported and stored
  // is 0x81200500, the code for a failed load stage.
  EXPECT_EQ(out.log[wrong + 1], "[ERROR] Boot OS failed, system will reboot(ret = 0x81200500)\r\n");
  EXPECT_EQ(out.log[wrong + 2], "Reboot\r\n");
  EXPECT_GE(find_line(out.log, "test stage load\r\n"), 0);
  for (const char *later : {"unpack", "prepare", "jump"}) {
    EXPECT_EQ(find_line(out.log, std::string("test stage ") + later + "\r\n"), -1) << later;
  }
  EXPECT_EQ(env_value("early_reset_code"), "0x81200500");
  // Errors reach the console as well.
  EXPECT_NE(joined(out.console).find("[ERROR] Boot OS failed, system will reboot(ret = 0x81200500)\r\n"),
            std::string::npos);
}

TEST_F(BoardTest, WithoutResetServiceTheExitPathReturnsZero) {
  g_load_code = 0x80400005u;
  board.remove_op(BS_GROUP_RESET, BS_RESET_REBOOT);
  // The 4 given here comes back in the brackets of the timer line expected below.
  board.fail(BS_GROUP_TIMER, BS_TIMER_CLOSE_EVENT, 4);
  sim::RunOutcome out = sim::sim_run_boot_forked(board, failing_boot_entry);

  ASSERT_EQ(out.end, sim::RunEnd::kReturned);
  EXPECT_EQ(out.status, EFI_SUCCESS);
  long stored = find_line(out.log, "Reset code is 0x81200500\r\n");
  ASSERT_GE(stored, 0);
  // Positions found from here on count from the stored line, which is entry 0 of tail.
  const std::vector<std::string> tail(out.log.begin() + stored, out.log.end());
  long first_reset = find_line(tail, "System is reboot ...\r\n");
  ASSERT_GT(first_reset, 0);
  long saved = find_line(tail, "Save env to main area\r\n");
  EXPECT_GT(saved, 0);
  EXPECT_LT(saved, first_reset);
  const std::vector<std::string> exit_path(tail.begin() + first_reset, tail.end());
  // The comparison runs to the end of the log, so it fixes the order and also that nothing
  // follows. The first attempt comes after the save; when it fails, the timer is closed and the
  // reset is tried once more before the entry returns.
  EXPECT_EQ(exit_path, (std::vector<std::string>{
                           "System is reboot ...\r\n",
                           "[ERROR] Failed to reset.\r\n",
                           "[ERROR] Cloase sec timer fail.[4]\n\r",
                           "[ERROR] UEFI boot failed, system will reboot.\r\n",
                           "System is reboot ...\r\n",
                           "[ERROR] Failed to reset.\r\n",
                       }));
  // The code was saved before the first attempt, so it is kept even though no reset took place.
  EXPECT_EQ(env_value("early_reset_code"), "0x81200500");
}

}  // namespace
}  // namespace startup_test

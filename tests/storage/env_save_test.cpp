// saveenv: which copies a save writes, failed writes and power cuts.
#include "tests/storage/env_fixture.h"

namespace {

using envimg::Mode;

const std::vector<std::string> kOld = {"keep=1", "change=old", "drop=x", "last=z"};

class EnvSaveTest : public EnvTest {
 protected:
  // Puts the same good copy in both places and loads it, then forgets calls and logs so that a
  // test sees only its own. A failed ASSERT in here leaves just this helper, not the test that
  // called it.
  void boot_with(Mode m, uint64_t size, const std::vector<std::string> &entries) {
    configure(m, size);
    put_both(entries);
    ASSERT_EQ(Env_init(), 0);
    board.clear_calls();
    board.clear_captures();
  }
  // The changes of one boot: a changed value, a deleted key, a new key.
  static void apply_changes() {
    ASSERT_EQ(env_set("change", "new"), 0);
    ASSERT_EQ(env_set("drop", nullptr), 0);
    ASSERT_EQ(env_set("added", "yes"), 0);
  }
  // What kOld becomes after apply_changes. It is a set because a changed or added entry may move
  // within the data area.
  static std::set<std::string> new_set() { return {"keep=1", "change=new", "last=z", "added=yes"}; }
};

TEST_F(EnvSaveTest, NothingChangedWritesNothing) {
  boot_with(Mode::kCrc32, 0x1000, kOld);
  EXPECT_EQ(saveenv(), 0);
  EXPECT_TRUE(write_offsets().empty());
}

TEST_F(EnvSaveTest, WritesMainThenBackAndLogsEach) {
  boot_with(Mode::kCrc32, 0x1000, kOld);
  apply_changes();
  ASSERT_EQ(saveenv(), 0);
  // The order matters: main is finished before back is touched, so one whole copy exists at any
  // moment of the save.
  EXPECT_EQ(write_offsets(), (std::vector<uint64_t>{kMain, kBack}));
  const auto lines = board.log_texts();
  const std::vector<std::string> expected = {"Save data to norflash\r\n",        "Offset:0x200000, size:0x1000\r\n",
                                             "Save env to main area\r\n",        "Save data to norflash\r\n",
                                             "Offset:0x300000, size:0x1000\r\n", "Save env to back area\r\n"};
  // The whole log is compared, so an extra line or a swapped order fails too.
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(envimg::as_set(flash_entries(kMain)), new_set());
  EXPECT_EQ(flash_copy(kBack), flash_copy(kMain));
}

// Describes which of the two writes of a save fail: skip 1 and times 1 let main through and refuse
// back.
struct WriteFailureCase {
  const char *name;
  uint64_t skip;   // writes that work before the failing ones
  uint64_t times;  // failing writes
  const char *line;
  std::vector<uint64_t> retried;  // what the next save, with nothing changed, writes
};

void PrintTo(const WriteFailureCase &c, std::ostream *os) {
  *os << c.name;
}

// The logged pair gives the main result first, then the back result, with 0 for the copy that was
// written.
const WriteFailureCase kWriteFailures[] = {
    {"Main", 0, 1, "[ERROR] Failed to saveenv, ret: -5, 0\r\n", {EnvTest::kMain}},
    {"Back", 1, 1, "[ERROR] Failed to saveenv, ret: 0, -5\r\n", {EnvTest::kBack}},
    {"Both", 0, 2, "[ERROR] Failed to saveenv, ret: -5, -5\r\n", {EnvTest::kMain, EnvTest::kBack}},
};

class EnvSaveFailures : public EnvSaveTest, public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(EnvSaveFailures, FailedCopiesAreRewrittenByTheNextSave) {
  const auto &c = GetParam();
  boot_with(Mode::kCrc32, 0x1000, kOld);
  apply_changes();
  // Taken after the changes and before the failing save, this is the content that must survive the
  // failure and finally reach both copies.
  const auto working = working_copy();
  board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE, -5, c.skip, c.times);
  EXPECT_EQ(saveenv(), -1);
  EXPECT_TRUE(logged(c.line));
  EXPECT_EQ(working_copy(), working);

  board.clear_failures();
  board.clear_calls();
  EXPECT_EQ(saveenv(), 0);
  // A copy that failed stays due for writing even though no entry has changed since, while the one
  // that succeeded is left alone.
  EXPECT_EQ(write_offsets(), c.retried);
  EXPECT_EQ(flash_copy(kMain), working);
  EXPECT_EQ(flash_copy(kBack), working);

  // Once the retry has worked nothing is due any more, so a third save is idle.
  board.clear_calls();
  EXPECT_EQ(saveenv(), 0);
  EXPECT_TRUE(write_offsets().empty());
}

INSTANTIATE_TEST_SUITE_P(Save, EnvSaveFailures, ::testing::ValuesIn(kWriteFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EnvSaveTest, MissingWriteServiceFails) {
  boot_with(Mode::kCrc32, 0x1000, kOld);
  apply_changes();
  board.remove_op(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE);
  EXPECT_EQ(saveenv(), -1);
  // Without the service both copies report -1, so the back copy is still tried after main has
  // failed.
  EXPECT_TRUE(logged("[ERROR] Failed to saveenv, ret: -1, -1\r\n"));
}

// Power cut at every byte of the save (main copy first, then back copy), and
// a write that the flash refuses: the next boot loads the old or the new
// environment whole, never a mix.
class EnvPowerCut : public EnvSaveTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(EnvPowerCut, NextBootSeesOldOrNewWhole) {
  // 1 KiB keeps the byte-by-byte sweep short and still has room for the 264-byte SHA-256 header
  // and the entries.
  const uint64_t size = 0x400;
  const std::set<std::string> old_set = envimg::as_set(kOld);
  uint64_t saw_old = 0;
  uint64_t saw_new = 0;
  auto next_boot = [&](const std::string &what) {
    // Runs Env_init on what the flash holds after the broken save. Working entries that equal
    // neither the old nor the new set mean a mix.
    reboot_storage();
    ASSERT_EQ(Env_init(), 0) << what;
    const auto got = envimg::as_set(working_entries());
    ASSERT_TRUE(got == old_set || got == new_set()) << what;
    (got == old_set ? saw_old : saw_new)++;
    EXPECT_STREQ(env_get("keep"), "1") << what;
    EXPECT_STREQ(env_get("last"), "z") << what;
  };

  // cut is the number of bytes that still get written. Below 0x400 the main copy is cut short;
  // from 0x400 to 0x7ff main is whole and the back copy is cut short; at 0x800 both are complete,
  // the one case in which saveenv returns 0.
  for (uint64_t cut = 0; cut <= 2 * size; ++cut) {
    reboot_storage();
    // The cut has to be lifted before boot_with, so that each round starts from good old copies.
    board.nor().clear_power_cut();
    boot_with(GetParam(), size, kOld);
    apply_changes();
    board.nor().cut_power_after(cut);
    const int ret = saveenv();
    EXPECT_EQ(ret, cut < 2 * size ? -1 : 0) << "cut after " << cut;
    board.nor().clear_power_cut();
    next_boot("cut after " + std::to_string(cut));
    // An ASSERT in the lambda returns from the lambda only, so the loop must stop by itself.
    if (HasFatalFailure()) return;
  }
  // Here failing is the number of writes let through first: 0 refuses main, 1 refuses back.
  for (uint64_t failing = 0; failing < 2; ++failing) {
    reboot_storage();
    boot_with(GetParam(), size, kOld);
    apply_changes();
    board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE, -5, failing, 1);
    EXPECT_EQ(saveenv(), -1);
    board.clear_failures();
    next_boot("write " + std::to_string(failing) + " refused");
    if (HasFatalFailure()) return;
  }
  // Both outcomes must have occurred; otherwise a save that never changed the flash would pass the
  // sweep.
  EXPECT_GT(saw_old, 0u);
  EXPECT_GT(saw_new, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, EnvPowerCut, ::testing::Values(Mode::kCrc32, Mode::kSha256),
                         [](const auto &info) { return std::string(info.param == Mode::kCrc32 ? "Crc32" : "Sha256"); });

}  // namespace

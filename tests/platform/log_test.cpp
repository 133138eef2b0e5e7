// log_print and console_print: destinations by level, the 1024-byte line,
// refused formats, the missing log service and the UCS-2 widening.
#include <string>

#include "platform/platform.h"
#include "tests/platform/platform_fixture.h"

namespace {

// Feeds lines through log_print and console_print and compares what reached the saved log and the
// console. log_print formats first, so a refused format reaches neither. The line then goes to the
// log service at each level tried, and after that to the console for levels 0 to 2. The console
// side is where bytes become 16-bit characters.
class LogTest : public PlatformTest {};

struct LevelCase {
  uint32_t level;
  bool on_console;
};

TEST_F(LogTest, EveryLevelReachesTheLogAndLevelsUpToTwoTheConsole) {
  const LevelCase cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}};
  for (const auto &c : cases) {
    board().clear_captures();
    log_print(c.level, "line %u at %s\r\n", c.level, "level");
    std::string expected = "line " + std::to_string(c.level) + " at level\r\n";
    EXPECT_EQ(log(), Lines{expected}) << c.level;
    EXPECT_EQ(console(), c.on_console ? Lines{expected} : Lines{}) << c.level;
  }
  // The log service is handed kind 0 and the length before the NUL.
  auto saves = board().calls(BS_GROUP_LOG, BS_LOG_SAVE);
  ASSERT_FALSE(saves.empty());
  EXPECT_EQ(saves.back().args[0], 0u);
  EXPECT_EQ(saves.back().args[2], std::string("line 4 at level\r\n").size());
}

TEST_F(LogTest, LongLineIsCutTo1023CharactersInBothDestinations) {
  std::string long_line(1500, 'x');
  log_print(LOG_ERROR, "%s", long_line.c_str());
  std::string cut(1023, 'x');
  EXPECT_EQ(log(), Lines{cut});
  EXPECT_EQ(console(), Lines{cut});
}

TEST_F(LogTest, RefusedFormatWritesNothingAnywhere) {
  log_print(LOG_ERROR, "[ERROR] value %f\r\n", 1.5);
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(console().empty());
  EXPECT_EQ(board().call_count(BS_GROUP_LOG, BS_LOG_SAVE), 0u);
}

TEST_F(LogTest, MissingLogServiceReportsOnTheConsoleBeforeTheLine) {
  const char *kReport = "[ERROR] Failed to save log.\r\n";
  for (bool whole_group : {true, false}) {
    // The second turn removes a single operation, which needs the group from the first turn back
    // in place.
    board().restore_all();
    if (whole_group) {
      board().remove_group(BS_GROUP_LOG);
    } else {
      board().remove_op(BS_GROUP_LOG, BS_LOG_SAVE);
    }
    board().clear_captures();
    log_print(0, "notable\r\n");
    log_print(1, "one\r\n");
    log_print(2, "[ERROR] error\r\n");
    log_print(3, "progress\r\n");
    // Level 3 is not printed, but the report about it is: four reports for three lines.
    EXPECT_EQ(console(), (Lines{kReport, "notable\r\n", kReport, "one\r\n", kReport, "[ERROR] error\r\n", kReport}))
        << whole_group;
    EXPECT_TRUE(log().empty());
  }
}

TEST_F(LogTest, FailingLogServiceIsNotLookedAt) {
  // Only a missing service is reported; the -5 returned here is dropped, so the line appears
  // alone.
  board().fail(BS_GROUP_LOG, BS_LOG_SAVE, -5);
  log_print(LOG_ERROR, "[ERROR] x\r\n");
  EXPECT_EQ(console(), Lines{"[ERROR] x\r\n"});
}

TEST_F(LogTest, ConsoleWidensEachByteToItsOwnCharacter) {
  // The bytes above 0x7F are taken as unsigned: 0xE9 becomes 0x00E9, where a sign-extended char
  // would give 0xFFE9. They are not decoded as UTF-8.
  console_print("caf\xE9 \x80\xFF");
  const auto &writes = board().uefi().console_writes_utf16();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], std::u16string(u"caf\u00E9 \u0080\u00FF"));
}

TEST_F(LogTest, ConsoleWritesAtMost1023Characters) {
  // console_print cuts on its own, without log_print's line buffer before it.
  std::string text(1500, 'y');
  console_print(text.c_str());
  const auto &writes = board().uefi().console_writes_utf16();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], std::u16string(1023, u'y'));
}

TEST_F(LogTest, ConsoleWithoutSystemTableDoesNothing) {
  // Saving to the log does not depend on the system table.
  platform_set_system_table(nullptr);
  console_print("lost\r\n");
  log_print(LOG_ERROR, "saved only\r\n");
  EXPECT_TRUE(console().empty());
  EXPECT_EQ(log(), Lines{"saved only\r\n"});
}

}  // namespace

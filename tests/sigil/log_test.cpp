// The library's log lines, byte for byte.
#include <string>

#include "sigil/log.h"
#include "sigil/result.h"
#include "tests/sigil/sigil_test_env.h"

namespace sigil_test {
namespace {

using LogTest = SigilTest;

TEST_F(LogTest, ErrorsNoticesAndCodeLines) {
  // A bare code gives two lines, one with an empty message and one with the code. The function
  // name passed in appears in neither.
  SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalVerifyCms", SIGIL_ERR_SIG_VERIFY);
  // A notice has no level prefix, and a code of 0 adds no code line.
  SIGIL_LOG_MSG(SIGIL_LOG_NOTICE, "SigilVerifyAddCrl", 0, "Failed to add %s into store.", "certificate");
  SIGIL_LOG_MSG(2, "x", 0, "level %d is an error", 2);
  const std::vector<std::string> expected = {"[ERROR] \r\n", "[ERROR] (err:88200309)\r\n",
                                             "Failed to add certificate into store.\r\n",
                                             "[ERROR] level 2 is an error\r\n"};
  EXPECT_EQ(sigil_host::log_texts(), expected);
}

TEST_F(LogTest, MessageThatDoesNotFitPrintsTheRawFormat) {
  const std::string longText(2048, 'x');
  // The prefix and 2048 characters are more than the log's buffer takes. The format itself is
  // printed in place of the text, and the code line still follows.
  SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "f", SIGIL_ERR_GENERIC, "long: %s", longText.c_str());
  const std::vector<std::string> expected = {"[ERROR] format log message failed.\r\n", "[ERROR] long: %s\r\n",
                                             "[ERROR] (err:ffffffff)\r\n"};
  EXPECT_EQ(sigil_host::log_texts(), expected);
  // The earlier lines begin with the same text, so without clearing them the next check would pass
  // on old output.
  sigil_host::log_clear();
  SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "f", 0, "%s", "");  // an empty message counts as failed too
  EXPECT_EQ(sigil_host::log_texts().front(), "[ERROR] format log message failed.\r\n");
  EXPECT_TRUE(sigil_host::heap_outstanding() == 0);
}

TEST_F(LogTest, EntryWithoutMemoryStillPrints) {
  // Makes the very next allocation fail, which is the one for the log entry. The notice then comes
  // out unformatted, with %d in place of 16. The memory error and the caller's own code each get a
  // line, both marked as errors.
  sigil_host::heap_fail_nth(sigil_host::heap_allocations() + 1);
  SIGIL_LOG_MSG(SIGIL_LOG_NOTICE, "f", SIGIL_ERR_LIST_FULL, "full at %d", 16);
  const std::vector<std::string> expected = {"[ERROR] Allocate memory for log message failed.\r\n",
                                             "[ERROR] (err:88000001)\r\n", "full at %d\r\n",
                                             "[ERROR] (err:88000501)\r\n"};
  EXPECT_EQ(sigil_host::log_texts(), expected);
}

}  // namespace
}  // namespace sigil_test

// The sample board's start-up, console and firmware log, against the
// transcripts checked in under golden/. To accept a change on purpose:
//   TESSARIN_UPDATE_GOLDEN=1 ctest --test-dir build -R GoldenTranscript
// then review and commit the rewritten files.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "loader/startup/tessarin_entry.h"
#include "sim/board/sim_board.h"
#include "tests/startup/startup_fixture.h"

namespace startup_test {
namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void replace_all(std::string *text, const std::string &from, const std::string &to) {
  if (from == to) return;
  for (size_t pos = text->find(from); pos != std::string::npos; pos = text->find(from, pos + to.size())) {
    text->replace(pos, from.size(), to);
  }
}

// The transcripts are kept with the default banner, so that a build with its
// own version or date still compares.
std::string with_default_banner(std::string text) {
  replace_all(&text, "BIOS APP Version: " TESSARIN_TEST_VERSION "\r\n",
              "BIOS APP Version: " TESSARIN_TEST_DEFAULT_VERSION "\r\n");
  replace_all(&text, "BIOS APP Build Time: " TESSARIN_TEST_DATE ", " TESSARIN_TEST_TIME "\r\n",
              "BIOS APP Build Time: " TESSARIN_TEST_DEFAULT_DATE ", " TESSARIN_TEST_DEFAULT_TIME "\r\n");
  return text;
}

void compare_or_update(const std::string &actual, const std::string &golden_path) {
  const char *update = std::getenv("TESSARIN_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream out(golden_path, std::ios::binary | std::ios::trunc);
    out << actual;
    ASSERT_TRUE(static_cast<bool>(out)) << golden_path;
    return;
  }
  const std::string expected = read_file(golden_path);
  ASSERT_FALSE(expected.empty()) << golden_path << " is missing; set TESSARIN_UPDATE_GOLDEN=1 to write it";
  EXPECT_EQ(actual, expected) << "differs from " << golden_path;
}

TEST(GoldenTranscript, SampleBoardStartUp) {
  sim::SimBoard board;
  std::string error;
  ASSERT_TRUE(board.load_profile(TESSARIN_TEST_SAMPLE_PROFILE "/board.json", &error)) << error;
  sim::RunOutcome out = sim::sim_run_boot_forked(board, tessarin_entry);
  ASSERT_EQ(out.end, sim::RunEnd::kHandOffFdt);

  compare_or_update(with_default_banner(joined(out.console)), TESSARIN_TEST_GOLDEN_DIR "/sample-console.txt");
  compare_or_update(with_default_banner(joined(out.log)), TESSARIN_TEST_GOLDEN_DIR "/sample-firmware.log");
}

}  // namespace
}  // namespace startup_test

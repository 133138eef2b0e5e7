// The time statistics as this system runs them: created switched off, so
// every mark is ignored and every cost is 0, without a line.
#include "loader/devices/time_stats.h"

#include "tests/platform/platform_fixture.h"

namespace {

class TimeStatsOffTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    g_time_stats = nullptr;  // the handle lived on the previous board's heap
  }
};

TEST_F(TimeStatsOffTest, MarksAreIgnoredAndCostsAreZero) {
  time_stats_init();
  ASSERT_NE(g_time_stats, nullptr);
  EXPECT_EQ(g_time_stats->enable, 0u);
  EXPECT_EQ(g_time_stats->capacity, 100u);
  EXPECT_EQ(time_stats_check(), 0u);
  board().clock().now_us += 500;
  time_stats_file_dot(1, 1, "load");
  time_stats_add_dot("TessarinEnd");
  EXPECT_EQ(time_stats_cost("TessarinEntry", "TessarinEnd"), 0u);
  EXPECT_EQ(g_time_stats->count, 0u);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(board().heap_stats().live_blocks, 2u);  // handle and marks, kept for the run
}

TEST_F(TimeStatsOffTest, SecondCreationIsRefused) {
  time_stats_init();
  TimeStats *first = g_time_stats;
  time_stats_init();
  EXPECT_EQ(g_time_stats, first);
  EXPECT_EQ(log(), (Lines{"[ERROR] Time statistics module already init\r\n"}));
}

TEST_F(TimeStatsOffTest, FailedCreationLeavesNoHandle) {
  struct Case {
    uint64_t failing_allocation;
    const char *line;
  };
  const Case cases[] = {{1, "[ERROR] Time statistics module alloc handle memory failed\r\n"},
                        {2, "[ERROR] Time statistics module alloc dot memory failed\r\n"}};
  for (const Case &c : cases) {
    board().clear_captures();
    board().heap().fail_allocation(c.failing_allocation);
    const uint64_t live = board().heap_stats().live_blocks;
    time_stats_init();
    EXPECT_EQ(g_time_stats, nullptr);
    EXPECT_EQ(board().heap_stats().live_blocks, live);  // the handle was given back
    EXPECT_EQ(log(), (Lines{c.line, "[ERROR] Time statistics module check failed, handle not init\r\n"}));
  }
  board().clear_captures();
  EXPECT_EQ(time_stats_cost("a", "b"), 0u);
  EXPECT_EQ(log(), (Lines{"[ERROR] Time statistics module check failed, handle not init\r\n"}));
}

}  // namespace

// The time statistics switched on: this test build links its own enable
// word in place of the system's, so marks are recorded.
#include <string>

#include "loader/devices/time_stats.h"
#include "tests/platform/platform_fixture.h"

uint32_t time_stats_initial_enable(void) {
  return 1;
}

namespace {

class TimeStatsOnTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    g_time_stats = nullptr;
    board().clock().now_us = 1000;
    time_stats_init();
    ASSERT_NE(g_time_stats, nullptr);
  }
  std::string name(uint32_t i) { return g_time_stats->marks[i].name; }
};

TEST_F(TimeStatsOnTest, CostsBetweenMarks) {
  EXPECT_EQ(g_time_stats->count, 1u);
  EXPECT_EQ(name(0), "TessarinEntry");
  EXPECT_EQ(g_time_stats->marks[0].time, 1000u);
  board().clock().now_us = 1750;
  time_stats_add_dot("TessarinEnd");
  EXPECT_EQ(time_stats_cost("TessarinEntry", "TessarinEnd"), 750u);
  // Backwards is an unsigned difference.
  EXPECT_EQ(time_stats_cost("TessarinEnd", "TessarinEntry"), UINT64_MAX - 749);
  EXPECT_TRUE(log().empty());

  EXPECT_EQ(time_stats_cost("TessarinEntry", "nowhere"), 0u);
  EXPECT_EQ(log(), (Lines{"[ERROR] Time statistics module get dot by name nowhere failed\r\n"}));
}

TEST_F(TimeStatsOnTest, FileMarkNames) {
  time_stats_file_dot(1, 4, "check");
  time_stats_file_dot(0, 1, "load");
  time_stats_file_dot(7, 3, "load");  // any other value is an end mark
  time_stats_file_dot(1, 0, "load");
  time_stats_file_dot(1, 5, "load");
  ASSERT_EQ(g_time_stats->count, 4u);
  EXPECT_EQ(name(1), "ospkg_check_start");
  EXPECT_EQ(name(2), "kernel_load_end");
  EXPECT_EQ(name(3), "dtb_load_end");
}

TEST_F(TimeStatsOnTest, LongNamesAreCutAndTheEarlierOfTwoIsFound) {
  const std::string long_name(70, 'n');
  time_stats_add_dot(long_name.c_str());
  EXPECT_EQ(name(1), long_name.substr(0, 63));
  board().clock().now_us = 2000;
  time_stats_add_dot("twice");
  board().clock().now_us = 3000;
  time_stats_add_dot("twice");
  EXPECT_EQ(time_stats_get_dot_by_name(g_time_stats, "twice")->time, 2000u);
}

TEST_F(TimeStatsOnTest, TheHundredAndFirstMarkIsRefused) {
  for (int i = 1; i < 100; ++i) time_stats_add_dot(("m" + std::to_string(i)).c_str());
  EXPECT_EQ(g_time_stats->count, 100u);
  EXPECT_TRUE(log().empty());
  time_stats_add_dot("m100");
  EXPECT_EQ(g_time_stats->count, 100u);
  EXPECT_EQ(log(), (Lines{"[ERROR] Time statistics module add dot failed, reach end(100, 100) of buffer\r\n"}));
}

}  // namespace

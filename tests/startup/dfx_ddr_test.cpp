// The DDR test around recorded error addresses on a board with two DDR
// ranges and a hole between them.
#include <cstdio>

#include "loader/boot/mem_map.h"
#include "tests/startup/dfx_fixture.h"

namespace startup_test {
namespace {

constexpr uint64_t kLowBase = 0x80000000;
constexpr uint64_t kHighBase = 0xA0000000;
constexpr uint64_t kRangeSize = 0x10000000;
constexpr uint64_t kMiB = 0x100000;

std::string hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", (unsigned long long)v);
  return b;
}
std::string test_line(uint64_t a, uint64_t base, uint64_t len, int ret) {
  return "DDR test " + hex(a) + " addr " + hex(base) + ", len " + hex(len) + ", ret " + std::to_string(ret) + "\r\n";
}
std::string failed_line(uint64_t a, uint64_t base, uint64_t len) {
  return "DDR error address is " + hex(a) + ", range " + hex(base) + " - " + hex(base + len) +
         " test failed, need to be isolated\r\n";
}

class DdrTest : public DfxTest {
 protected:
  DdrTest() {
    EXPECT_TRUE(board.map_ddr({{kLowBase, kRangeSize}, {kHighBase, kRangeSize}}));
    board.pcf().numbers["ddr_isolate_enable"] = 1;
    g_ddr_err_list = DdrIsolList{};
  }
  sim::DdrIsolateModel &model() { return sim::ddr_isolate_model(); }
  // Error addresses that fail their test too.
  void failing(std::vector<uint64_t> addresses) {
    model().error_addresses = addresses;
    model().bad_addresses = addresses;
  }
  // What precedes the per-address lines for n recorded addresses.
  static Lines head(uint32_t n) {
    return {"Start DDR isolate test\r\n", "DDR err_addr num is " + std::to_string(n) + "\r\n"};
  }
  static Lines cat(Lines a, const Lines &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  uint64_t limit() { return get_ddr_top() - get_reserve_mem_size(); }
};

TEST_F(DdrTest, NotEnabledOrNothingRecorded) {
  Lines lines;
  board.pcf().numbers.erase("ddr_isolate_enable");
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines, (Lines{"DDR isolate test disable\r\n"}));

  board.pcf().numbers["ddr_isolate_enable"] = 1;
  board.remove_op(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_NUM_GET);
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines, (Lines{"Start DDR isolate test\r\n", "DDR isolate addr num get func is NULL\n\r"}));

  // Nothing recorded: nothing allocated and the list left as it was.
  board.restore_all();
  g_ddr_err_list.count = 3;
  const uint64_t allocations = board.heap_stats().allocations;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines, (Lines{"Start DDR isolate test\r\n"}));
  EXPECT_EQ(g_ddr_err_list.count, 3u);
  EXPECT_EQ(board.heap_stats().allocations, allocations);
}

TEST_F(DdrTest, WindowsInsideTheirDdrRange) {
  const uint64_t near_base = kLowBase + 0x800;
  const uint64_t middle = kHighBase + 0x4000000;
  const uint64_t passing = kLowBase + 0x8000000;
  model().error_addresses = {near_base, middle, passing};
  model().bad_addresses = {near_base, middle};
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines,
            cat(head(3), {test_line(near_base, kLowBase, 0x100800, 0), failed_line(near_base, kLowBase, 0x100800),
                          test_line(middle, middle - kMiB, 2 * kMiB, 0), failed_line(middle, middle - kMiB, 2 * kMiB),
                          test_line(passing, passing - kMiB, 2 * kMiB, 0)}));
  ASSERT_EQ(g_ddr_err_list.count, 2u);
  EXPECT_EQ(g_ddr_err_list.ranges[0].base, kLowBase);
  EXPECT_EQ(g_ddr_err_list.ranges[0].size, 0x100800u);
  EXPECT_EQ(g_ddr_err_list.ranges[1].base, middle - kMiB);
  EXPECT_EQ(model().tested.size(), 3u);
  auto calls = board.calls(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST);
  EXPECT_EQ(calls.at(0).args.at(0), kLowBase);
  EXPECT_EQ(calls.at(0).args.at(1), 0x100800u);
}

TEST_F(DdrTest, AnAddressInAFailedWindowIsNotTestedAgain) {
  const uint64_t a = kLowBase + 0x4000000;
  failing({a, a + 0x1000});
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines, cat(head(2), {test_line(a, a - kMiB, 2 * kMiB, 0), failed_line(a, a - kMiB, 2 * kMiB),
                                 "DDR address " + hex(a + 0x1000) + " is already tested in range " + hex(a - kMiB) +
                                     " - " + hex(a + kMiB) + ", no need to be tested again\r\n"}));
  EXPECT_EQ(model().tested.size(), 1u);
}

TEST_F(DdrTest, SkippedAddressesShowTheLastWindow) {
  const uint64_t good = kLowBase + 0x4000000;
  const uint64_t hole = kLowBase + kRangeSize + 0x1000;
  const uint64_t beyond = limit() + 0x10;
  model().error_addresses = {beyond, good, hole};
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines,
            cat(head(3), {"DDR address " + hex(beyond) + " is in reserved memory range, no need to test\r\n",
                          test_line(beyond, 0, 0, -1), test_line(good, good - kMiB, 2 * kMiB, 0),
                          "[ERROR] Calculate DDR isolation range failed, DDR error address " + hex(hole) + "\r\n",
                          test_line(hole, good - kMiB, 2 * kMiB, -1)}));
  EXPECT_EQ(model().tested.size(), 1u);
  EXPECT_EQ(g_ddr_err_list.count, 0u);
}

TEST_F(DdrTest, AddressJustBelowTheReservedTopReachesItsEnd) {
  const uint64_t a = limit() - 0x800;
  failing({a});
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines, cat(head(1), {test_line(a, a - kMiB, 0x100800, 0), failed_line(a, a - kMiB, 0x100800)}));
}

TEST_F(DdrTest, ElevenFailingWindowsAreKeptWithOneWarning) {
  std::vector<uint64_t> addresses;
  for (uint64_t i = 0; i < 11; ++i) addresses.push_back(kLowBase + 0x1000000 + i * 0x400000);
  failing(addresses);
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(g_ddr_err_list.count, 11u);
  EXPECT_EQ(lines.back(), "[ERROR] WARNING: Too many ddr error addresses(11), max is 10\r\n");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
}

TEST_F(DdrTest, TestingStopsWhenTheListIsFull) {
  std::vector<uint64_t> addresses;
  for (uint64_t i = 0; i < 150; ++i)
    addresses.push_back((i < 75 ? kLowBase : kHighBase) + 0x400000 + (i % 75) * 0x300000);
  failing(addresses);
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(g_ddr_err_list.count, 100u);
  EXPECT_EQ(model().tested.size(), 100u);
  EXPECT_EQ(lines.back(), "[ERROR] WARNING: Too many ddr error addresses(100), max is 10\r\n");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
}

TEST_F(DdrTest, AddressFetchFailures) {
  model().error_addresses = {kLowBase + 0x4000000};
  g_ddr_err_list.count = 2;
  struct Case {
    const char *name;
    void (*shape)(sim::SimBoard &);
    Lines lines;
  };
  const Case cases[] = {
      {"fetch fails", [](sim::SimBoard &b) { b.fail(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_GET, 5); },
       cat(head(1), {"[ERROR] Can not find ddr error addr, err_num 1\r\n"})},
      {"fetch missing", [](sim::SimBoard &b) { b.remove_op(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_GET); },
       cat(head(1),
           {"[ERROR] DDR isolate addr get func is NULL\n\r", "[ERROR] Can not find ddr error addr, err_num 1\r\n"})},
      {"no memory", [](sim::SimBoard &b) { b.heap().fail_allocation(1); },
       cat(head(1), {"[ERROR] Failed to malloc to get ddr err addr\r\n"})},
  };
  for (const Case &c : cases) {
    board.restore_all();
    board.clear_failures();
    c.shape(board);
    const uint64_t live = board.heap_stats().live_blocks;
    Lines lines;
    EXPECT_EQ(run(dfx_ddrtest, &lines), 0xFFFFFFFFu) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(board.heap_stats().live_blocks, live) << c.name;
    EXPECT_EQ(g_ddr_err_list.count, 2u) << c.name;  // not cleared
  }
}

TEST_F(DdrTest, AFirmwareClaimingMoreThanTheRoomIsReadOnlyToTheRoom) {
  failing({kLowBase + 0x4000000, kLowBase + 0x8000000});
  model().over_deliver = 5000;
  const uint64_t live = board.heap_stats().live_blocks;
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(model().tested.size(), 2u);
  EXPECT_EQ(g_ddr_err_list.count, 2u);
  EXPECT_EQ(board.heap_stats().live_blocks, live);  // the address buffer went back
}

TEST_F(DdrTest, RangeTestContract) {
  Lines lines;
  board.remove_op(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST);
  EXPECT_EQ(ddr_range_test(kLowBase, kMiB), 0);  // missing: passes
  board.restore_all();
  EXPECT_EQ(ddr_range_test(kLowBase, kMiB), 0);
  auto call = board.calls(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST).back();
  EXPECT_EQ(call.args.at(1), kMiB);
  board.fail(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST, 3);
  EXPECT_EQ(ddr_range_test(kLowBase, kMiB), -1);
  board.clear_failures();
  model().bad_addresses = {kLowBase + 10};
  EXPECT_EQ(ddr_range_test(kLowBase, kMiB), -1);
  EXPECT_EQ(ddr_range_test(kLowBase + 11, kMiB), 0);
}

}  // namespace
}  // namespace startup_test

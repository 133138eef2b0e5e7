// The memory map's add and cut cases, its conversion into physical ranges
// and the hand-over of the DDR error cuts.
#include <cstring>

#include "tests/boot/prepare/handoff_fixture.h"

namespace handoff_test {
namespace {

using MemMapTest = HandoffTest;

struct Phys {
  uint32_t count;
  Ranges ranges;
};

Phys to_phys() {
  uint64_t starts[MEM_PHYS_RANGE_MAX] = {};
  uint64_t lengths[MEM_PHYS_RANGE_MAX] = {};
  Phys p{mem_node_to_phys(starts, lengths), {}};
  for (uint32_t i = 0; i < p.count; ++i) p.ranges.push_back({starts[i], lengths[i]});
  return p;
}

Ranges isolated() {
  Ranges out;
  for (uint32_t i = 0; i < g_ddr_actual_isol_list.count; ++i)
    out.push_back({g_ddr_actual_isol_list.ranges[i].base, g_ddr_actual_isol_list.ranges[i].size});
  return out;
}

TEST_F(MemMapTest, AddsExtendAndMergeInLogicalSpace) {
  ddr({{0, 0x10000}});
  mem_node_add_phys(0x200, 0x100);
  mem_node_add_phys(0x100, 0x100);
  EXPECT_EQ(map_nodes(), (Ranges{{0x100, 0x200}}));
  mem_node_add_phys(0x300, 0x100);
  EXPECT_EQ(map_nodes(), (Ranges{{0x100, 0x300}}));
  // Clipped at the logical end; a base outside DDR adds nothing.
  mem_node_add_phys(0xF000, 0x10000);
  mem_node_add_phys(0x20000, 0x100);
  EXPECT_EQ(map_nodes(), (Ranges{{0x100, 0x300}, {0xF000, 0x1000}}));
  // One add bridging both nodes.
  mem_node_add_phys(0x80, 0xFF00);
  EXPECT_EQ(map_nodes(), (Ranges{{0x80, 0xFF80}}));
}

TEST_F(MemMapTest, CutsSplitShortenAndRecordTheIsolatedPieces) {
  ddr({{0, 0x10000}});
  mem_node_add_phys(0x100, 0x200);
  ASSERT_EQ(mem_node_remove(0x180, 0x80, 1), 0);
  EXPECT_EQ(map_nodes(), (Ranges{{0x100, 0x80}, {0x200, 0x100}}));
  EXPECT_EQ(isolated(), (Ranges{{0x180, 0x80}}));
  EXPECT_TRUE(logged("Remove memory2 base: 0x100 size: 0x100 from 0x100 - 0x300\r\n"));

  // Over both nodes and the gap: both are shortened, two pieces recorded.
  g_ddr_actual_isol_list.count = 0;
  ASSERT_EQ(mem_node_remove(0x140, 0x100, 1), 0);
  EXPECT_EQ(map_nodes(), (Ranges{{0x100, 0x40}, {0x240, 0xC0}}));
  EXPECT_EQ(isolated(), (Ranges{{0x140, 0x40}, {0x200, 0x40}}));

  // A cut with ddr_isol 0 records nothing; one that covers a node frees it.
  g_ddr_actual_isol_list.count = 0;
  ASSERT_EQ(mem_node_remove(0x0, 0x200, 0), 0);
  EXPECT_EQ(map_nodes(), (Ranges{{0x240, 0xC0}}));
  EXPECT_TRUE(isolated().empty());
}

TEST_F(MemMapTest, CutOutsideDdrIsRefusedAndHugeCutsDoNotWrap) {
  ddr({{0x80000000, 0x10000000}});
  mem_node_add_phys(0x80000000, 0x10000000);
  EXPECT_EQ(mem_node_remove(0x40000000, 0x1000, 0), -1);
  EXPECT_TRUE(logged("[ERROR] Remove memory base 0x40000000 is not in DDR\r\n"));
  EXPECT_EQ(map_nodes(), (Ranges{{0, 0x10000000}}));
  ASSERT_EQ(mem_node_remove(0x88000000, UINT64_MAX, 0), 0);
  EXPECT_EQ(map_nodes(), (Ranges{{0, 0x8000000}}));
}

TEST_F(MemMapTest, NodeAcrossARangeEndBecomesTwoPhysicalRanges) {
  ddr({{0x80000000, 0x10000}, {0x90000000, 0x10000}});
  mem_node_add_phys(0x8000F800, 0x1000);
  EXPECT_EQ(map_nodes(), (Ranges{{0xF800, 0x1000}}));
  const Phys p = to_phys();
  EXPECT_EQ(p.count, 2u);
  EXPECT_EQ(p.ranges, (Ranges{{0x8000F800, 0x800}, {0x90000000, 0x800}}));

  // The isolated record of a cut across that end is split the same way.
  ASSERT_EQ(mem_node_remove(0x8000FC00, 0x800, 1), 0);
  EXPECT_EQ(isolated(), (Ranges{{0x8000FC00, 0x400}, {0x90000000, 0x400}}));
}

// Nodes of 0x100 bytes every 0x1000 in one range based at 0.
void add_nodes(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) mem_node_add_phys(i * 0x1000ull, 0x100);
}

TEST_F(MemMapTest, UpToThirtyRangesWithAWarningAboveTen) {
  const std::string warn11 = "WARNING: Too many OS memory segments(11), max is 10\r\n";
  struct Case {
    uint32_t nodes;
    uint32_t expect;
    bool warned;
  } cases[] = {{10, 10, false}, {11, 11, true}, {30, 30, true}, {31, 30, true}};
  for (const Case &c : cases) {
    mem_map_test_reset();
    board.clear_log();
    ddr({{0, 0x100000}});
    add_nodes(c.nodes);
    const Phys p = to_phys();
    EXPECT_EQ(p.count, c.expect) << c.nodes;
    const std::string warn = "WARNING: Too many OS memory segments(" + std::to_string(c.expect) + "), max is 10\r\n";
    EXPECT_EQ(logged(warn), c.warned) << c.nodes;
    if (c.nodes == 11) EXPECT_TRUE(logged(warn11));
  }
}

TEST_F(MemMapTest, ARangeThatNoLongerFitsGivesNoRangeAtAll) {
  // 29 nodes in range 0 and one more that spans into range 1: 31 pieces.
  ddr({{0, 0x1E000}, {0x100000, 0x10000}});
  add_nodes(29);
  mem_node_add_phys(0x1D000, 0x2000);
  const Phys p = to_phys();
  EXPECT_EQ(p.count, 0u);
  EXPECT_TRUE(logged("[ERROR] memory buffer too small, can not update all mem node\r\n"));
  EXPECT_TRUE(logged("[ERROR] add memory node failed, start: 0x1d000 length: 0x2000\r\n"));
}

TEST_F(MemMapTest, AnEmptyMapIsAFailureWithALine) {
  ddr({{0, 0x100000}});
  const Phys p = to_phys();
  EXPECT_EQ(p.count, 0u);
  EXPECT_TRUE(logged("[ERROR] OS memory map holds no memory\r\n"));
}

TEST_F(MemMapTest, ResvMemCutsTheTopAndRefusesASizeAtTheTop) {
  ddr({{0x80000000, 0x10000000}});
  board.pcf().numbers["rsvmem_size_high"] = 0x1000000;
  mem_node_add_phys(0x80000000, 0x10000000);
  ASSERT_EQ(do_resv_mem(), 0);
  EXPECT_EQ(map_nodes(), (Ranges{{0, 0xF000000}}));
  board.pcf().numbers["rsvmem_size_high"] = 0x90000000;
  EXPECT_EQ(do_resv_mem(), -1);
  EXPECT_TRUE(logged("[ERROR] resv mem size too large\r\n"));
}

TEST_F(MemMapTest, IsolationHandsTheActualCutsToTheFirmware) {
  ddr({{0x80000000, 0x10000000}});
  mem_node_add_phys(0x80000000, 0x10000000);
  ddr_isol_save();
  ASSERT_EQ(board.ddr_isolate_protocol().saves.size(), 1u);
  EXPECT_TRUE(board.ddr_isolate_protocol().saves[0].empty());
  EXPECT_TRUE(logged("Total actual ddr isolate info num: 0\r\n"));

  // Two windows, one of them half outside the map already.
  ASSERT_EQ(mem_node_remove(0x8F000000, 0x1000000, 0), 0);
  g_ddr_err_list.count = 3;
  g_ddr_err_list.ranges[0] = {0x81000000, 0x100000};
  g_ddr_err_list.ranges[1] = {0x8EF00000, 0x200000};
  g_ddr_err_list.ranges[2] = {0x40000000, 0x1000};  // outside DDR: skipped
  ddr_isol_save();
  ASSERT_EQ(board.ddr_isolate_protocol().saves.size(), 2u);
  const auto &saved = board.ddr_isolate_protocol().saves[1];
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].base, 0x81000000u);
  EXPECT_EQ(saved[0].size, 0x100000u);
  EXPECT_EQ(saved[1].base, 0x8EF00000u);
  EXPECT_EQ(saved[1].size, 0x100000u);
  EXPECT_EQ(map_nodes(), (Ranges{{0, 0x1000000}, {0x1100000, 0xDE00000}}));
  EXPECT_TRUE(logged("DDR error 2, base: 0x40000000, size: 0x1000\r\n"));

  board.ddr_isolate_protocol().installed = false;
  board.publish_protocols();
  board.clear_log();
  ddr_isol_save();
  EXPECT_TRUE(logged("Not locate protocol before save isolate info\r\n"));
}

TEST_F(MemMapTest, HundredRecordsAtMostButEveryCutStands) {
  ddr({{0, 0x100000}});
  mem_node_add_phys(0, 0x100000);
  g_ddr_err_list.count = 100;
  // A hundred windows, one piece each: the list is full, not overfull.
  for (uint32_t i = 0; i < 100; ++i) g_ddr_err_list.ranges[i] = {i * 0x1000ull + 0x100, 0x10};
  ddr_isol_save();
  EXPECT_EQ(g_ddr_actual_isol_list.count, 100u);
  EXPECT_EQ(map_nodes().size(), 101u);
  g_ddr_err_list.count = 1;
  g_ddr_err_list.ranges[0] = {0x80000, 0x10};
  g_ddr_actual_isol_list.count = 100;
  board.clear_log();
  ddr_actual_isol_add(0x90000, 0x10, 1);
  EXPECT_TRUE(logged("[ERROR] DDR actual isolate add failed, max number of actual isolate address is 100\r\n"));
}

}  // namespace
}  // namespace handoff_test

// The DDR layout from the firmware, "ddrsize_force", the conversions, the
// reserved-memory size and the CRL copy address.
#include "loader/storage/env.h"
#include "tests/boot/prepare/handoff_fixture.h"

namespace handoff_test {
namespace {

using MemLayoutTest = HandoffTest;

const Ranges kTwoRanges = {{0x80000000, 0x40000000}, {0x880000000, 0x80000000}};

Ranges layout() {
  Ranges out;
  const DdrRangeInfo *info = get_ddr_range_info();
  if (info == nullptr) return out;
  for (uint64_t i = 0; i < info->count; ++i) out.push_back({info->ranges[i].base, info->ranges[i].size});
  return out;
}

TEST_F(MemLayoutTest, DdrSizeForceCutsTheLayoutWhereTheSumReachesIt) {
  const Ranges three = {{0x80000000, 0x10000000}, {0x100000000, 0x20000000}, {0x200000000, 0x30000000}};
  struct Case {
    uint64_t force;
    Ranges expect;
  } cases[] = {
      {0x10000000, {{0x80000000, 0x10000000}}},
      {0x18000000, {{0x80000000, 0x10000000}, {0x100000000, 0x08000000}}},
      {0, {{0x80000000, 0}}},
      {0x60000000, three},
      {0x70000000, three},
  };
  ddr(three);
  for (const Case &c : cases) {
    mem_map_test_reset();
    board.pcf().numbers["ddrsize_force"] = c.force;
    EXPECT_EQ(layout(), c.expect) << std::hex << c.force;
  }
  mem_map_test_reset();
  board.pcf().numbers.erase("ddrsize_force");
  EXPECT_EQ(layout(), three);
  EXPECT_TRUE(logged("can not find ddr size force config.\r\n"));
  EXPECT_EQ(get_ddr_top(), 0x230000000ull);
}

TEST_F(MemLayoutTest, MoreThanEightRangesAreClampedWithALine) {
  Ranges ten;
  for (uint64_t i = 0; i < 10; ++i) ten.push_back({0x80000000 + i * 0x2000000, 0x1000000});
  ddr(ten);
  const Ranges got = layout();
  EXPECT_EQ(got, Ranges(ten.begin(), ten.begin() + 8));
  EXPECT_TRUE(logged("[ERROR] DDR range count 10 exceeds 8, using the first 8\r\n"));
  // The top is the end of the last range kept.
  EXPECT_EQ(get_ddr_top(), ten[7].first + ten[7].second);
}

TEST_F(MemLayoutTest, NoLayoutGivesTheFallbacksAndIsAskedForAgain) {
  ddr(kTwoRanges);
  board.fail(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE, 7, 0, 1);
  EXPECT_EQ(get_ddr_range_info(), nullptr);
  EXPECT_TRUE(logged("[ERROR] Ddr info get fail.[7]\r\n"));
  EXPECT_TRUE(logged("[ERROR] Failed to get ddr size info\r\n"));
  // The failure was once: the next use asks again and gets the layout.
  EXPECT_EQ(get_ddr_top(), 0x900000000ull);
  EXPECT_EQ(board.call_count(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE), 2u);

  mem_map_test_reset();
  board.remove_op(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE);
  EXPECT_EQ(get_ddr_top(), 0u);
  EXPECT_EQ(ddr_logic_to_phys(0), DDR_ADDR_INVALID);
  EXPECT_EQ(ddr_phys_to_logic(0x80000000), DDR_ADDR_INVALID);
  uint64_t base = 1, size = 1;
  EXPECT_EQ(ddr_range_find(0x80000000, &base, &size), -1);
  EXPECT_TRUE(logged("[ERROR] get_ddr_range is null\r\n"));
}

TEST_F(MemLayoutTest, LogicalAddressesLayTheRangesEndToEnd) {
  ddr(kTwoRanges);
  struct Case {
    uint64_t phys;
    uint64_t logical;
  } cases[] = {
      {0x80000000, 0},
      {0xBFFFFFFF, 0x3FFFFFFF},
      {0x880000000, 0x40000000},
      {0x8FFFFFFFF, 0xBFFFFFFF},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ddr_phys_to_logic(c.phys), c.logical) << std::hex << c.phys;
    EXPECT_EQ(ddr_logic_to_phys(c.logical), c.phys) << std::hex << c.logical;
  }
  EXPECT_EQ(ddr_phys_to_logic(0xC0000000), DDR_ADDR_INVALID);  // the hole
  EXPECT_EQ(ddr_phys_to_logic(0x900000000), DDR_ADDR_INVALID);
  EXPECT_EQ(ddr_logic_to_phys(0xC0000000), DDR_ADDR_INVALID);  // the logical end
  uint64_t base = 0, size = 0;
  ASSERT_EQ(ddr_range_find(0x880001000, &base, &size), 0);
  EXPECT_EQ(base, 0x880000000ull);
  EXPECT_EQ(size, 0x80000000ull);
}

TEST_F(MemLayoutTest, ReservedSizeTable) {
  ddr(kTwoRanges);
  env_ready();
  board.pcf().numbers["rsvmem_size_high"] = 0x4000000;
  struct Case {
    const char *mib;  // "reserve_mem_size", null: absent
    uint64_t expect;
    const char *line;
  } cases[] = {
      {nullptr, 0x4000000, "Fixed reserved memory size(0x4000000)\r\n"},
      {"0", 0x4000000, "Fixed reserved memory size(0x4000000)\r\n"},
      {"23", 0x1800000,
       "Warning: Dynamic reserved memory size(0x1700000) less than min size(0x1800000), use the min size instead\r\n"},
      {"24", 0x1800000, "Dynamically resize the reserved memory(0x1800000)\r\n"},
      {"2048", 0x80000000,
       "Warning: Dynamic reserved memory size(0x80000000) large than max size(0x80000000), use the max size "
       "instead\r\n"},
      // MiB counts whose byte size does not fit 32 bits.
      {"4096", 0x80000000,
       "Warning: Dynamic reserved memory size(0x100000000) large than max size(0x80000000), use the max size "
       "instead\r\n"},
  };
  for (const Case &c : cases) {
    board.clear_log();
    ASSERT_EQ(env_set("reserve_mem_size", c.mib), 0);
    EXPECT_EQ(get_reserve_mem_size(), c.expect) << (c.mib ? c.mib : "absent");
    EXPECT_TRUE(logged(c.line)) << (c.mib ? c.mib : "absent");
  }
  board.pcf().numbers.erase("rsvmem_size_high");
  ASSERT_EQ(env_set("reserve_mem_size", nullptr), 0);
  board.clear_log();
  EXPECT_EQ(get_reserve_mem_size(), 0u);
  EXPECT_TRUE(logged("[ERROR] get config env rsvmem size failed.\r\n"));
}

TEST_F(MemLayoutTest, CrlCopySitsBelowTheTopAndNeverWraps) {
  ddr(kTwoRanges);
  uint64_t addr = 0;
  EXPECT_EQ(get_crl_to_kernel_addr(&addr), -1);
  EXPECT_TRUE(logged("[ERROR] failed to find crl to kernel addr\r\n"));
  board.pcf().numbers["crl_to_kernel_addr"] = 0x100000;
  ASSERT_EQ(get_crl_to_kernel_addr(&addr), 0);
  EXPECT_EQ(addr, 0x900000000ull - 0x100000);
  board.pcf().numbers["crl_to_kernel_addr"] = 0x900000001ull;
  addr = 7;
  EXPECT_EQ(get_crl_to_kernel_addr(&addr), -1);
  EXPECT_EQ(addr, 7u);
}

TEST_F(MemLayoutTest, OsRangeListHoldsTheConfiguredLoadRangesOnce) {
  ddr(kTwoRanges);
  board.pcf().numbers["acpi_boot_flag"] = 1;
  board.pcf().numbers["kernelloadaddr"] = 0x80080000;
  board.pcf().numbers["kernelsize"] = 0x2000000;
  board.pcf().numbers["ospkgloadaddr"] = 0x90000000;
  board.pcf().numbers["ospkgsize"] = 0x4000000;
  board.pcf().numbers["dtbloadaddr"] = 0x8f000000;
  os_range_list_init();
  os_range_list_init();
  Ranges got;
  for (const OsRangeNode *n = g_os_range_list.next; n != &g_os_range_list; n = n->next)
    got.push_back({n->base, n->size});
  // kernel, initrd (not configured), ospkg; no dtb on an ACPI boot.
  EXPECT_EQ(got, (Ranges{{0x80080000, 0x2000000}, {0, 0}, {0x90000000, 0x4000000}}));
}

}  // namespace
}  // namespace handoff_test

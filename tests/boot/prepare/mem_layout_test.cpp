// The DDR layout from the firmware, "ddrsize_force", the conversions, the
// reserved-memory size and the CRL copy address.
#include "loader/boot/boot_context.h"
#include "loader/boot/prepare/cmdline/cmdline.h"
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

// A firmware may report a range that runs to the very end of the address
// space, where base + size wraps to 0.
int layout_to_the_end(DdrRangeInfo *info) {
  info->count = 2;
  info->ranges[0] = {0xFFFFFFFF00000000ull, 0x100000000ull};
  info->ranges[1] = {0x80000000, 0x40000000};
  return 0;
}

TEST_F(MemLayoutTest, ARangeEndingAtTheTopOfTheAddressSpaceHoldsItsBytes) {
  board.set_op_fn(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE, layout_to_the_end);
  for (uint64_t phys : {uint64_t{0xFFFFFFFF00000000ull}, uint64_t{0xFFFFFFFFFFFFF000ull}, uint64_t{UINT64_MAX}}) {
    uint64_t base = 0, size = 0;
    ASSERT_EQ(ddr_range_find(phys, &base, &size), 0) << std::hex << phys;
    EXPECT_EQ(base, 0xFFFFFFFF00000000ull);
    EXPECT_EQ(size, 0x100000000ull);
    EXPECT_EQ(ddr_phys_to_logic(phys), phys - 0xFFFFFFFF00000000ull) << std::hex << phys;
  }
  uint64_t base = 0, size = 0;
  EXPECT_EQ(ddr_range_find(0xFFFFFFFEFFFFFFFFull, &base, &size), -1);
  EXPECT_EQ(ddr_range_find(0, &base, &size), -1);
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

TEST_F(MemLayoutTest, CrlCopySitsInsideDdrBelowTheTop) {
  ddr(kTwoRanges);
  uint64_t addr = 0;
  EXPECT_EQ(get_crl_to_kernel_addr(&addr), -1);
  EXPECT_TRUE(logged("[ERROR] failed to find crl to kernel addr\r\n"));
  const uint64_t top = 0x900000000ull;
  const struct {
    uint64_t offset;
    bool placed;
  } cases[] = {
      {0x100000, true},
      {0x80000000, true},        // the base of the last range
      {0x80000001, false},       // one byte below it: the hole
      {top - 0x80000000, true},  // the base of the first range
      {top, false},              // address 0, below all DDR
      {top + 1, false},          // would wrap
      {0, false},                // no room at all
  };
  for (const auto &c : cases) {
    board.pcf().numbers["crl_to_kernel_addr"] = c.offset;
    board.clear_log();
    addr = 7;
    EXPECT_EQ(get_crl_to_kernel_addr(&addr), c.placed ? 0 : -1) << std::hex << c.offset;
    EXPECT_EQ(addr, c.placed ? top - c.offset : 7u) << std::hex << c.offset;
    EXPECT_EQ(log_has("leaves no room below the ddr top 0x900000000\r\n"), !c.placed) << std::hex << c.offset;
  }
}

// Each reserved item of the command line lies below the DDR top inside DDR,
// or it is left off with a line; the map's cut follows the same rule.
TEST_F(MemLayoutTest, ReservedItemsThatDoNotFitBelowTheTopAreLeftOff) {
  env_ready();
  ASSERT_EQ(env_set("eth0.ethaddr", "00:11:22:33:44:55"), 0);
  board.pcf().strings["bootargs"] = "console=ttyS0";
  const struct {
    const char *name;
    Ranges layout;  // empty: the DDR query fails
    uint64_t reserved;
    const char *blkr;  // expected items, null: left off
    const char *rsvd;
  } cases[] = {
      {"fits",
       {{0x40000000, 0x40000000}},
       0x4000000,
       " blkr_mem=0xb00000@0x7f000000,0x200000,64 eblkr=0x100000$0x7fb00000",
       " jorb_rsvd_mem=0x7c000000 jorb_rsvd_mem_size=0x4000000 himem_bsp_info=0x4000000@0x7c000000"},
      {"larger than the top",
       {{0x40000000, 0x40000000}},
       0x100000000,
       " blkr_mem=0xb00000@0x7f000000,0x200000,64",
       nullptr},
      {"below all DDR", {{0x40000000, 0x40000000}}, 0x60000000, " blkr_mem=0xb00000@0x7f000000,0x200000,64", nullptr},
      {"in the hole", kTwoRanges, 0xA0000000, " blkr_mem=0xb00000@0x8ff000000,0x200000,64", nullptr},
      {"no layout", {}, 0x4000000, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    mem_map_test_reset();
    g_cmdline_item_list.next = g_cmdline_item_list.prev = &g_cmdline_item_list;
    if (c.layout.empty()) {
      board.remove_op(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE);
    } else {
      board.restore_all();
      ddr(c.layout);
    }
    board.pcf().numbers["rsvmem_size_high"] = c.reserved;
    board.clear_log();
    BootOsContext ctx = {};
    bootargs_prepare(&ctx);
    const std::string line = ctx.bootargs;
    EXPECT_EQ(line.find("0xffff"), std::string::npos) << c.name << ": " << line;
    EXPECT_EQ(c.blkr != nullptr && line.find(c.blkr) != std::string::npos, c.blkr != nullptr) << c.name << ": " << line;
    EXPECT_EQ(line.find(" blkr_mem=") != std::string::npos, c.blkr != nullptr) << c.name << ": " << line;
    EXPECT_EQ(log_has("[ERROR] blkr_mem does not fit below ddr top "), c.blkr == nullptr) << c.name;
    EXPECT_EQ(c.rsvd != nullptr && line.find(c.rsvd) != std::string::npos, c.rsvd != nullptr) << c.name << ": " << line;
    EXPECT_EQ(line.find("jorb_rsvd_mem") == std::string::npos && line.find("himem_bsp_info") == std::string::npos,
              c.rsvd == nullptr)
        << c.name << ": " << line;
    EXPECT_EQ(log_has("[ERROR] jorb_rsvd_mem does not fit below ddr top "), c.rsvd == nullptr) << c.name;
    // The map refuses the same cut.
    EXPECT_EQ(do_resv_mem(), c.rsvd != nullptr ? 0 : -1) << c.name;
  }
  // The items live on this board's heap.
  g_cmdline_item_list.next = g_cmdline_item_list.prev = &g_cmdline_item_list;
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

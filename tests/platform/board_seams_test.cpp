// The board's platform seams, run on the host: phys_to_ptr against a fake
// ddr.get_ddr_range (the pointer is only compared, never used), mmio_read and
// mmio_write against ordinary host memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/board_services.h"
#include "platform/mmio.h"
#include "platform/phys_mem.h"

namespace {

struct Layout {
  uint64_t count;
  uint64_t ranges[8][2];
};

int g_layout_calls = 0;
int g_layout_result = 0;
Layout g_reported = {};

int fake_get_ddr_range(DdrRangeInfo *info) {
  ++g_layout_calls;
  if (g_layout_result != 0) return g_layout_result;
  std::memcpy(static_cast<void *>(info), &g_reported, sizeof(g_reported));
  return 0;
}

void *g_ddr_ops[BS_GROUP_MAX_OPS] = {};
void *g_groups[BS_GROUP_COUNT] = {};

void *ptr(uint64_t addr) {
  return reinterpret_cast<void *>(static_cast<uintptr_t>(addr));
}

// One test: the layout is kept for the rest of the process once it is known.
TEST(BoardPhysMem, IdentityInsideOneReportedRangeOnly) {
  bs_table_set(nullptr);
  EXPECT_EQ(phys_to_ptr(0x80000000u, 16), nullptr) << "no table";

  bs_table_set(g_groups);
  EXPECT_EQ(phys_to_ptr(0x80000000u, 16), nullptr) << "no ddr group";
  g_groups[BS_GROUP_DDR] = g_ddr_ops;
  g_ddr_ops[BS_DDR_GET_DDR_RANGE] = reinterpret_cast<void *>(&fake_get_ddr_range);

  g_reported = {2, {{0x80000000u, 0x40000000u}, {0x880000000u, 0x80000000u}}};
  g_layout_result = -5;
  EXPECT_EQ(phys_to_ptr(0x80000000u, 16), nullptr) << "failed query";
  g_layout_result = 0;
  const int calls_before = g_layout_calls;

  struct Case {
    uint64_t addr, len;
    bool mapped;
  } cases[] = {
      {0x80000000u, 16, true},                  // first byte of range 0
      {0xBFFFFFF0u, 16, true},                  // ends at the range's end
      {0xBFFFFFF0u, 17, false},                 // one byte past it
      {0xC0000000u, 0, true},                   // empty range at the end
      {0xC0000000u, 1, false},                  // the hole between the ranges
      {0x7FFFFFFFu, 2, false},                  // starts below memory
      {0x880000000u, 0x80000000u, true},        // all of range 1
      {0xBFFFFFF0u, 0x7C0000010u + 16, false},  // spans the hole
      {0xFFFFFFFFFFFFFFF0u, 0x20, false},       // wraps
      {0, 0, false},
  };
  for (const Case &c : cases) {
    void *expected = c.mapped ? ptr(c.addr) : nullptr;
    EXPECT_EQ(phys_to_ptr(c.addr, c.len), expected) << std::hex << c.addr << " + " << c.len;
  }
  EXPECT_EQ(g_layout_calls, calls_before + 1) << "asked once after it succeeded";

  g_reported = {1, {{0, 0x1000}}};
  EXPECT_EQ(phys_to_ptr(0, 16), nullptr) << "a later report is not asked for";
  bs_table_set(nullptr);
}

TEST(BoardMmio, SingleAccessesOfTheGivenWidth) {
  alignas(4) uint8_t regs[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const uint64_t base = reinterpret_cast<uintptr_t>(regs);
  uint32_t v = 0;
  ASSERT_EQ(mmio_read(base, 4, &v), 0);
  EXPECT_EQ(v, 0x44332211u);
  ASSERT_EQ(mmio_read(base + 2, 2, &v), 0);
  EXPECT_EQ(v, 0x4433u);
  ASSERT_EQ(mmio_write(base + 4, 2, 0xABCDEF01u), 0);
  ASSERT_EQ(mmio_write(base, 4, 0x01020304u), 0);
  const uint8_t expected[8] = {0x04, 0x03, 0x02, 0x01, 0x01, 0xEF, 0x77, 0x88};
  EXPECT_EQ(std::memcmp(regs, expected, sizeof(regs)), 0) << "a 16-bit write leaves the next bytes alone";
}

TEST(BoardMmio, RefusesOtherWidthsAndMisalignedAddresses) {
  alignas(8) uint8_t regs[8] = {};
  const uint64_t base = reinterpret_cast<uintptr_t>(regs);
  struct Case {
    uint64_t offset;
    uint32_t width;
  } cases[] = {{0, 1}, {0, 8}, {0, 0}, {1, 2}, {2, 4}, {3, 4}};
  for (const Case &c : cases) {
    uint32_t v = 0x5A5A5A5A;
    EXPECT_EQ(mmio_read(base + c.offset, c.width, &v), -1) << c.offset << "/" << c.width;
    EXPECT_EQ(v, 0x5A5A5A5Au) << "value untouched";
    EXPECT_EQ(mmio_write(base + c.offset, c.width, 0xFFFFFFFFu), -1) << c.offset << "/" << c.width;
  }
  const uint8_t zeros[8] = {};
  EXPECT_EQ(std::memcmp(regs, zeros, sizeof(regs)), 0) << "nothing written";
}

}  // namespace

// phys_to_ptr over the simulated DDR: ranges are backed, holes are not.
#include <csignal>
#include <cstring>

#include "platform/phys_mem.h"
#include "tests/platform/platform_fixture.h"

namespace {

class PhysMemTest : public PlatformTest {};

TEST_F(PhysMemTest, RangesAreBackedAndHolesAreNot) {
  EXPECT_EQ(phys_to_ptr(0x80000000, 1), nullptr);  // no DDR yet
  ASSERT_TRUE(board().map_ddr({{0x80000000, 0x100000}, {0x880000000, 0x200000}}));
  auto *low = static_cast<uint8_t *>(phys_to_ptr(0x80000000, 0x100000));
  ASSERT_NE(low, nullptr);
  std::memset(low, 0x5A, 0x100000);
  auto *mid = static_cast<uint8_t *>(phys_to_ptr(0x80000010, 16));
  EXPECT_EQ(mid, low + 0x10);
  auto *high = static_cast<uint8_t *>(phys_to_ptr(0x880000000 + 0x1FFFF0, 16));
  ASSERT_NE(high, nullptr);
  high[15] = 1;

  struct Miss {
    uint64_t addr;
    uint64_t len;
  };
  const Miss misses[] = {
      {0x7FFFFFFF, 2},                // starts before the range
      {0x80000000, 0x100001},         // runs past its end
      {0x80100000, 1},                // in the hole
      {0x880000000, 0x200001},        // past the last range
      {0xFFFFFFFFFFFFFFF0ULL, 0x20},  // wraps
      {0x80000000, 0xFFFFFFFFFFFFFFFFULL},
  };
  for (const auto &m : misses) EXPECT_EQ(phys_to_ptr(m.addr, m.len), nullptr) << std::hex << m.addr;
  ASSERT_TRUE(board().map_ddr({}));
  EXPECT_EQ(phys_to_ptr(0x80000000, 1), nullptr);
}

TEST_F(PhysMemTest, OverrunIntoAHoleFaults) {
  ASSERT_TRUE(board().map_ddr({{0x80000000, 0x10000}, {0x90000000, 0x10000}}));
  auto *p = static_cast<volatile uint8_t *>(phys_to_ptr(0x80000000, 0x10000));
  ASSERT_NE(p, nullptr);
  EXPECT_DEATH(p[0x10000] = 1, "");
}

}  // namespace

// Random add and cut sequences against a brute-force model: one flag per
// byte of a small logical space over three DDR ranges with holes.
#include <random>

#include "tests/boot/prepare/handoff_fixture.h"

namespace handoff_test {
namespace {

using MemModelTest = HandoffTest;

const Ranges kLayout = {{0x1000, 0x300}, {0x2000, 0x80}, {0x3000, 0x200}};
constexpr uint64_t kLogicalEnd = 0x300 + 0x80 + 0x200;

uint64_t logical_of(uint64_t phys) {
  uint64_t before = 0;
  for (const auto &[base, size] : kLayout) {
    if (phys >= base && phys < base + size) return before + phys - base;
    before += size;
  }
  return UINT64_MAX;
}

uint64_t phys_of(uint64_t logical) {
  for (const auto &[base, size] : kLayout) {
    if (logical < size) return base + logical;
    logical -= size;
  }
  return UINT64_MAX;
}

// Maximal runs of set flags.
Ranges runs(const std::vector<bool> &bits) {
  Ranges out;
  for (uint64_t i = 0; i < bits.size();) {
    if (!bits[i]) {
      ++i;
      continue;
    }
    uint64_t j = i;
    while (j < bits.size() && bits[j]) ++j;
    out.push_back({i, j - i});
    i = j;
  }
  return out;
}

// Physical ranges of the runs, split at DDR range ends.
Ranges physical(const Ranges &logical) {
  Ranges out;
  for (auto [l, s] : logical) {
    while (s != 0) {
      const uint64_t p = phys_of(l);
      uint64_t room = 0;
      for (const auto &[base, size] : kLayout) {
        if (p >= base && p < base + size) room = base + size - p;
      }
      const uint64_t piece = s < room ? s : room;
      out.push_back({p, piece});
      l += piece;
      s -= piece;
    }
  }
  return out;
}

// Any physical address: in a range, in a hole, beyond the end.
uint64_t random_phys(std::mt19937_64 &rng) {
  std::uniform_int_distribution<int> pick(0, 9);
  const int k = pick(rng);
  if (k == 0) return std::uniform_int_distribution<uint64_t>(0, 0x4000)(rng);
  const auto &[base, size] = kLayout[static_cast<size_t>(k % 3)];
  return base + std::uniform_int_distribution<uint64_t>(0, size - 1)(rng);
}

TEST_F(MemModelTest, RandomSequencesMatchTheModel) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    mem_map_test_reset();
    sim::SimBoard fresh;
    bs_table_set(fresh.table());
    platform_set_system_table(fresh.system_table());
    std::vector<sim::SimBoard::DdrRange> ranges;
    for (const auto &[b, s] : kLayout) ranges.push_back({b, s});
    ASSERT_TRUE(fresh.map_ddr(ranges));

    std::mt19937_64 rng(seed);
    std::vector<bool> model(kLogicalEnd, false);
    for (int step = 0; step < 40; ++step) {
      const uint64_t p = random_phys(rng);
      const uint64_t s = std::uniform_int_distribution<uint64_t>(0, 0x200)(rng);
      const uint64_t c = logical_of(p);
      const bool add = std::uniform_int_distribution<int>(0, 2)(rng) != 0;
      g_ddr_actual_isol_list.count = 0;
      uint64_t cut_present = 0;
      if (add) {
        mem_node_add_phys(p, s);
        for (uint64_t i = c; c != UINT64_MAX && i < kLogicalEnd && i < c + s; ++i) model[i] = true;
      } else {
        const int r = mem_node_remove(p, s, 1);
        ASSERT_EQ(r, c == UINT64_MAX && s != 0 ? -1 : 0) << "seed " << seed << " step " << step;
        for (uint64_t i = c; c != UINT64_MAX && i < kLogicalEnd && i < c + s; ++i) {
          cut_present += model[i] ? 1 : 0;
          model[i] = false;
        }
      }
      ASSERT_EQ(map_nodes(), runs(model)) << "seed " << seed << " step " << step;
      if (!add) {
        // What was cut is recorded, each piece inside one DDR range.
        uint64_t recorded = 0;
        for (uint32_t i = 0; i < g_ddr_actual_isol_list.count; ++i) {
          const DdrRange &r = g_ddr_actual_isol_list.ranges[i];
          recorded += r.size;
          const uint64_t l = logical_of(r.base);
          ASSERT_NE(l, UINT64_MAX);
          ASSERT_EQ(logical_of(r.base + r.size - 1), l + r.size - 1) << "piece spans a hole, seed " << seed;
        }
        ASSERT_EQ(recorded, cut_present) << "seed " << seed << " step " << step;
      }
    }
    uint64_t starts[MEM_PHYS_RANGE_MAX] = {};
    uint64_t lengths[MEM_PHYS_RANGE_MAX] = {};
    const uint32_t n = mem_node_to_phys(starts, lengths);
    Ranges want = physical(runs(model));
    if (want.size() > MEM_PHYS_RANGE_MAX) continue;  // the 30-range cases have their own test
    Ranges got;
    for (uint32_t i = 0; i < n; ++i) got.push_back({starts[i], lengths[i]});
    ASSERT_EQ(got, want) << "seed " << seed;
  }
}

}  // namespace
}  // namespace handoff_test

// The DDR layout the firmware reports: the board's DDR ranges, at most 8 in
// the record; the count can be made to say more, as a faulty firmware might.
#include <cstring>

#include "sim/board/models.h"

namespace sim {
namespace {

constexpr uint32_t kLayoutRanges = 8;

// The record's layout: u64 count, then 8 {base, size} pairs (136 bytes).
struct LayoutRecord {
  uint64_t count;
  uint64_t ranges[kLayoutRanges][2];
};
static_assert(sizeof(LayoutRecord) == 136, "DDR layout record");

int ddr_get_ddr_range(DdrRangeInfo *info) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE, {arg(info)})) return *f;
  if (info == nullptr) return -1;
  LayoutRecord record;
  std::memset(&record, 0, sizeof(record));
  const auto &ranges = b.ddr_ranges();
  uint64_t n = ranges.size() < kLayoutRanges ? ranges.size() : kLayoutRanges;
  for (uint64_t i = 0; i < n; ++i) {
    record.ranges[i][0] = ranges[i].base;
    record.ranges[i][1] = ranges[i].size;
  }
  record.count = b.ddr_reported_count ? *b.ddr_reported_count : ranges.size();
  std::memcpy(static_cast<void *>(info), &record, sizeof(record));
  return 0;
}

}  // namespace

void fill_ddr(SimBoard::GroupOps &ops) {
  ops[BS_DDR_GET_DDR_RANGE] = op_ptr<BsDdrGetDdrRangeFn>(ddr_get_ddr_range);
}

}  // namespace sim

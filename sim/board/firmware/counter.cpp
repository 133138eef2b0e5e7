// The counter reads the virtual clock; nothing here ever sleeps.
#include "sim/board/models.h"

namespace sim {

uint64_t ClockModel::count() const {
  unsigned __int128 ticks = static_cast<unsigned __int128>(now_us) * counter_freq / 1000000u;
  return static_cast<uint64_t>(ticks);
}

namespace {

uint64_t counter_get_count() {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_COUNTER, BS_COUNTER_GET_COUNT, {})) return static_cast<uint64_t>(*f);
  return b.clock().count();
}

uint64_t counter_get_freq() {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_COUNTER, BS_COUNTER_GET_FREQ, {})) return static_cast<uint64_t>(*f);
  return b.clock().counter_freq;
}

// The time stamp: microseconds of virtual time since the board started.
uint64_t counter_get_time() {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_COUNTER, BS_COUNTER_GET_TIME, {})) return static_cast<uint64_t>(*f);
  return b.clock().now_us;
}

}  // namespace

void fill_counter(SimBoard::GroupOps &ops) {
  ops[BS_COUNTER_GET_COUNT] = op_ptr<BsCounterGetCountFn>(counter_get_count);
  ops[BS_COUNTER_GET_FREQ] = op_ptr<BsCounterGetFreqFn>(counter_get_freq);
  ops[BS_COUNTER_GET_TIME] = op_ptr<BsCounterGetTimeFn>(counter_get_time);
}

}  // namespace sim

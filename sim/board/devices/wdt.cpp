/*
 * Keeps the last watchdog feed time asked for on the board; a failure forced through enter leaves
 * the stored value unchanged.
 */
#include "sim/board/models.h"

namespace sim {
namespace {

int wdt_set_feed_time(uint32_t feed_time) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME, {feed_time})) return *f;
  b.last_feed_time = feed_time;
  return 0;
}

}  // namespace

void fill_wdt(SimBoard::GroupOps &ops) {
  ops[BS_WDT_SET_FEED_TIME] = op_ptr<BsWdtSetFeedTimeFn>(wdt_set_feed_time);
}

}  // namespace sim

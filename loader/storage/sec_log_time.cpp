#include "bounded/bounded.h"
#include "loader/storage/sec_log.h"
#include "loader/storage/sec_log_ctx.h"
#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

uint64_t counter_freq() {
  SecureLogCtx &c = g_sec_log;
  // Zero means not yet known, so a failed lookup is tried again on the next call.
  if (c.counter_freq == 0) {
    const auto get_freq = bs_op<BsCounterGetFreqFn>(BS_GROUP_COUNTER, BS_COUNTER_GET_FREQ);
    if (get_freq != nullptr) {
      c.counter_freq = get_freq();
    }
  }
  return c.counter_freq;
}

}  // namespace

void sec_log_time_stamp(char *buf) {
  uint64_t value = get_tick_count();
  const uint64_t freq = counter_freq();
  if (freq == 0) {
    log_print(LOG_ERROR, "[ERROR] Freq is [0x%llx], err.\n\r", 0ULL);
  } else {
    value /= freq;
  }
  // buf must hold 32 bytes; 20 digits, two brackets and the NUL need 23.
  const int ret = sprintf_s(buf, 32, "[%llu]", static_cast<unsigned long long>(value));
  if (ret < 0) {
    log_print(LOG_ERROR, "[ERROR] Format sec boot time make failed [0x%x]\n\r", static_cast<unsigned>(ret));
  }
}

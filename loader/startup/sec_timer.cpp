#include "loader/startup/sec_timer.h"

#include "platform/board_services.h"
#include "platform/platform.h"

volatile uint32_t sec_timer_count = 0;

namespace {

// 1 s in units of 100 ns.
constexpr uint64_t kSecondPeriod = 10000000u;

EfiEvent g_sec_event = nullptr;

}  // namespace

void sec_timer_notify(EfiEvent event, void *context) {
  (void)event;
  (void)context;
  // Unsigned, so the count wraps to 0 after 0xFFFFFFFF.
  sec_timer_count = sec_timer_count + 1u;
}

void sec_timer_start(void) {
  auto create_event = bs_op<BsTimerCreateEventFn>(BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT);
  if (create_event != nullptr) {
    int ret = create_event(&g_sec_event, sec_timer_notify, nullptr);
    if (ret != 0) {
      log_print(LOG_ERROR, "[ERROR] CreatEvent sec timer fail.[%d]\n\r", ret);
      // A failed create leaves no event to arm, so the period is not set.
      return;
    }
  }
  auto set_timer = bs_op<BsTimerSetTimerFn>(BS_GROUP_TIMER, BS_TIMER_SET_TIMER);
  if (set_timer != nullptr) {
    int ret = set_timer(g_sec_event, kSecondPeriod);
    if (ret != 0) {
      log_print(LOG_ERROR, "[ERROR] SetTimer sec timer fail.[%d]\n\r", ret);
    }
  }
}

void sec_timer_close(void) {
  auto close_event = bs_op<BsTimerCloseEventFn>(BS_GROUP_TIMER, BS_TIMER_CLOSE_EVENT);
  if (close_event == nullptr) {
    return;
  }
  int ret = close_event(g_sec_event);
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Cloase sec timer fail.[%d]\n\r", ret);
  }
}

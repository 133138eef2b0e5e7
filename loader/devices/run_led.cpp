// The run LED: lit at start-up, then toggled by a firmware timer event.
#include "loader/devices/gpio.h"
#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

// 125 ms in units of 100 ns.
constexpr uint64_t kBlinkPeriod = 1250000u;

struct RunLed {
  uint64_t controller;
  uint64_t pin;
  uint32_t level;  // last written
};

// The notification touches only level and the pin; the main flow writes the
// record only before the event exists.
RunLed g_run_led = {};
EfiEvent g_run_led_event = nullptr;

}  // namespace

void runled_blink(EfiEvent event, void *context) {
  (void)event;
  (void)context;
  g_run_led.level = (g_run_led.level == 0) ? 1u : 0u;
  gpio_write((uint32_t)g_run_led.controller, g_run_led.pin, g_run_led.level);
}

void runled_init(void) {
  uint64_t pin[2] = {};
  if (pcf_get_array("runled_gpio", pin, 2) != 2) {
    log_print(LOG_ERROR, "[ERROR] Get config run led gpio failed.\n\r");
    return;
  }
  g_run_led.controller = pin[0];
  g_run_led.pin = pin[1];
  gpio_set_output((uint32_t)g_run_led.controller, g_run_led.pin, 1);
  g_run_led.level = 1;

  auto create_event = bs_op<BsTimerCreateEventFn>(BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT);
  if (create_event != nullptr) {
    int r = create_event(&g_run_led_event, runled_blink, nullptr);
    if (r != 0) {
      log_print(LOG_ERROR, "[ERROR] CreatEvent runled blink timer fail.[%x]\n\r", (unsigned)r);
      return;
    }
  }
  auto set_timer = bs_op<BsTimerSetTimerFn>(BS_GROUP_TIMER, BS_TIMER_SET_TIMER);
  if (set_timer != nullptr) {
    int r = set_timer(g_run_led_event, kBlinkPeriod);
    if (r != 0) {
      log_print(LOG_ERROR, "[ERROR] SetTimer runled blink fail.[%x]\n\r", (unsigned)r);
    }
  }
}

// The configured pin lists that start-up applies: pairs (controller, pin).
#include "loader/devices/gpio.h"
#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kMaxListNumbers = 256;
constexpr uint32_t kPinToGpioFlag = 1;

// The list's numbers into the zeroed values; their count, or -1 (logged
// with odd_fmt) when the count is odd.
int64_t read_pairs(const char *key, uint64_t *values, const char *odd_fmt) {
  uint32_t n = pcf_get_array(key, values, kMaxListNumbers);
  // Checked before a caller walks the list, so a half pair never reaches the index i + 1. A count
  // of 0 is even: the loops then do nothing and the callers return 0.
  if (n % 2 != 0) {
    log_print(LOG_ERROR, odd_fmt, n);
    return -1;
  }
  return n;
}

}  // namespace

int unused_gpio_init(void) {
  uint64_t values[kMaxListNumbers] = {};
  int64_t n = read_pairs("unusedgpio", values, "[ERROR] Unused gpio config not in pairs, num(%u)\r\n");
  if (n < 0) {
    return -1;
  }
  // The list {1, 5, 2, 7} drives pin 5 of controller 1 low, then pin 7 of controller 2. A pin that
  // fails is logged by the gpio functions and does not stop the rest.
  for (int64_t i = 0; i < n; i += 2) {
    gpio_set_output((uint32_t)values[i], values[i + 1], 0);
  }
  return 0;
}

int iomux_gpio_init(void) {
  uint64_t values[kMaxListNumbers] = {};
  int64_t n = read_pairs("iomux_gpio", values, "[ERROR] iomux gpio config not in pairs, num(%u)\r\n");
  if (n < 0) {
    return -1;
  }
  for (int64_t i = 0; i < n; i += 2) {
    auto set_pintogpio = bs_op<BsGpioSetPintogpioFn>(BS_GROUP_GPIO, BS_GPIO_SET_PINTOGPIO);
    // A missing service is logged once per pair, and neither it nor a failing pin changes the
    // result of 0.
    if (set_pintogpio == nullptr) {
      log_print(LOG_ERROR, "[ERROR] set pintogpio func is null.\r\n");
      continue;
    }
    int r = set_pintogpio((uint32_t)values[i], values[i + 1], kPinToGpioFlag);
    if (r != 0) {
      log_print(LOG_ERROR, "[ERROR] fail to set pin to gpio%lu.[%d]\r\n", (unsigned long)values[i + 1], r);
    }
  }
  return 0;
}

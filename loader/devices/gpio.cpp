/*
 * Looks up the board's gpio operation at each call and reports failures as log lines, because
 * neither function returns a code. gpio_set_output asks for the direction first and then hands the
 * level to gpio_write.
 */
#include "loader/devices/gpio.h"

#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kDirectionOutput = 1;

}  // namespace

void gpio_write(uint32_t controller, uint64_t pin, uint32_t level) {
  auto write = bs_op<BsGpioWriteFn>(BS_GROUP_GPIO, BS_GPIO_WRITE);
  if (write == nullptr) {
    log_print(LOG_ERROR, "[ERROR] gpio write func is null\r\n");
    return;
  }
  int r = write(controller, pin, level);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] fail to set gpio%lu out.[%d]\r\n", (unsigned long)pin, r);
  }
}

void gpio_set_output(uint32_t controller, uint64_t pin, uint32_t level) {
  auto set_direction = bs_op<BsGpioSetDirectionFn>(BS_GROUP_GPIO, BS_GPIO_SET_DIRECTION);
  if (set_direction == nullptr) {
    log_print(LOG_ERROR, "[ERROR] failed to set gpio%lu direct.\r\n", (unsigned long)pin);
  } else {
    int r = set_direction(controller, pin, kDirectionOutput);
    if (r != 0) {
      log_print(LOG_ERROR, "[ERROR] fail to set gpio%lu direc.[%d]\r\n", (unsigned long)pin, r);
      // A negative code adds the same line that a missing direction service writes; a positive one
      // leaves just the line with the code.
      if (r < 0) {
        log_print(LOG_ERROR, "[ERROR] failed to set gpio%lu direct.\r\n", (unsigned long)pin);
      }
    }
  }
  gpio_write(controller, pin, level);
}

// GPIO pins through the board's gpio group, the two configured pin lists of
// start-up, and the run LED. A pin is named by controller and pin number.
#ifndef TESSARIN_LOADER_PLATFORM_GPIO_H
#define TESSARIN_LOADER_PLATFORM_GPIO_H

#include <stdint.h>

#include "uefi/uefi.h"

// Drive a pin; failures only write their line.
void gpio_write(uint32_t controller, uint64_t pin, uint32_t level);
// Make a pin an output, then drive it whatever the direction call answered.
void gpio_set_output(uint32_t controller, uint64_t pin, uint32_t level);

// "unusedgpio" pairs driven low as outputs; 0, or -1 when the list is not in
// pairs (no pin touched).
[[nodiscard]] int unused_gpio_init(void);
// "iomux_gpio" pairs given their GPIO function; 0, or -1 when not in pairs.
[[nodiscard]] int iomux_gpio_init(void);

// Light the run LED ("runled_gpio") and arm its 125 ms blink event.
void runled_init(void);
// The blink event's notification: toggles the LED.
void runled_blink(EfiEvent event, void *context);

#endif

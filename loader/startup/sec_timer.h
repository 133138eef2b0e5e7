// The seconds event: a firmware timer that counts seconds since start-up.
// Nothing reads the count; it only exists for the firmware's own debugging.
#ifndef TESSARIN_LOADER_STARTUP_SEC_TIMER_H
#define TESSARIN_LOADER_STARTUP_SEC_TIMER_H

#include <stdint.h>

#include "uefi/uefi.h"

// Seconds since the seconds event started; written only by sec_timer_notify.
extern volatile uint32_t sec_timer_count;

// The event's notification: adds one to sec_timer_count and nothing else.
// The firmware's notification arguments are not used.
void sec_timer_notify(EfiEvent event, void *context);

// Create the seconds event and set it to a 1 s period through the timer
// group, logging each failure; never stops the caller.
void sec_timer_start(void);

// Close the seconds event (an empty handle when it was never created)
// through the timer group, logging a failure.
void sec_timer_close(void);

#endif

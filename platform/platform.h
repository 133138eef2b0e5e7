// Platform services: thin checked wrappers over BoardServices. Each reads the
// table anew, tests group and operation, and takes its fallback when either
// is missing. None keeps state of its own.
#ifndef TESSARIN_LOADER_PLATFORM_PLATFORM_H
#define TESSARIN_LOADER_PLATFORM_PLATFORM_H

#include <stdint.h>

// Log levels: 0 notable, 1 as 0 (unused), 2 error, 3 progress.
#define LOG_NOTABLE 0u
#define LOG_ERROR 2u
#define LOG_PROGRESS 3u

// Format one line (at most 1023 characters; a longer one is cut and still
// logged) and save it to the firmware log; levels 0-2 also reach the console.
// A format the formatter refuses drops the line.
void log_print(uint32_t level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Write ASCII text (at most 1023 characters, each byte widened to UCS-2) to
// the UEFI console.
void console_print(const char *text);

// 0 when the number was read into *value; the service's nonzero status
// (logged at level 3) or -1 when the service is missing (value untouched).
[[nodiscard]] int pcf_get_num(const char *name, uint64_t *value);
// The number, or 0 when it cannot be read.
uint64_t pcf_get_num_or_zero(const char *name);
// Firmware-owned text, or null when absent.
const char *pcf_get_string(const char *name);
// Number of values stored into values (at most max_count).
uint32_t pcf_get_array(const char *name, uint64_t *values, uint32_t max_count);

// Block from the firmware heap, or null. Not cleared.
void *mem_malloc(uint64_t size);
void mem_free(void *block);

void delay_us(uint32_t microseconds);
uint64_t get_tick_count(void);
uint64_t get_time_stamp(void);

// Reset the board; returns only when the reset service is missing.
void system_reboot(void);
// 0 main area, nonzero backup area (0 when the firmware does not say).
uint32_t get_boot_area(void);
// Nonzero when a TPM is fitted.
uint32_t get_tpm_exist(void);

#define SHA256_DIGEST_LEN 32u
// SHA-256 of length bytes at data into the 32 bytes at out.
void sha256_calc(const void *data, uint64_t length, uint8_t *out);

#endif

// Bounded memory, string and format routines: the only way product code
// copies, fills, concatenates and prints. Every routine takes the full size of
// its destination and returns a status; on the failures whose code carries
// DEST_RESET_FLAG the destination is reset (memory routines: all destMax bytes
// zeroed; string routines: dest[0] = NUL). EINVAL and ERANGE leave it untouched.
#ifndef TESSARIN_BOUNDED_BOUNDED_H
#define TESSARIN_BOUNDED_BOUNDED_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// Plain literals so that a host <errno.h> defining the same values is a
// benign redefinition.
#define EOK 0
#define EINVAL 22
#define ERANGE 34
#define EOVERLAP 54
#define DEST_RESET_FLAG 128
#define EINVAL_RESET 150
#define ERANGE_RESET 162
#define EOVERLAP_RESET 182

// Largest destination size and largest count the routines accept.
#define BOUNDED_MAX_SIZE 0x7FFFFFFFUL

// Results of vsnprintf_core besides a length.
#define FMT_ERROR (-1)
#define FMT_TRUNCATED (-2)

#define BOUNDED_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

extern "C" {

// Copy count bytes; overlapping ranges are refused (EOVERLAP_RESET).
[[nodiscard]] int memcpy_s(void *dest, size_t destMax, const void *src, size_t count);
// Copy count bytes between ranges that may overlap, byte by byte.
[[nodiscard]] int memmove_s(void *dest, size_t destMax, const void *src, size_t count);
// Zero count bytes (there is no fill value: every caller clears).
[[nodiscard]] int memset_s(void *dest, size_t destMax, size_t count);
// Copy a NUL-terminated string with its NUL.
[[nodiscard]] int strcpy_s(char *dest, size_t destMax, const char *src);
// Copy at most count characters and a NUL.
[[nodiscard]] int strncpy_s(char *dest, size_t destMax, const char *src, size_t count);
// Append a string with its NUL; src must not be null, destMax is not range-checked.
[[nodiscard]] int strcat_s(char *dest, size_t destMax, const char *src);

// Format into dest: the length written (without NUL), or -1 with dest[0] = NUL
// for a null dest, a bad size, a bad format or a cut output.
[[nodiscard]] int sprintf_s(char *dest, size_t destMax, const char *fmt, ...) BOUNDED_PRINTF(3, 4);
// The format engine under sprintf_s and the logs: the length, FMT_TRUNCATED
// (dest holds the first destMax - 1 characters and a NUL) or FMT_ERROR
// (dest[0] = NUL). dest must be non-null and 1 <= destMax <= BOUNDED_MAX_SIZE.
[[nodiscard]] int vsnprintf_core(char *dest, size_t destMax, const char *fmt, va_list args) BOUNDED_PRINTF(3, 0);

// Bytes before the NUL; s must not be null.
uint32_t str_len(const char *s);
// 0 for a null s, else str_len.
uint32_t str_len_safe(const char *s);
int str_ncmp(const char *a, const char *b, size_t n);
int str_cmp(const char *a, const char *b);
// 1 when both strings are equal; 0 when b is null. a must not be null.
int str_equal(const char *a, const char *b);
// First occurrence of needle in haystack, haystack for an empty needle, else null.
char *str_str(const char *haystack, const char *needle);
// Unsigned number in base 10 or 16 ("0x" switches to 16); wraps, never fails.
uint64_t str_to_ulong(const char *s, uint32_t base);

}  // extern "C"

#endif

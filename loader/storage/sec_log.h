// The secure boot log: two areas, each a 128-byte header and 2046 records of
// 128 bytes, that receive the same time-stamped lines. On NOR flash, or as
// RAM copies of two NAND areas read at start-up (never written back).
#ifndef TESSARIN_LOADER_STORAGE_SEC_LOG_H
#define TESSARIN_LOADER_STORAGE_SEC_LOG_H

#include <stdint.h>

#define SEC_LOG_ERR_NO_READ 0x80D00012u
#define SEC_LOG_ERR_NO_WRITE 0x80D00013u

#define SEC_LOG_MEDIA_NOR 0u
#define SEC_LOG_MEDIA_RAM 1u

// Start-up step: read the configuration, set the areas up and accept or clear
// their headers. 0 (also when the board has no secure log), or the failing
// step's code; the log then stays off.
[[nodiscard]] int sec_log_init(void);

// Format one line (at most 254 characters), log it (console = 1: level 0,
// else level 3) and, when the log is on, append its stamp and first 93
// characters as one record to every valid area with room. Failures are
// logged, never returned.
void sec_log_add(uint32_t console, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Reload both header copies from the medium. 0, the read's code, or
// SEC_LOG_ERR_NO_READ before the media operations are set.
[[nodiscard]] uint32_t sec_log_info_load(void);

// Accept the header copies, or clear both areas when neither is valid or a
// clear is requested. 0, area 1's header write result after a clear, or
// SEC_LOG_ERR_NO_WRITE before the media operations are set.
[[nodiscard]] uint32_t sec_log_info_check(void);

// Read src_len bytes at src (NOR offset for media 0, address for media 1)
// into dst of dst_len bytes. 0, the medium's code, or 0xFFFFFFFF for
// src_len > dst_len or an unknown medium (logged).
[[nodiscard]] uint32_t slog_media_read(uint32_t media, void *dst, uint32_t dst_len, uint64_t src, uint32_t src_len);

// Write src_len bytes from src to dst of dst_len bytes; as slog_media_read.
[[nodiscard]] uint32_t slog_media_write(uint32_t media, uint64_t dst, uint32_t dst_len, const void *src,
                                        uint32_t src_len);

// Write "[seconds]" (raw ticks when the counter frequency is unknown) into
// the 32-byte buf; buf stays empty when formatting fails.
void sec_log_time_stamp(char *buf);

#endif

#include <stdarg.h>

#include "bounded/bounded.h"
#include "loader/storage/crc.h"
#include "loader/storage/sec_log.h"
#include "loader/storage/sec_log_ctx.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kLineBuffer = 256;
constexpr uint32_t kLineMax = 255;
// Keeps the CRC bytes free: a stamp of at most 31 characters, a space and 93 characters make 125,
// so the NUL falls at offset 125 at the latest and the CRC starts at 126.
constexpr uint32_t kRecordTextMax = 93;
constexpr uint32_t kTextBuffer = 126;
constexpr uint32_t kStampBuffer = 32;

void write_failed() {
  log_print(LOG_ERROR, "[ERROR] Write sec log failed.\r\n");
}

// The record text: stamp, space and the first 93 characters of the line.
// 0, or -1 when the line cannot be copied.
[[nodiscard]] int build_record(const char *line) {
  SecureLogCtx &c = g_sec_log;
  char text[kTextBuffer] = {};
  uint32_t n = str_len(line);
  if (n > kRecordTextMax) {
    n = kRecordTextMax;
  }
  if (n > 0 && memcpy_s(text, sizeof(text), line, n) != EOK) {
    log_print(LOG_ERROR, "[ERROR] Memcpy_s content buf fail\r\n");
    log_print(LOG_ERROR, "[ERROR] Gen sec log buf err, 0x%x\r\n", static_cast<unsigned>(-1));
    return -1;
  }
  char stamp[kStampBuffer] = {};
  // Without a time function the stamp stays empty and the record begins with the space.
  if (c.time != nullptr) {
    c.time(stamp);
  }
  if (sprintf_s(reinterpret_cast<char *>(c.record), SEC_LOG_RECORD_SIZE, "%s %s", stamp, text) < 0) {
    log_print(LOG_ERROR, "[ERROR] Sec log sprintf_s fail\r\n");
  }
  return 0;
}

// An area without the magic word, or with all its slots used, is passed over.
bool area_takes_record(uint32_t area) {
  return sec_log_header_word(area, SEC_LOG_COUNT_OFFSET) < SEC_LOG_MAX_RECORDS &&
         sec_log_header_word(area, SEC_LOG_MAGIC_OFFSET) == SEC_LOG_MAGIC;
}

// Record first, then the header that counts it: an interrupted add leaves at
// most an uncounted record. A record that was not stored is not counted.
[[nodiscard]] bool write_record(uint32_t area) {
  SecureLogCtx &c = g_sec_log;
  if (c.write == nullptr) {
    return false;
  }
  const uint32_t count = sec_log_header_word(area, SEC_LOG_COUNT_OFFSET);
  // With 3 records counted, the slot is 384 bytes past the first record, or 512 bytes past the
  // area base.
  const uint64_t slot = c.first_record[area] + static_cast<uint64_t>(count) * SEC_LOG_RECORD_SIZE;
  if (c.write(c.media, slot, SEC_LOG_RECORD_SIZE, c.record, SEC_LOG_RECORD_SIZE) != 0) {
    return false;
  }
  // The count is raised in RAM before the header is written. If that write fails, the next
  // successful sec_log_info_load restores the medium's count.
  sec_log_set_header_word(area, SEC_LOG_COUNT_OFFSET, count + 1);
  return c.write(c.media, c.area_base[area], SEC_LOG_HEADER_SIZE, c.header[area], SEC_LOG_HEADER_SIZE) == 0;
}

void append_record() {
  SecureLogCtx &c = g_sec_log;
  bool written = false;
  // The areas are handled independently: a failed write to one does not stop the other, and one
  // stored record is enough for success.
  for (uint32_t area = 0; area < SEC_LOG_AREAS; ++area) {
    if (!area_takes_record(area)) {
      continue;
    }
    uint16_t crc = 0;
    // The length ends at the NUL, ahead of the CRC field, so the CRC bytes stored for area 0 do
    // not alter the result for area 1.
    const int ret = crc16_calc(c.record, str_len_safe(reinterpret_cast<const char *>(c.record)), &crc);
    if (ret != 0) {
      log_print(LOG_ERROR, "[ERROR] Sec boot log update error, calc crc failed\r\n");
      log_print(LOG_ERROR, "[ERROR] Update sec log err, 0x%x\r\n", static_cast<unsigned>(ret));
      write_failed();
      return;
    }
    c.record[SEC_LOG_CRC_OFFSET] = static_cast<uint8_t>(crc);
    c.record[SEC_LOG_CRC_OFFSET + 1] = static_cast<uint8_t>(crc >> 8);
    if (write_record(area)) {
      written = true;
    } else {
      log_print(LOG_ERROR, "[ERROR] Write log to area %d err\r\n", static_cast<int>(area));
    }
  }
  if (!written) {
    log_print(LOG_ERROR, "[ERROR] Write log to all area err\r\n");
    log_print(LOG_ERROR, "[ERROR] Update sec log err, 0x%x\r\n", SEC_LOG_ERR_NO_WRITE);
    write_failed();
  }
}

}  // namespace

void sec_log_add(uint32_t console, const char *fmt, ...) {
  char line[kLineBuffer] = {};
  va_list args;
  va_start(args, fmt);
  const int len = vsnprintf_core(line, kLineMax, fmt, args);
  va_end(args);
  if (len < 0) {
    line[0] = '\0';
    console_print("vsprintf failed!\r\n");
    return;
  }
  // The line is passed as an argument, not as the format, so a percent sign in it is not
  // interpreted a second time.
  log_print(console == 1 ? LOG_NOTABLE : LOG_PROGRESS, "%s", line);

  SecureLogCtx &c = g_sec_log;
  // Before sec_log_init has succeeded, the line is printed but not stored.
  if (c.ready != 1) {
    return;
  }
  uint32_t ret = sec_log_info_load();
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Sec log info load err, 0x%x\r\n", ret);
    write_failed();
    return;
  }
  // This may clear both headers, in which case the record goes into slot 0.
  ret = sec_log_info_check();
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Log info chk proc err, 0x%x\r\n", ret);
    write_failed();
    return;
  }
  if (sec_log_header_word(0, SEC_LOG_COUNT_OFFSET) >= SEC_LOG_MAX_RECORDS) {
    log_print(LOG_NOTABLE, "Sec log buf full, skip add\r\n");
    return;
  }
  if (build_record(line) != 0) {
    write_failed();
    return;
  }
  append_record();
}

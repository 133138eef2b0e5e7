#include "bounded/bounded.h"
#include "loader/storage/sec_log.h"
#include "loader/storage/sec_log_ctx.h"
#include "platform/platform.h"

SecureLogCtx g_sec_log;

// Builds the little-endian word byte by byte, so neither CPU byte order nor alignment matters. The
// offset may be at most 124.
uint32_t sec_log_header_word(uint32_t area, uint32_t offset) {
  const uint8_t *p = g_sec_log.header[area] + offset;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void sec_log_set_header_word(uint32_t area, uint32_t offset, uint32_t value) {
  uint8_t *p = g_sec_log.header[area] + offset;
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

namespace {

// A count of exactly 2046 is valid and means a full area.
bool area_valid(uint32_t area) {
  return sec_log_header_word(area, SEC_LOG_MAGIC_OFFSET) == SEC_LOG_MAGIC &&
         sec_log_header_word(area, SEC_LOG_COUNT_OFFSET) <= SEC_LOG_MAX_RECORDS;
}

// Zeroing the header also resets the count and removes the clear request, so one request clears
// only once. The caller must have checked c.write.
[[nodiscard]] uint32_t write_cleared_header(uint32_t area) {
  SecureLogCtx &c = g_sec_log;
  // Cannot fail: the header copy is a fixed 128-byte array.
  (void)memset_s(c.header[area], SEC_LOG_HEADER_SIZE, SEC_LOG_HEADER_SIZE);
  sec_log_set_header_word(area, SEC_LOG_MAGIC_OFFSET, SEC_LOG_MAGIC);
  return c.write(c.media, c.area_base[area], SEC_LOG_HEADER_SIZE, c.header[area], SEC_LOG_HEADER_SIZE);
}

}  // namespace

uint32_t sec_log_info_load(void) {
  SecureLogCtx &c = g_sec_log;
  if (c.read == nullptr) {
    return SEC_LOG_ERR_NO_READ;
  }
  const uint32_t ret = c.read(c.media, c.header[0], SEC_LOG_HEADER_SIZE, c.area_base[0], SEC_LOG_HEADER_SIZE);
  if (ret != 0) {
    return ret;
  }
  return c.read(c.media, c.header[1], SEC_LOG_HEADER_SIZE, c.area_base[1], SEC_LOG_HEADER_SIZE);
}

uint32_t sec_log_info_check(void) {
  SecureLogCtx &c = g_sec_log;
  if (c.write == nullptr) {
    return SEC_LOG_ERR_NO_WRITE;
  }
  // One valid header is enough to keep both areas as they are. The clear request is read from area
  // 0 only.
  if ((area_valid(0) || area_valid(1)) && sec_log_header_word(0, SEC_LOG_CLEAR_OFFSET) != SEC_LOG_CLEAR_REQUEST) {
    return 0;
  }
  log_print(LOG_PROGRESS, "Log area need clear\r\n");
  (void)write_cleared_header(0);
  return write_cleared_header(1);
}

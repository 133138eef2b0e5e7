// Other CPUs: the tables do all the work.
#if !defined(__x86_64__) && !defined(__aarch64__)

#include "loader/storage/crc_fold.h"
#include "loader/storage/crc_table.h"

CrcFoldWidth crc_fold_width() {
  return CrcFoldWidth::kNone;
}

uint16_t crc16_fold(const uint8_t *p, uint64_t len, CrcFoldWidth) {
  return crc16_table_update(0, p, len);
}

uint32_t crc32_fold(const uint8_t *p, uint64_t len, CrcFoldWidth) {
  return crc32_table_update(0xFFFFFFFFu, p, len) ^ 0xFFFFFFFFu;
}

#endif

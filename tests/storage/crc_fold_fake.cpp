/*
 * Defines the width and the call record that tests share, and folding functions that log their
 * arguments and return a fixed mark without reading the data.
 */
#include "tests/storage/crc_fold_fake.h"

namespace crc_fold_fake {
CrcFoldWidth width = CrcFoldWidth::kNone;
std::vector<FoldCall> calls;
}  // namespace crc_fold_fake

CrcFoldWidth crc_fold_width() {
  return crc_fold_fake::width;
}

uint16_t crc16_fold(const uint8_t *p, uint64_t len, CrcFoldWidth width) {
  crc_fold_fake::calls.push_back({16, p, len, width});
  return crc_fold_fake::kFold16;
}

uint32_t crc32_fold(const uint8_t *p, uint64_t len, CrcFoldWidth width) {
  crc_fold_fake::calls.push_back({32, p, len, width});
  return crc_fold_fake::kFold32;
}

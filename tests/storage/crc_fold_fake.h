// Test-only stand-in for the folding CRCs (linked in place of the CPU code):
// a width the test chooses, and a record of every fold asked for.
#ifndef TESSARIN_TESTS_STORAGE_CRC_FOLD_FAKE_H
#define TESSARIN_TESTS_STORAGE_CRC_FOLD_FAKE_H

#include <cstdint>
#include <vector>

#include "loader/storage/crc_fold.h"

namespace crc_fold_fake {

struct FoldCall {
  int bits;  // 16 or 32
  const uint8_t *p;
  uint64_t len;
  CrcFoldWidth width;
};

// What the stand-in folds return, so a test sees which path gave a CRC.
constexpr uint16_t kFold16 = 0xF016;
constexpr uint32_t kFold32 = 0xF0F0F032u;

extern CrcFoldWidth width;
extern std::vector<FoldCall> calls;

}  // namespace crc_fold_fake

#endif

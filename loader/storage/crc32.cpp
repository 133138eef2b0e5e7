#include "loader/storage/crc.h"
#include "loader/storage/crc_bytes.h"
#include "loader/storage/crc_fold.h"
#include "loader/storage/crc_table.h"

namespace {

// Slicing by 16: table k holds the CRC contribution of a byte followed by k
// zero bytes, so sixteen input bytes fold into the register in one pass.
constexpr uint32_t kCrc32Poly = 0xEDB88320u;
constexpr uint32_t kSlices = 16;

struct Crc32Tables {
  uint32_t t[kSlices][256];
};

constexpr Crc32Tables make_crc32_tables() {
  Crc32Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 1u) ? (c >> 1) ^ kCrc32Poly : c >> 1;
    }
    tables.t[0][i] = c;
  }
  for (uint32_t k = 1; k < kSlices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t prev = tables.t[k - 1][i];
      tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFFu];
    }
  }
  return tables;
}

constexpr Crc32Tables kCrc32 = make_crc32_tables();

}  // namespace

uint32_t crc32_table_update(uint32_t reg, const uint8_t *p, uint64_t len) {
  const auto &t = kCrc32.t;
  uint32_t crc = reg;
  uint64_t left = len;
  while (left >= kSlices) {
    // Only the first four bytes meet the register. The other twelve lookups
    // do not wait for the previous pass, so the loop-carried path stays short.
    const uint64_t w = crc_load_le64(p);
    const uint32_t rest = t[11][crc_byte_at(w, 4)] ^ t[10][crc_byte_at(w, 5)] ^ t[9][crc_byte_at(w, 6)] ^
                          t[8][crc_byte_at(w, 7)] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^
                          t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
    const uint32_t head = static_cast<uint32_t>(w) ^ crc;
    crc = rest ^ ((t[15][crc_byte_at(head, 0)] ^ t[14][crc_byte_at(head, 1)]) ^
                  (t[13][crc_byte_at(head, 2)] ^ t[12][crc_byte_at(head, 3)]));
    p += kSlices;
    left -= kSlices;
  }
  while (left > 0) {
    crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFFu];
    ++p;
    --left;
  }
  return crc;
}

int crc32_calc(const void *data, uint32_t len, uint32_t *out) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  const CrcFoldWidth width = len >= kCrcFoldMin ? crc_fold_width() : CrcFoldWidth::kNone;
  *out =
      width != CrcFoldWidth::kNone ? crc32_fold(p, len, width) : crc32_table_update(0xFFFFFFFFu, p, len) ^ 0xFFFFFFFFu;
  return 0;
}

#include "loader/storage/crc.h"
#include "loader/storage/crc_bytes.h"
#include "loader/storage/crc_fold.h"
#include "loader/storage/crc_table.h"

namespace {

// Slicing by 16: table k holds the CRC contribution of a byte followed by k
// zero bytes. Table 0 is the classic byte table of the polynomial.
constexpr uint16_t kCrc16Poly = 0x1021u;
constexpr uint32_t kSlices = 16;

struct Crc16Tables {
  uint16_t t[kSlices][256];
};

constexpr Crc16Tables make_crc16_tables() {
  Crc16Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 0x8000u) ? static_cast<uint16_t>((c << 1) ^ kCrc16Poly) : static_cast<uint16_t>(c << 1);
    }
    tables.t[0][i] = c;
  }
  for (uint32_t k = 1; k < kSlices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint16_t prev = tables.t[k - 1][i];
      tables.t[k][i] = static_cast<uint16_t>((prev << 8) ^ tables.t[0][prev >> 8]);
    }
  }
  return tables;
}

constexpr Crc16Tables kCrc16 = make_crc16_tables();

}  // namespace

uint16_t crc16_table_update(uint16_t crc16, const uint8_t *p, uint64_t len) {
  const auto &t = kCrc16.t;
  uint32_t crc = crc16;
  uint64_t left = len;
  while (left >= kSlices) {
    // Only the first two bytes meet the register (MSB-first: its high byte
    // the first). The other fourteen lookups do not wait for the previous
    // pass, so the loop-carried path is two lookups and two XORs long.
    const uint64_t w = crc_load_le64(p);
    const uint32_t rest = t[13][crc_byte_at(w, 2)] ^ t[12][crc_byte_at(w, 3)] ^ t[11][crc_byte_at(w, 4)] ^
                          t[10][crc_byte_at(w, 5)] ^ t[9][crc_byte_at(w, 6)] ^ t[8][crc_byte_at(w, 7)] ^ t[7][p[8]] ^
                          t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^
                          t[0][p[15]];
    crc = rest ^ (t[15][crc_byte_at(w, 0) ^ (crc >> 8)] ^ t[14][crc_byte_at(w, 1) ^ (crc & 0xFFu)]);
    p += kSlices;
    left -= kSlices;
  }
  while (left > 0) {
    crc = t[0][(crc >> 8) ^ *p] ^ ((crc << 8) & 0xFF00u);
    ++p;
    --left;
  }
  return static_cast<uint16_t>(crc);
}

int crc16_calc(const void *data, uint32_t len, uint16_t *out) {
  if (data == nullptr || len == 0) {
    return -1;
  }
  const uint8_t *p = static_cast<const uint8_t *>(data);
  const CrcFoldWidth width = len >= kCrcFoldMin ? crc_fold_width() : CrcFoldWidth::kNone;
  *out = width != CrcFoldWidth::kNone ? crc16_fold(p, len, width) : crc16_table_update(0, p, len);
  return 0;
}

// Secure-log areas on the simulated NOR or NAND flash, and their RAM copies.
#ifndef TESSARIN_TESTS_STORAGE_SEC_LOG_FIXTURE_H
#define TESSARIN_TESTS_STORAGE_SEC_LOG_FIXTURE_H

#include <cstring>

#include "loader/storage/sec_log.h"
#include "loader/storage/sec_log_ctx.h"
#include "tests/storage/crc_ref.h"
#include "tests/storage/storage_fixture.h"

// The fields at the start of an area's 128-byte header block, each little-endian. The defaults
// describe a valid area without records.
struct SlogHeader {
  uint32_t magic = SEC_LOG_MAGIC;
  uint32_t clear = 0;
  uint32_t count = 0;
};

struct SlogRecord {
  std::string text;  // bytes before the NUL
  uint16_t crc;      // bytes 126-127
};

class SecLogTest : public StorageBoardTest {
 public:
  static constexpr uint64_t kArea0 = 0x400000;
  static constexpr uint64_t kArea1 = 0x440000;

 protected:
  // tail fills bytes 12-127, so a test can give the rest of the block a recognisable value.
  static std::vector<uint8_t> header_bytes(const SlogHeader &h, uint8_t tail = 0) {
    std::vector<uint8_t> b(128, tail);
    auto put = [&b](size_t off, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, h.magic);
    put(4, h.clear);
    put(8, h.count);
    return b;
  }
  static SlogHeader parse_header(const uint8_t *p) {
    auto get = [p](size_t off) {
      // The top byte is cast before the shift, because a byte of 0x80 or more shifted by 24
      // wouldn't fit a signed int.
      return static_cast<uint32_t>(p[off]) | p[off + 1] << 8 | p[off + 2] << 16 |
             static_cast<uint32_t>(p[off + 3]) << 24;
    };
    return {get(0), get(4), get(8)};
  }
  static SlogRecord parse_record(const uint8_t *p) {
    // The text ends at its first NUL, so the slot must contain one; a zeroed slot gives an empty
    // string.
    return {std::string(reinterpret_cast<const char *>(p)), static_cast<uint16_t>(p[126] | p[127] << 8)};
  }

  // NOR areas.
  void configure_nor() { board.pcf().arrays["sb_log_area_addr"] = {kArea0, kArea1}; }
  void put_nor_header(uint64_t area, const SlogHeader &h, uint8_t tail = 0) {
    const auto b = header_bytes(h, tail);
    std::memcpy(board.nor().image.bytes.data() + area, b.data(), b.size());
  }
  SlogHeader nor_header(uint64_t area) { return parse_header(board.nor().image.bytes.data() + area); }
  SlogRecord nor_record(uint64_t area, uint32_t slot) {
    // Slots follow the header block: slot 2 starts 128 + 256 = 384 bytes into the area.
    return parse_record(board.nor().image.bytes.data() + area + 128 + 128 * slot);
  }

  // RAM copies of NAND areas.
  uint8_t *ram_area(uint32_t area) {
    // Meaningful only after sec_log_init has set up the RAM copies; the context keeps their
    // addresses as integers.
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(g_sec_log.area_base[area]));
  }
  SlogHeader ram_header(uint32_t area) { return parse_header(ram_area(area)); }
  SlogRecord ram_record(uint32_t area, uint32_t slot) { return parse_record(ram_area(area) + 128 + 128 * slot); }
};

#endif

/*
 * Turns the raw bytes of a NOR image into a list of log areas with their records. sec_log_decode
 * first decides from the configuration whether there is anything to read, then hands each address
 * to decode_area, which reads the header and after it the record slots. Damaged or cut-off data
 * raises no error: it shows in the flags of the result and in a shorter record list.
 */
#include "sim/cli/sec_log_image.h"

#include <algorithm>
#include <span>

#include "loader/storage/crc.h"

namespace simcli {
namespace {

constexpr uint32_t kMagic = 0x646F6E65u;
constexpr uint64_t kHeaderSize = 128;
constexpr uint64_t kRecordSize = 128;
constexpr uint32_t kMaxRecords = 2046;
constexpr uint64_t kCrcOffset = 126;

// Lowest byte first. The top byte is widened to unsigned before the shift, as 0x80 or more would
// otherwise reach the sign bit of an int.
uint32_t get_le32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Written without off + len, which could wrap for a huge offset.
bool inside(std::span<const uint8_t> image, uint64_t off, uint64_t len) {
  return off <= image.size() && len <= image.size() - off;
}

SecLogArea decode_area(std::span<const uint8_t> image, uint64_t offset) {
  SecLogArea area;
  area.offset = offset;
  if (!inside(image, offset, kHeaderSize)) return area;
  area.present = true;
  const uint8_t *head = image.data() + offset;
  area.magic_ok = get_le32(head) == kMagic;
  area.count = get_le32(head + 8);
  if (!area.magic_ok) return area;
  // The count comes from the image, so it only bounds the loop after clamping: 5000 reads at most
  // 2046 slots, while area.count still reports 5000.
  uint32_t count = std::min(area.count, kMaxRecords);
  for (uint32_t i = 0; i < count; i++) {
    uint64_t slot = offset + kHeaderSize + kRecordSize * i;
    if (!inside(image, slot, kRecordSize)) break;
    const uint8_t *rec = image.data() + slot;
    // Text without a zero byte ends where the stored CRC begins, at byte 126.
    const uint8_t *nul = std::find(rec, rec + kCrcOffset, 0);
    SecLogRecord record;
    record.text.assign(rec, nul);
    uint16_t crc = 0;
    uint16_t stored = static_cast<uint16_t>(rec[kCrcOffset] | (rec[kCrcOffset + 1] << 8));
    // The CRC covers the text alone, not the zero byte or what follows it. An empty text is never
    // accepted.
    record.crc_ok =
        !record.text.empty() && crc16_calc(rec, static_cast<uint32_t>(record.text.size()), &crc) == 0 && crc == stored;
    area.records.push_back(std::move(record));
  }
  return area;
}

}  // namespace

SecLogState sec_log_decode(std::span<const uint8_t> nor_image,
                           const std::map<std::string, std::vector<uint64_t>> &arrays,
                           const std::map<std::string, uint64_t> &numbers) {
  SecLogState state;
  auto addrs = arrays.find("sb_log_area_addr");
  if (addrs == arrays.end() || addrs->second.size() != 2) return state;
  state.configured = true;
  // A missing media type counts as 0, so the areas are read from the NOR image.
  auto media = numbers.find("sb_log_media_type");
  if (media != numbers.end() && media->second != 0) {
    state.on_nand = true;
    return state;
  }
  for (uint64_t addr : addrs->second) {
    // Only the low 32 bits are the place in the image: 0x100020000 reads at 0x20000.
    state.areas.push_back(decode_area(nor_image, addr & 0xFFFFFFFFu));
  }
  return state;
}

}  // namespace simcli

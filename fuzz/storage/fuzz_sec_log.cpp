// Input: a control byte, then the first bytes of secure-log area 0 and of
// area 1 (the rest split at its middle; what the input does not cover stays
// erased). Bit 0 of the control byte puts the log on NAND (RAM copies read
// at start-up) instead of NOR; bits 1-2 pick the RAM copies' size, bit 3
// leaves "sb_log_nand_all_size" out, bits 4 and 5 make the NAND read of area
// 0 or 1 fail, bit 6 adds a line longer than a record, bit 7 stops the
// counter. The loader initialises the log and adds one line.
//
// Checked besides ASan: NOR outside the two areas is never written; an area
// whose count went up holds a record with a valid CRC-16 in the slot counted
// last; the heap holds nothing once the RAM copies are released.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/loader_board.h"
#include "loader/storage/sec_log.h"
#include "loader/storage/sec_log_ctx.h"
#include "platform/platform.h"
#include "tests/storage/crc_ref.h"

namespace {

constexpr uint64_t kGap = 0x1000;
constexpr uint64_t kNorArea[2] = {kGap, kGap + SEC_LOG_AREA_SPAN + kGap};
constexpr uint64_t kNorSize = kNorArea[1] + SEC_LOG_AREA_SPAN + kGap;
constexpr uint64_t kNandArea[2] = {0, 0x40000};
constexpr uint64_t kRamSizes[4] = {SEC_LOG_AREA_SPAN, SEC_LOG_AREA_SPAN + 0x80, SEC_LOG_AREA_SPAN - 1, 0x40000};
constexpr uint8_t kGuard = 0xA5;

void setup(sim::SimBoard &board) {
  board.nor().image.resize(kNorSize);
  board.nand().image.resize(0x80000);
}

bool guard_intact(const uint8_t *p, size_t len) {
  static const std::vector<uint8_t> guard(kGap, kGuard);
  return len <= guard.size() && std::memcmp(p, guard.data(), len) == 0;
}

uint32_t le32(const uint8_t *p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The area's bytes as the loader keeps them: on NOR, or in its RAM copy.
const uint8_t *area_bytes(sim::SimBoard &board, uint32_t area) {
  if (g_sec_log.media == SEC_LOG_MEDIA_RAM) return reinterpret_cast<const uint8_t *>(g_sec_log.area_base[area]);
  return board.nor().image.bytes.data() + kNorArea[area];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::SimBoard &board = fuzz::loader_board(setup);
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const bool nand = (control & 1) != 0;
  const uint8_t *area_in[2] = {data + 1, data + 1 + (size - 1) / 2};
  const size_t area_len[2] = {(size - 1) / 2, size - 1 - (size - 1) / 2};

  auto &nor = board.nor().image.bytes;
  std::memset(nor.data(), kGuard, nor.size());
  auto &nand_image = board.nand().image.bytes;
  std::memset(nand_image.data(), 0xFF, nand_image.size());
  board.nand().bad_reads.clear();
  for (uint32_t a = 0; a < 2; a++) {
    const size_t len = std::min<size_t>(area_len[a], SEC_LOG_AREA_SPAN);
    uint8_t *dst = nand ? nand_image.data() + kNandArea[a] : nor.data() + kNorArea[a];
    std::memset(dst, 0xFF, SEC_LOG_AREA_SPAN);
    std::memcpy(dst, area_in[a], len);
    if (nand && (control & (0x10 << a)) != 0) board.nand().fail_reads_in(kNandArea[a], 1, -5);
  }

  sim::PcfModel &pcf = board.pcf();
  pcf.numbers.clear();
  pcf.arrays.clear();
  if (nand) {
    pcf.arrays["sb_log_area_addr"] = {kNandArea[0], kNandArea[1]};
    pcf.numbers["sb_log_media_type"] = 1;
    pcf.numbers["sb_log_area_size"] = kRamSizes[(control >> 1) & 3];
    if ((control & 8) == 0) pcf.numbers["sb_log_nand_all_size"] = kNandArea[1];
  } else {
    pcf.arrays["sb_log_area_addr"] = {kNorArea[0], kNorArea[1]};
  }
  board.clock().counter_freq = (control & 0x80) ? 0 : 1000000;
  board.clock().now_us = 12345678;
  board.clear_captures();

  uint32_t count_before[2] = {0, 0};
  if (sec_log_init() == 0 && g_sec_log.ready == 1) {
    for (uint32_t a = 0; a < 2; a++) count_before[a] = le32(area_bytes(board, a) + SEC_LOG_COUNT_OFFSET);
    const std::string line = (control & 0x40) ? std::string(200, 'x') + "\r\n" : "Check file ok\r\n";
    sec_log_add(0, "%s", line.c_str());
    for (uint32_t a = 0; a < 2; a++) {
      const uint8_t *base = area_bytes(board, a);
      const uint32_t count = le32(base + SEC_LOG_COUNT_OFFSET);
      if (count != count_before[a] + 1) continue;
      if (count > SEC_LOG_MAX_RECORDS) fuzz::fail("a count above the slots");
      const uint8_t *record = base + SEC_LOG_HEADER_SIZE + uint64_t{count - 1} * SEC_LOG_RECORD_SIZE;
      const size_t text = strnlen(reinterpret_cast<const char *>(record), SEC_LOG_CRC_OFFSET);
      const uint16_t crc = record[SEC_LOG_CRC_OFFSET] | (uint16_t{record[SEC_LOG_CRC_OFFSET + 1]} << 8);
      if (text == SEC_LOG_CRC_OFFSET || crc != crc16_ref(record, text)) fuzz::fail("the counted record is not whole");
    }
  }
  if (!guard_intact(nor.data(), kGap) || !guard_intact(nor.data() + kNorArea[0] + SEC_LOG_AREA_SPAN, kGap) ||
      !guard_intact(nor.data() + kNorArea[1] + SEC_LOG_AREA_SPAN, kGap))
    fuzz::fail("NOR outside the log areas was written");

  if (g_sec_log.media == SEC_LOG_MEDIA_RAM && g_sec_log.ram_area_size != 0) {
    mem_free(reinterpret_cast<void *>(g_sec_log.area_base[0]));
    mem_free(reinterpret_cast<void *>(g_sec_log.area_base[1]));
  }
  g_sec_log = SecureLogCtx{};
  if (board.heap_stats().live_blocks != 0) fuzz::fail("the heap holds blocks after the input");
  return 0;
}

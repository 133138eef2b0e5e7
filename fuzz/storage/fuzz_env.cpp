// Input: a control byte, a "name=value" text up to its NUL, then the bytes
// of the main copy and of the back copy of the flash environment (each
// copy's bytes past the input stay erased). The control byte picks the
// checksum mode (bit 0: CRC-32, else SHA-256), the copy size (bits 1-2),
// whether the harness seals each copy with a valid checksum (bits 3 and 4,
// so that arbitrary entries get past the check), and whether the set
// deletes (bit 5) or only the name is given. The loader then reads the
// environment as at start-up, saves it, sets one entry and saves again.
//
// Checked besides ASan: flash outside the two copies is never written; a
// set that succeeds reads back; after a save that succeeds both copies on
// flash carry a valid checksum and the main copy is the working copy; the
// heap holds nothing once the working copy is released.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/loader_board.h"
#include "loader/storage/env.h"
#include "loader/storage/env_store.h"
#include "platform/platform.h"
#include "tests/storage/env_image.h"

namespace {

constexpr uint64_t kMain = 0x10000;
// The back copy leaves a gap behind the main one, and the flash ends a gap
// behind the back copy: writes that stray land in a checked guard.
constexpr uint64_t kGap = 0x1000;
constexpr uint64_t kSizes[4] = {0x100, 0x400, 0x1000, 0x2000};
constexpr uint8_t kGuard = 0xA5;

void setup(sim::SimBoard &board) {
  board.nor().image.resize(kMain + 2 * (kSizes[3] + kGap));
}

std::vector<uint8_t> nor_bytes(sim::SimBoard &board, uint64_t offset, uint64_t size) {
  const uint8_t *p = board.nor().image.bytes.data() + offset;
  return std::vector<uint8_t>(p, p + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::SimBoard &board = fuzz::loader_board(setup);
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const bool crc = (control & 1) != 0;
  const envimg::Mode mode = crc ? envimg::Mode::kCrc32 : envimg::Mode::kSha256;
  const uint64_t copy_size = kSizes[(control >> 1) & 3];
  const uint64_t back = kMain + copy_size + kGap;

  // The entry to set: "name=value", or a name alone (a delete with bit 5).
  const uint8_t *text = data + 1;
  const size_t left = size - 1;
  const void *nul = std::memchr(text, 0, left);
  const size_t text_len = nul == nullptr ? left : static_cast<const uint8_t *>(nul) - text;
  std::string entry(reinterpret_cast<const char *>(text), text_len);
  const size_t eq = entry.find('=');
  const std::string name = entry.substr(0, eq);
  const bool has_value = eq != std::string::npos && (control & 0x20) == 0;
  const std::string value = has_value ? entry.substr(eq + 1) : std::string();
  const uint8_t *copies = text + text_len + (nul == nullptr ? 0 : 1);
  const size_t copies_len = left - text_len - (nul == nullptr ? 0 : 1);

  auto &image = board.nor().image.bytes;
  std::memset(image.data(), kGuard, image.size());
  for (int c = 0; c < 2; c++) {
    std::vector<uint8_t> copy(copy_size, 0xFF);
    const size_t from = c * copy_size;
    if (copies_len > from) std::memcpy(copy.data(), copies + from, std::min<size_t>(copy_size, copies_len - from));
    if ((control & (8 << c)) != 0 && copy_size > envimg::header_size(mode)) envimg::seal(mode, copy);
    std::memcpy(image.data() + (c == 0 ? kMain : back), copy.data(), copy_size);
  }

  board.pcf().numbers = {{"envmainoffset", kMain}, {"envbackoffset", back}, {"envsize", copy_size}, {"env_crc", crc}};
  board.clear_captures();
  if (Env_init() == 0) {
    (void)saveenv();
    // A key stored twice keeps its later entry through a set (only the first
    // is replaced), so only a key stored at most once must read back.
    const EnvStore &s = g_env_store;
    const std::vector<uint8_t> before(s.buffer, s.buffer + copy_size);
    size_t stored = 0;
    for (const std::string &e : envimg::entries_of(mode, before)) stored += e.rfind(name + "=", 0) == 0 ? 1 : 0;
    const bool plain_name = !name.empty() && stored <= 1;
    const int set = env_set(name.c_str(), has_value ? value.c_str() : nullptr);
    if (set == 0 && plain_name) {
      const char *now = env_get(name.c_str());
      if (has_value && (now == nullptr || value != now)) fuzz::fail("a set that succeeded does not read back");
      if (!has_value && now != nullptr) fuzz::fail("a deleted key is still there");
    }
    if (saveenv() == 0) {
      const std::vector<uint8_t> main_copy = nor_bytes(board, kMain, copy_size);
      if (!envimg::checksum_ok(mode, main_copy) || !envimg::checksum_ok(mode, nor_bytes(board, back, copy_size)))
        fuzz::fail("a copy on flash is bad after a save that succeeded");
      if (std::memcmp(main_copy.data(), s.buffer, copy_size) != 0) fuzz::fail("the main copy is not the working copy");
    }
  }
  // Only the two copies may change.
  static const std::vector<uint8_t> guard(image.size(), kGuard);
  const uint64_t back_end = back + copy_size;
  if (std::memcmp(image.data(), guard.data(), kMain) != 0 ||
      std::memcmp(image.data() + kMain + copy_size, guard.data(), kGap) != 0 ||
      std::memcmp(image.data() + back_end, guard.data(), image.size() - back_end) != 0)
    fuzz::fail("flash outside the environment copies was written");

  if (g_env_store.buffer != nullptr) mem_free(g_env_store.buffer);
  g_env_store = EnvStore{};
  if (board.heap_stats().live_blocks != 0) fuzz::fail("the heap holds blocks after the input");
  return 0;
}

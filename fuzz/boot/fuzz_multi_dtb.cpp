// Input: a control byte, the four configured selection words (big-endian,
// 16 bytes), then a multi-tree container as unpacking leaves it at the dtb
// load address, in a DDR region of its own with an unmapped hole behind it.
// The control byte leaves "multdtbmod" out (bit 0) or sets it to 0 (bit 3),
// gives three selection words instead of four (bit 1) or no dtb load
// address (bit 2). The loader picks one tree.
//
// Checked besides ASan: the loader's choice is the first entry, in a walk of
// the container done here, whose words match; the chosen bytes and length
// are those of that entry, and anything it cannot choose leaves the dtb as
// it was.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/loader_board.h"
#include "loader/boot/boot_context.h"
#include "loader/boot/unpack/unpack.h"
#include "platform/phys_mem.h"

namespace {

constexpr uint64_t kDtb = 0x80000000ull;
constexpr uint64_t kRegion = 0x40000;

void setup(sim::SimBoard &board) {
  if (!board.map_ddr({{kDtb, kRegion}})) fuzz::fail("no DDR");
}

uint32_t be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct Choice {
  bool chosen = false;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The container as its format says: a head (magic, count), count entries of
// 32 bytes (magic, size, four words), then the trees back to back.
Choice expected_choice(const std::vector<uint8_t> &c, const uint32_t want[4]) {
  Choice none;
  if (c.size() < MULTI_DTB_HEAD_SIZE || be32(c.data()) != MULTI_DTB_MAGIC) return none;
  const uint64_t count = be32(c.data() + 4);
  if (count == 0 || count > MULTI_DTB_MAX_COUNT) return none;
  uint64_t start = MULTI_DTB_HEAD_SIZE + MULTI_DTB_ENTRY_SIZE * count;
  if (start > c.size()) return none;
  for (uint64_t i = 0; i < count; i++) {
    const uint8_t *e = c.data() + MULTI_DTB_HEAD_SIZE + MULTI_DTB_ENTRY_SIZE * i;
    const uint64_t size = be32(e + 4);
    if (be32(e) != MULTI_DTB_ENTRY_MAGIC || start + size > c.size()) return none;
    if (be32(e + 8) == want[0] && be32(e + 12) == want[1] && be32(e + 16) == want[2] && be32(e + 20) == want[3])
      return Choice{true, start, size};
    start += size;
  }
  return none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::SimBoard &board = fuzz::loader_board(setup);
  if (size < 17 || size - 17 > kRegion) return 0;
  const uint8_t control = data[0];
  uint32_t want[4];
  for (int i = 0; i < 4; i++) want[i] = be32(data + 1 + 4 * i);
  const std::vector<uint8_t> container(data + 17, data + size);

  uint8_t *region = static_cast<uint8_t *>(phys_to_ptr(kDtb, kRegion));
  std::memset(region, 0, kRegion);
  if (!container.empty()) std::memcpy(region, container.data(), container.size());
  sim::PcfModel &pcf = board.pcf();
  pcf.numbers.clear();
  pcf.arrays.clear();
  if ((control & 1) == 0) pcf.numbers["multdtbmod"] = (control & 8) ? 0 : 1;
  pcf.arrays["multdtbsselectflag"] = {want[0], want[1], want[2]};
  if ((control & 2) == 0) pcf.arrays["multdtbsselectflag"].push_back(want[3]);
  board.clear_captures();

  static BootOsContext ctx;
  ctx = BootOsContext{};
  BootFile &dtb = ctx.files[BOOT_FILE_DTB];
  dtb.load_addr = (control & 4) ? 0 : kDtb;
  dtb.max_size = kRegion;
  dtb.length = container.size();
  const uint32_t r = orv_bt_select_dtb(&ctx);

  const bool asked = (control & 0xF) == 0;
  const Choice want_choice = asked ? expected_choice(container, want) : Choice{};
  if (want_choice.chosen && want_choice.size > 0) {
    if (r != 0 || dtb.length != want_choice.size) fuzz::fail("the chosen tree is not the first that matches");
    if (std::memcmp(region, container.data() + want_choice.offset, want_choice.size) != 0)
      fuzz::fail("the chosen tree's bytes are not the entry's");
  } else if (r == 0 && (dtb.length != container.size() ||
                        (!container.empty() && std::memcmp(region, container.data(), container.size()) != 0))) {
    fuzz::fail("the dtb changed without a tree chosen");
  }
  return 0;
}

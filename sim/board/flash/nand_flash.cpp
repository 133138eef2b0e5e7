// NAND flash: a byte image; a read may use the region up to its border.
#include <cstring>

#include "sim/board/models.h"

namespace sim {
namespace {

int nand_read(uint64_t offset, uint64_t border_offset, void *dst, uint64_t len) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ, {offset, border_offset, arg(dst), len})) return *f;
  const NandModel &nand = b.nand();
  uint64_t size = nand.image.bytes.size();
  uint64_t limit = border_offset < size ? border_offset : size;
  if (dst == nullptr || offset > limit || len > limit - offset) return -1;
  for (const auto &bad : nand.bad_reads) {
    bool before = offset + len <= bad.offset;
    bool after = bad.len <= offset - bad.offset && offset >= bad.offset;
    if (!before && !after) return bad.code;
  }
  // From the image's file where it has one: the boot's DDR takes the bytes
  // without the image's pages being mapped in as well, or (large reads) as
  // the file's own pages, copied only where the boot writes.
  constexpr uint64_t kMapAtLeast = 2u << 20;
  if (nand.map_reads_into_ddr && len >= kMapAtLeast && ddr_holds_host_range(dst, len) &&
      nand.image.bytes.map_into(offset, dst, len)) {
    return 0;
  }
  nand.image.bytes.read_at(offset, dst, len);
  return 0;
}

}  // namespace

void fill_nand_flash(SimBoard::GroupOps &ops) {
  ops[BS_NAND_FLASH_READ] = op_ptr<BsNandFlashReadFn>(nand_read);
}

}  // namespace sim

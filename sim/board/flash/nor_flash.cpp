// NOR flash: one device (0), a byte image; writes replace bytes (the firmware
// erases as it writes). A power cut stops a write part way.
#include <cstring>

#include "sim/board/models.h"

namespace sim {
namespace {

// Subtracting avoids a wrapping offset + len. In an image of 100 bytes, offset 90 takes 10 bytes
// but not 11, and offset 100 takes only 0.
bool in_image(const FlashImage &image, uint64_t offset, uint64_t len) {
  uint64_t size = image.bytes.size();
  return !(offset > size || len > size - offset);
}

int nor_read(uint32_t device, uint64_t offset, void *buf, uint64_t len) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, {device, offset, arg(buf), len})) return *f;
  // The const reference picks the const data(), so a read does not mark the image as written.
  const FlashImage &image = b.nor().image;
  if (device != 0 || buf == nullptr || !in_image(image, offset, len)) return -1;
  std::memcpy(buf, image.bytes.data() + offset, len);
  return 0;
}

int nor_write(uint32_t device, uint64_t offset, const void *buf, uint64_t len) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE, {device, offset, arg(buf), len})) return *f;
  NorModel &nor = b.nor();
  if (device != 0 || buf == nullptr || !in_image(nor.image, offset, len)) return -1;
  // Checked after the arguments, so a bad range gives -1 even with the power gone.
  if (nor.power_lost) return nor.cut_code;
  uint64_t n = len;
  bool cut = false;
  // With the cut at 10 and 6 bytes written, a write of 8 stores 4 and fails. A write ending
  // exactly at the cut succeeds; the next non-empty one stores nothing and fails.
  if (nor.cut_at_byte && *nor.cut_at_byte - nor.bytes_written < len) {
    n = *nor.cut_at_byte - nor.bytes_written;
    cut = true;
  }
  std::memcpy(nor.image.bytes.data() + offset, buf, n);
  nor.bytes_written += n;
  if (cut) {
    nor.power_lost = true;
    return nor.cut_code;
  }
  return 0;
}

}  // namespace

void fill_nor_flash(SimBoard::GroupOps &ops) {
  ops[BS_NOR_FLASH_READ] = op_ptr<BsNorFlashReadFn>(nor_read);
  ops[BS_NOR_FLASH_WRITE] = op_ptr<BsNorFlashWriteFn>(nor_write);
}

}  // namespace sim

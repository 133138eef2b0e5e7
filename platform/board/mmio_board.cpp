// The device-register seam on the board: one volatile load or store of the
// given width at the physical address (identity-mapped by the firmware).
#include <stdint.h>

#include "platform/mmio.h"

namespace {

// Device memory faults on a misaligned access: refuse it instead.
bool access_ok(uintptr_t at, uint32_t width) {
  return (width == 2 || width == 4) && at % width == 0;
}

}  // namespace

extern "C" int mmio_read(uint64_t addr, uint32_t width, uint32_t *value) {
  const uintptr_t at = static_cast<uintptr_t>(addr);
  if (!access_ok(at, width)) return -1;
  *value = width == 2 ? *reinterpret_cast<volatile uint16_t *>(at) : *reinterpret_cast<volatile uint32_t *>(at);
  return 0;
}

extern "C" int mmio_write(uint64_t addr, uint32_t width, uint32_t value) {
  const uintptr_t at = static_cast<uintptr_t>(addr);
  if (!access_ok(at, width)) return -1;
  if (width == 2) {
    *reinterpret_cast<volatile uint16_t *>(at) = static_cast<uint16_t>(value);
  } else {
    *reinterpret_cast<volatile uint32_t *>(at) = value;
  }
  return 0;
}

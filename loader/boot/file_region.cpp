#include "loader/boot/file_region.h"

#include "loader/boot/check/cc_head.h"
#include "platform/phys_mem.h"

uint8_t *boot_file_region(const BootFile &file) {
  if (file.max_size < CC_HEAD_SIZE) {
    return nullptr;
  }
  return static_cast<uint8_t *>(phys_to_ptr(file.load_addr, file.max_size));
}

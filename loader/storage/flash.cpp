#include "loader/storage/flash.h"

#include "platform/board_services.h"
#include "platform/platform.h"

namespace {
constexpr uint32_t kNorDevice = 0;
}

int nor_read(void *buf, uint64_t offset, uint64_t len) {
  if (buf == nullptr || len == 0) {
    // As an int this code is negative, so callers should test for nonzero rather than for -1.
    return static_cast<int>(FLASH_ERR_NO_BUFFER);
  }
  const auto read = bs_op<BsNorFlashReadFn>(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ);
  if (read == nullptr) {
    log_print(LOG_ERROR, "[ERROR] nor_flash.read is NULL.\r\n");
    return -1;
  }
  const int ret = read(kNorDevice, offset, buf, len);
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Nor read fail.[%d]\r\n", ret);
  }
  return ret;
}

int nor_write(uint64_t offset, const void *buf, uint64_t len) {
  if (buf == nullptr || len == 0) {
    return static_cast<int>(FLASH_ERR_NO_BUFFER);
  }
  const auto write = bs_op<BsNorFlashWriteFn>(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE);
  if (write == nullptr) {
    return -1;
  }
  log_print(LOG_PROGRESS, "Save data to norflash\r\n");
  log_print(LOG_PROGRESS, "Offset:0x%lx, size:0x%lx\r\n", static_cast<unsigned long>(offset),
            static_cast<unsigned long>(len));
  const int ret = write(kNorDevice, offset, buf, len);
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Nor write fail.[%d]\r\n", ret);
  }
  return ret;
}

uint32_t mtd_read(void *dst, uint64_t offset, uint64_t border_offset, uint64_t len) {
  log_print(LOG_PROGRESS, "mtd read offset: 0x%lx border_offset: 0x%lx length: 0x%lx\r\n",
            static_cast<unsigned long>(offset), static_cast<unsigned long>(border_offset),
            static_cast<unsigned long>(len));
  if (dst == nullptr || len == 0) {
    return FLASH_ERR_NO_BUFFER;
  }
  const auto read = bs_op<BsNandFlashReadFn>(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ);
  if (read == nullptr) {
    return 0xFFFFFFFFu;
  }
  // Unlike the NOR operations, this one takes no device number, and the buffer comes third.
  const int ret = read(offset, border_offset, dst, len);
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Nand read fail.[%d]\n\r", ret);
    // A negative result becomes a large unsigned value: -1 turns into 0xFFFFFFFF, the same code as
    // for a missing service.
    return static_cast<uint32_t>(ret);
  }
  return 0;
}

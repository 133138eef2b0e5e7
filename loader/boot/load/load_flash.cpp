// NOR and NAND flash sources: the head first, then head and data together.
// The steps are the same for both; each source keeps its own lines and codes.
#include "loader/boot/check/cc_head.h"
#include "loader/boot/file_region.h"
#include "loader/boot/load/load.h"
#include "loader/storage/flash.h"
#include "platform/platform.h"

namespace {

// 0, or the source's code; nothing is read past border.
using FlashRead = int32_t (*)(uint8_t *dst, uint64_t offset, uint64_t border, uint64_t len);

enum class FlashStep { kDone, kHeadUnread, kTooLarge, kDataUnread };

int32_t nor_read_file(uint8_t *dst, uint64_t offset, uint64_t /*border*/, uint64_t len) {
  return nor_read(dst, offset, len);
}

int32_t nand_read_file(uint8_t *dst, uint64_t offset, uint64_t border, uint64_t len) {
  return static_cast<int32_t>(mtd_read(dst, offset, border, len));
}

// The file's region when it and the current area can be used, else null.
uint8_t *flash_region(const BootOsContext *ctx, const BootFile &file) {
  return ctx->cur_area > BOOT_AREA_SECURE ? nullptr : boot_file_region(file);
}

// Reads the head, then head and data together into region (never more than
// max_size). *total is the file's length with its head once the head is in;
// *code the failed read's code.
FlashStep flash_read_file(uint8_t *region, const BootFile &file, uint64_t offset, FlashRead read, uint64_t *total,
                          int32_t *code) {
  const uint64_t border = offset + file.max_size;
  *code = read(region, offset, border, CC_HEAD_SIZE);
  if (*code != 0) {
    return FlashStep::kHeadUnread;
  }
  *total = (uint64_t)cc_file_len(reinterpret_cast<const CcHead *>(region)) + CC_HEAD_SIZE;
  if (*total > file.max_size) {
    return FlashStep::kTooLarge;
  }
  *code = read(region, offset, border, *total);
  return *code != 0 ? FlashStep::kDataUnread : FlashStep::kDone;
}

}  // namespace

uint32_t bootfile_load_nor(BootOsContext *ctx, uint32_t type) {
  BootFile &file = ctx->files[type];
  uint8_t *region = flash_region(ctx, file);
  if (region == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Read from flash failed, [%d]\n\r", -1);
    return LOAD_ERR_FLASH;
  }
  uint64_t total = 0;
  int32_t r = 0;
  const FlashStep step = flash_read_file(region, file, file.area_addr[ctx->cur_area], nor_read_file, &total, &r);
  if (step == FlashStep::kHeadUnread) {
    log_print(LOG_ERROR, "[ERROR] Read from flash failed, [%d]\n\r", r);
    return LOAD_ERR_FLASH;
  }
  log_print(LOG_PROGRESS, "Load %s from flash area%d, len=0x%x\r\n", file.type_name, (int)ctx->cur_area,
            (uint32_t)total);
  if (step == FlashStep::kTooLarge) {
    log_print(LOG_ERROR, "[ERROR] Load %s from flash area%d, len=0x%x, size = 0x%lx\r\n", file.type_name,
              (int)ctx->cur_area, (uint32_t)total, (unsigned long)file.max_size);
    return LOAD_ERR_FLASH;
  }
  if (step == FlashStep::kDataUnread) {
    log_print(LOG_ERROR, "[ERROR] Read from flash failed, len=0x%x [%d]\n\r", (uint32_t)total, r);
    return LOAD_ERR_FLASH;
  }
  return 0;
}

uint32_t bootfile_load_nand(BootOsContext *ctx, uint32_t type) {
  BootFile &file = ctx->files[type];
  uint8_t *region = flash_region(ctx, file);
  if (region == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Read head from mtd failed, len=0x%lx [%d]\n\r", (unsigned long)CC_HEAD_SIZE, -1);
    return LOAD_ERR_FLASH;
  }
  const uint64_t offset = file.area_addr[ctx->cur_area];
  log_print(LOG_PROGRESS, "Load %s from mtd(0x%lx) area%d\r\n", file.type_name, (unsigned long)offset,
            (int)ctx->cur_area);
  uint64_t total = 0;
  int32_t r = 0;
  switch (flash_read_file(region, file, offset, nand_read_file, &total, &r)) {
    case FlashStep::kDone:
      return 0;
    case FlashStep::kHeadUnread:
      log_print(LOG_ERROR, "[ERROR] Read head from mtd failed, len=0x%lx [%d]\n\r", (unsigned long)CC_HEAD_SIZE,
                (int)r);
      return (uint32_t)r;
    case FlashStep::kTooLarge:
      log_print(LOG_ERROR, "[ERROR] Load %s from mtd_nand area%d, len=0x%x, size = 0x%lx\r\n", file.type_name,
                (int)ctx->cur_area, (uint32_t)total, (unsigned long)file.max_size);
      return LOAD_ERR_FLASH;
    case FlashStep::kDataUnread:
      log_print(LOG_ERROR, "[ERROR] Read data from mtd failed, len=0x%lx [%d]\n\r", (unsigned long)total, (int)r);
      return (uint32_t)r;
  }
  return LOAD_ERR_FLASH;
}

// NOR and NAND flash sources: the head first, then head and data together.
#include "loader/boot/cc_head.h"
#include "loader/boot/file_region.h"
#include "loader/boot/load.h"
#include "loader/platform/platform.h"
#include "loader/storage/flash.h"

uint32_t bootfile_load_nor(BootOsContext *ctx, uint32_t type) {
  BootFile &file = ctx->files[type];
  uint8_t *region = boot_file_region(file);
  if (region == nullptr || ctx->cur_area > BOOT_AREA_SECURE) {
    log_print(LOG_ERROR, "[ERROR] Read from flash failed, [%d]\n\r", -1);
    return LOAD_ERR_FLASH;
  }
  uint64_t offset = file.area_addr[ctx->cur_area];
  int r = nor_read(region, offset, CC_HEAD_SIZE);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Read from flash failed, [%d]\n\r", r);
    return LOAD_ERR_FLASH;
  }
  uint64_t total = (uint64_t)cc_file_len(reinterpret_cast<const CcHead *>(region)) + CC_HEAD_SIZE;
  log_print(LOG_PROGRESS, "Load %s from flash area%d, len=0x%x\r\n", file.type_name, (int)ctx->cur_area,
            (uint32_t)total);
  if (total > file.max_size) {
    log_print(LOG_ERROR, "[ERROR] Load %s from flash area%d, len=0x%x, size = 0x%lx\r\n", file.type_name,
              (int)ctx->cur_area, (uint32_t)total, (unsigned long)file.max_size);
    return LOAD_ERR_FLASH;
  }
  r = nor_read(region, offset, total);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Read from flash failed, len=0x%x [%d]\n\r", (uint32_t)total, r);
    return LOAD_ERR_FLASH;
  }
  return 0;
}

uint32_t bootfile_load_nand(BootOsContext *ctx, uint32_t type) {
  BootFile &file = ctx->files[type];
  uint8_t *region = boot_file_region(file);
  if (region == nullptr || ctx->cur_area > BOOT_AREA_SECURE) {
    log_print(LOG_ERROR, "[ERROR] Read head from mtd failed, len=0x%lx [%d]\n\r", (unsigned long)CC_HEAD_SIZE, -1);
    return LOAD_ERR_FLASH;
  }
  uint64_t offset = file.area_addr[ctx->cur_area];
  uint64_t border = offset + file.max_size;
  log_print(LOG_PROGRESS, "Load %s from mtd(0x%lx) area%d\r\n", file.type_name, (unsigned long)offset,
            (int)ctx->cur_area);
  uint32_t r = mtd_read(region, offset, border, CC_HEAD_SIZE);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Read head from mtd failed, len=0x%lx [%d]\n\r", (unsigned long)CC_HEAD_SIZE,
              (int)r);
    return r;
  }
  uint64_t total = (uint64_t)cc_file_len(reinterpret_cast<const CcHead *>(region)) + CC_HEAD_SIZE;
  if (total > file.max_size) {
    log_print(LOG_ERROR, "[ERROR] Load %s from mtd_nand area%d, len=0x%x, size = 0x%lx\r\n", file.type_name,
              (int)ctx->cur_area, (uint32_t)total, (unsigned long)file.max_size);
    return LOAD_ERR_FLASH;
  }
  r = mtd_read(region, offset, border, total);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Read data from mtd failed, len=0x%lx [%d]\n\r", (unsigned long)total, (int)r);
    return r;
  }
  return 0;
}

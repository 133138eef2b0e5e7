// Fast boot: copies already placed in memory and named by the environment.
#include "bounded/bounded.h"
#include "loader/boot/check/cc_head.h"
#include "loader/boot/file_region.h"
#include "loader/boot/load/load.h"
#include "loader/storage/env.h"
#include "platform/phys_mem.h"
#include "platform/platform.h"

namespace {
const char *const kHighmemKeys[] = {nullptr, "highmem_kernel", "highmem_initrd", "highmem_dtb", "highmem_ospkg"};
}

int highmem_file_config_get(uint64_t *addr, uint32_t *size, uint32_t type) {
  if (addr == nullptr || size == nullptr || type < BOOT_FILE_KERNEL || type > BOOT_FILE_OSPKG) {
    return -1;
  }
  const char *key = kHighmemKeys[type];
  const char *value = env_get(key);
  if (value == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Not Found %s in env\r\n", key);
    return -1;
  }
  const char *at = str_str(value, "@");
  if (at == nullptr) {
    log_print(LOG_ERROR, "[ERROR] There is no @ in himem config: %s\r\n", value);
    return -1;
  }
  *size = (uint32_t)str_to_ulong(value, 16);
  *addr = str_to_ulong(at + 1, 16);
  if (*size == 0 || *addr == 0) {
    log_print(LOG_ERROR, "[ERROR] Invalid himem config for %s\r\n", key);
    return -1;
  }
  log_print(LOG_PROGRESS, "jorb get highmem file config success\r\n");
  return 0;
}

uint32_t bootfile_load_highmem(BootOsContext *ctx, uint32_t type) {
  if (type == 0) {
    return 0;
  }
  BootFile &file = ctx->files[type];
  uint64_t address = 0;
  uint32_t size = 0;
  if (highmem_file_config_get(&address, &size, type) != 0) {
    log_print(LOG_ERROR, "[ERROR] Parse himem env fail!\r\n");
    return (uint32_t)-1;
  }
  // The environment names the copy: it is used only when it lies in DDR.
  const void *src = phys_to_ptr(address, size);
  uint32_t room = (uint32_t)file.max_size;
  void *dest = boot_file_region(file);
  if (src == nullptr || dest == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Himem file 0x%lx len 0x%x is outside memory\r\n", (unsigned long)address, size);
    return (uint32_t)-1;
  }
  int c = memcpy_s(dest, room, src, size);
  if (c != EOK) {
    log_print(LOG_ERROR, "[ERROR] MemCpy(himem file len 0x%x) failed ret=0x%x\r\n", size, (uint32_t)c);
    return (uint32_t)-1;
  }
  uint64_t length = cc_file_len(static_cast<const CcHead *>(dest));
  if (length == 0) {
    log_print(LOG_ERROR, "[ERROR] H_len(0x%x) or d_len(0x%x) is 0\r\n", CC_HEAD_SIZE, 0u);
    return (uint32_t)-1;
  }
  if (file.max_size >= length + CC_HEAD_SIZE) {
    return 0;
  }
  log_print(LOG_ERROR, "[ERROR] Load %s from highmem len=0x%x, size=0x%lx\r\n", file.type_name,
            (uint32_t)(length + CC_HEAD_SIZE), (unsigned long)file.max_size);
  return LOAD_ERR_FLASH;
}

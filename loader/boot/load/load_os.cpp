#include "bounded/bounded.h"
#include "loader/boot/check/file_check.h"
#include "loader/boot/load/load.h"
#include "loader/devices/time_stats.h"
#include "loader/storage/env.h"
#include "platform/platform.h"

namespace {

const char *const kLoadTypeNames[] = {"ftp", "tftp", "norflash", "nandflash", "sata", "highmem"};

// Load, then check, one file, with its time marks.
uint32_t load_and_check(BootOsContext *ctx, uint32_t type) {
  time_stats_file_dot(1, type, "load");
  uint32_t r = bootfile_load(ctx, type);
  if (r != 0) {
    if (type == BOOT_FILE_OSPKG) {
      log_print(LOG_ERROR, "[ERROR] Failed to read ospkg, ret: %d\n\r", (int)r);
    }
    return r;
  }
  time_stats_file_dot(0, type, "load");
  time_stats_file_dot(1, type, "check");
  if (type == BOOT_FILE_OSPKG) {
    log_print(LOG_PROGRESS, "Begin to check ospkg\r\n");
  } else {
    log_print(LOG_PROGRESS, "Begin to check file %d\r\n", (int)type);
  }
  r = bootfile_check(ctx, type);
  if (r != 0) {
    if (type == BOOT_FILE_OSPKG) {
      log_print(LOG_ERROR, "[ERROR] Failed to check ospkg, ret: %d\n\r", (int)r);
    }
    return r;
  }
  time_stats_file_dot(0, type, "check");
  return 0;
}

// After a failed pass: the other area, then the NOR secure area, when the
// board allows it and the source has areas.
uint32_t escape(BootOsContext *ctx, uint32_t first_result) {
  uint64_t escape_support = 0;
  if (pcf_get_num("escape_support", &escape_support) != 0) {
    log_print(LOG_PROGRESS, "Can't get escape support from config\n\r");
    log_print(LOG_ERROR, "[ERROR] Failed to read OS from cur area\r\n");
    return first_result;
  }
  if (escape_support == 0 || (ctx->load_type != LOAD_TYPE_NANDFLASH && ctx->load_type != LOAD_TYPE_SATA)) {
    log_print(LOG_ERROR, "[ERROR] Failed to read OS from cur area\r\n");
    return first_result;
  }
  log_print(LOG_ERROR, "[ERROR] Failed to read OS from cur area, try escape from other area\r\n");
  ctx->cur_area = ctx->cur_area == 0 ? 1 : 0;
  if (os_files_load_check(ctx) == 0) {
    log_print(LOG_NOTABLE, "Another area is ok, need reboot\r\n");
    return (uint32_t)-1;
  }
  log_print(LOG_ERROR, "[ERROR] Failed to read OS from other area. now reading from nor.\r\n");
  ctx->load_type = LOAD_TYPE_NORFLASH;
  ctx->cur_area = BOOT_AREA_SECURE;
  return os_files_load_check(ctx);
}

}  // namespace

uint32_t os_files_load_check(BootOsContext *ctx) {
  if (ctx->file_mode == FILE_MODE_OSPKG) {
    uint32_t r = load_and_check(ctx, BOOT_FILE_OSPKG);
    if (r == 0) {
      log_print(LOG_PROGRESS, "Begin to extract ospkg\r\n");
    }
    return r;
  }
  for (uint32_t type = BOOT_FILE_KERNEL; type <= BOOT_FILE_DTB; type++) {
    if (ctx->files[type].load_addr == 0 || (type == BOOT_FILE_DTB && ctx->acpi_boot_flag == 1)) {
      continue;
    }
    uint32_t r = load_and_check(ctx, type);
    if (r != 0) {
      return r;
    }
  }
  return 0;
}

uint32_t load_os_file(BootOsContext *ctx) {
  if (ctx == nullptr) {
    return (uint32_t)-1;
  }
  if (env_get_num("env_fastboot") == 1 && ctx->himem_boot_support == 1) {
    uint32_t configured = ctx->load_type;
    ctx->load_type = LOAD_TYPE_HIGHMEM;
    log_print(LOG_NOTABLE, "Load OS from highmem\r\n");
    log_print(LOG_PROGRESS, "file_mode = %u. \r\n", ctx->file_mode);
    if (os_files_load_check(ctx) == 0) {
      return 0;
    }
    ctx->load_type = configured;
    log_print(LOG_NOTABLE, "Load OS from highmem failed, try to load OS from default way.\r\n");
  }
  (void)env_set_num("env_fastboot", 0, 10);
  if (ctx->load_type <= LOAD_TYPE_HIGHMEM) {
    log_print(LOG_NOTABLE, "Load OS from %s\r\n", kLoadTypeNames[ctx->load_type]);
  }
  log_print(LOG_PROGRESS, "file_mod = %u. \r\n", ctx->file_mode);
  uint32_t r = os_files_load_check(ctx);
  if (r == 0) {
    return 0;
  }
  r = escape(ctx, r);
  if (g_ssd_power_down == 1) {
    log_print(LOG_ERROR, "[ERROR] Sata mount failed, need power down sata\r\n");
    uint32_t p = ssd_power_cycle();
    if (p != 0) {
      log_print(LOG_ERROR, "[ERROR] Recover sata failed\r\n");
      return p;
    }
  }
  return r;
}

uint32_t bootfile_load(BootOsContext *ctx, uint32_t type) {
  switch (ctx->load_type) {
    case LOAD_TYPE_FTP:
      return bootfile_load_net(ctx, type, 1);
    case LOAD_TYPE_TFTP:
      return bootfile_load_net(ctx, type, 0);
    case LOAD_TYPE_NORFLASH:
      return bootfile_load_nor(ctx, type);
    case LOAD_TYPE_NANDFLASH:
      return bootfile_load_nand(ctx, type);
    case LOAD_TYPE_SATA:
      return bootfile_load_sata(ctx, type);
    case LOAD_TYPE_HIGHMEM:
      return bootfile_load_highmem(ctx, type);
    default:
      log_print(LOG_ERROR, "[ERROR] Invalid load type=%d\n\r", (int)ctx->load_type);
      return LOAD_ERR_TYPE;
  }
}

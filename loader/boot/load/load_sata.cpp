// SATA source: a file on the ext4 partition of the current area, and the
// disk power cycle through the CPLD after a failed mount.
#include "loader/boot/load/load.h"
#include "loader/devices/cpld.h"
#include "platform/board_services.h"
#include "platform/platform.h"

uint32_t g_ssd_power_down = 0;

namespace {

uint32_t mount_failed(const BootOsContext *ctx) {
  log_print(LOG_ERROR, "[ERROR] Failed to mount area%d ext4.\r\n", (int)ctx->cur_area);
  uint64_t dfx = 0;
  if (pcf_get_num("ssd_power_dfx", &dfx) == 0 && dfx == 1) {
    log_print(LOG_PROGRESS, "Power down ssd flag is configed\r\n");
    g_ssd_power_down = 1;
  } else {
    g_ssd_power_down = 0;
  }
  return (uint32_t)-1;
}

}  // namespace

uint32_t bootfile_load_sata(BootOsContext *ctx, uint32_t type) {
  BootFile &file = ctx->files[type];
  if (ctx->cur_area > 1) {
    return mount_failed(ctx);
  }
  const char *path = file.dir[ctx->cur_area];
  uint32_t size = (uint32_t)file.max_size;
  auto mount = bs_op<BsExt4MountFn>(BS_GROUP_EXT4, BS_EXT4_MOUNT);
  if (mount == nullptr) {
    return mount_failed(ctx);
  }
  int r = mount(ctx->cur_area + 1);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] ext4 mount fail.[%x]\r\n", (uint32_t)r);
    if (r < 0) {
      return mount_failed(ctx);
    }
  }
  auto read_file = bs_op<BsExt4ReadFileFn>(BS_GROUP_EXT4, BS_EXT4_READ_FILE);
  if (read_file == nullptr) {
    r = -1;
    log_print(LOG_ERROR, "[ERROR] Failed to read ext4 %s file.\n\r", path);
  } else {
    r = read_file(path, 0, file.load_addr, &size);
    if (r != 0) {
      log_print(LOG_ERROR, "[ERROR] ext4 file read fail.[%x]\r\n", (uint32_t)r);
      if (r < 0) {
        log_print(LOG_ERROR, "[ERROR] Failed to read ext4 %s file.\n\r", path);
      }
    }
  }
  auto umount = bs_op<BsExt4UmountFn>(BS_GROUP_EXT4, BS_EXT4_UMOUNT);
  if (umount != nullptr) {
    (void)umount();
  }
  return (uint32_t)r;
}

namespace {

struct PowerStep {
  uint32_t reg;
  uint16_t clear_mask;  // read-modify-write when set_bits or clear_mask is nonzero
  uint16_t set_bits;
  const char *read_fail;
  const char *write_fail;
};

uint32_t cpld_update(const PowerStep &s) {
  uint16_t value = 0;
  int r = cpld_reg_read(s.reg, &value);
  if (r != 0) {
    log_print(LOG_ERROR, s.read_fail, r);
    return (uint32_t)r;
  }
  value = (uint16_t)((value & ~s.clear_mask) | s.set_bits);
  r = cpld_reg_write(s.reg, value);
  if (r != 0) {
    log_print(LOG_ERROR, s.write_fail, r);
    return (uint32_t)r;
  }
  return 0;
}

uint32_t cpld_set(uint32_t reg, uint16_t value, const char *fail) {
  int r = cpld_reg_write(reg, value);
  if (r != 0) {
    log_print(LOG_ERROR, fail, r);
    return (uint32_t)r;
  }
  return 0;
}

}  // namespace

uint32_t ssd_power_cycle(void) {
  static const PowerStep kEnable = {CPLD_REG_SSD_POWER_EN, 1, 0,
                                    "[ERROR] Read cpld ssd power en reg failed, ret:%d\r\n",
                                    "[ERROR] Write cpld ssd power en reg failed, ret:%d\r\n"};
  static const PowerStep kClose = {CPLD_REG_SSD_POWER, 0, 1, "[ERROR] Read cpld ssd power close reg failed, ret:%d\r\n",
                                   "[ERROR] Write cpld ssd power close reg failed, ret:%d\r\n"};
  static const PowerStep kOpen = {CPLD_REG_SSD_POWER, 1, 0, "[ERROR] Read cpld ssd power open reg failed, ret:%d\r\n",
                                  "[ERROR] Write cpld ssd power open reg failed, ret:%d\r\n"};
  uint32_t r = cpld_set(CPLD_REG_POWER_CTRL, CPLD_POWER_CTRL_UNLOCK, "[ERROR] Open cpld power ctrl failed, ret:%d\r\n");
  if (r == 0) r = cpld_update(kEnable);
  if (r == 0) r = cpld_update(kClose);
  if (r == 0) {
    delay_us(3000000);
    r = cpld_update(kOpen);
  }
  if (r == 0) r = cpld_set(CPLD_REG_POWER_CTRL, 0, "[ERROR] Close cpld power ctrl failed, ret:%d\r\n");
  if (r == 0) delay_us(5000000);
  return r;
}

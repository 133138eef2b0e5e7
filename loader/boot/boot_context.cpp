// The boot context instance, its stage table and the init stage.
#include "loader/boot/boot_context.h"

#include "loader/boot/load/load.h"
#include "loader/boot/prepare/handoff/handoff.h"
#include "loader/boot/unpack/unpack.h"
#include "platform/platform.h"

namespace {

// The stage table is fixed at build time; slots whose stage is not part of
// this build stay null and the driver skips them.
constexpr BootOsContext initial_context() {
  BootOsContext ctx{};
  ctx.func = {
      .init = bt_os_init,
      .load_os_file = load_os_file,
      .unpack_os_file = unpack_os_file,
      .prepare_boot_os = prepare_boot_os,
      .jump_os = jump_os,
  };
  return ctx;
}

}  // namespace

constinit BootOsContext g_bt_os = initial_context();

uint32_t bt_os_init(BootOsContext *ctx) {
  ctx->boot_area = (get_boot_area() != 0) ? BOOT_AREA_BACKUP : BOOT_AREA_MAIN;
  ctx->cur_area = ctx->boot_area;
  ctx->load_type = (uint32_t)pcf_get_num_or_zero("localboot");

  uint64_t file_mode = 0;
  if (pcf_get_num("osfilesupport", &file_mode) != 0 || file_mode == 0) {
    file_mode = FILE_MODE_OSPKG;
  }
  ctx->file_mode = (uint32_t)file_mode;

  ctx->acpi_boot_flag = (uint32_t)pcf_get_num_or_zero("acpi_boot_flag");
  ctx->himem_boot_support = (uint32_t)pcf_get_num_or_zero("himem_boot_support");

  log_print(LOG_PROGRESS, "boot_area=0x%x\r\n", ctx->boot_area);
  log_print(LOG_PROGRESS, "load_type=0x%x\r\n", ctx->load_type);
  log_print(LOG_PROGRESS, "file_mode=0x%x\r\n", ctx->file_mode);
  log_print(LOG_PROGRESS, "himem_boot_supporte=%d\r\n", ctx->himem_boot_support);

  (void)bootfile_config_init(ctx);
  return 0;
}

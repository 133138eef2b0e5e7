#include "loader/boot/prepare/os_measure.h"

#include "loader/boot/measure_flag.h"
#include "loader/boot/prepare/handoff/handoff.h"
#include "loader/storage/sec_log.h"
#include "platform/platform.h"

TpmExtendList g_os_pkg_list = {"os", 1, OS_MEASURE_PCR, {{"ospkg", nullptr, BOOT_FILE_OSPKG}, {}, {}}};
TpmExtendList g_os_file_list = {
    "os",
    3,
    OS_MEASURE_PCR,
    {{"kernel", nullptr, BOOT_FILE_KERNEL}, {"initrd", nullptr, BOOT_FILE_INITRD}, {"dtb", nullptr, BOOT_FILE_DTB}}};

namespace {

void fail_lines(int code) {
  log_print(LOG_ERROR, "[ERROR] Failed to save hash to env %d\r\n", code);
  log_print(LOG_ERROR, "[ERROR] Failed to tpm extend os\r\n");
}

}  // namespace

void os_measure_and_hash(BootOsContext *ctx) {
  if (!tpm_measure_enabled()) {
    log_print(LOG_PROGRESS, "TPM extend disable.\r\n");
    return;
  }
  log_print(LOG_PROGRESS, "Extend file hash to tpm\r\n");
  const bool package = ctx->file_mode == FILE_MODE_OSPKG;
  TpmExtendList &list = package ? g_os_pkg_list : g_os_file_list;
  // On an ACPI boot the device tree is neither measured nor hashed.
  if (!package && ctx->acpi_boot_flag == 1) list.count = 2;
  for (uint32_t i = 0; i < list.count; ++i) {
    TpmExtendEntry &entry = list.entries[i];
    if (entry.slot >= BOOT_FILE_COUNT) {
      log_print(LOG_ERROR, "[ERROR] Tpm extend file config err, file[%u] index %u\r\n", i, entry.slot);
      entry.digest = nullptr;
      continue;
    }
    entry.digest = ctx->files[entry.slot].sha256;
  }
  const uint32_t r = tpm_extend_file_hash(&list);
  sec_log_add(1, "Measure os and extend to TPM %s\r\n", r == 0 ? "success" : "failed");
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] TPM extend failed\r\n");
    fail_lines((int)HASH_SAVE_ERR_TPM);
    return;
  }
  save_firmware_hashes();
  const int h = package ? save_ospkg_hash() : save_os_file_hash(ctx->acpi_boot_flag == 1 ? 2 : 3);
  if (h != 0) fail_lines(h);
}

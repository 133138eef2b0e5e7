// The board firmware's entry: opens its volume, reads the configuration,
// reserves the load areas, publishes BoardServices in the configuration
// table and starts tessarin.efi from the same volume.
#include "bounded/bounded.h"
#include "target/efi/efi_runtime.h"
#include "target/qemu-board/board.h"

QbBoard g_board = {};

namespace {

const EfiGuid kBoardServicesGuid = BS_VENDOR_GUID_INIT;
const EfiGuid kLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID_INIT;
const EfiGuid kFileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID_INIT;

// The vendor table as the application reads it: the group array at byte 264.
struct VendorTable {
  uint8_t head[BS_VENDOR_TABLE_OFFSET];
  void *groups[BS_GROUP_COUNT];
};
static_assert(__builtin_offsetof(VendorTable, groups) == BS_VENDOR_TABLE_OFFSET, "vendor table layout");

VendorTable g_vendor = {};
void *g_ops[BS_GROUP_COUNT][BS_GROUP_MAX_OPS] = {};

bool open_volume() {
  void *found = nullptr;
  EfiStatus s = efi_bs<EfiHandleProtocolFn>(g_board.bs->handle_protocol)(g_board.image, &kLoadedImageGuid, &found);
  if (s != EFI_SUCCESS) return false;
  EfiHandle device = static_cast<EfiLoadedImageProtocol *>(found)->device_handle;
  s = efi_bs<EfiHandleProtocolFn>(g_board.bs->handle_protocol)(device, &kFileSystemGuid, &found);
  if (s != EFI_SUCCESS) return false;
  EfiSimpleFileSystemProtocol *fs = static_cast<EfiSimpleFileSystemProtocol *>(found);
  return fs->open_volume(fs, &g_board.root) == EFI_SUCCESS;
}

bool open_flash(const char *name, uint64_t mode, EfiFileProtocol **file, uint64_t *size) {
  if (qb_open(name, mode, file) != EFI_SUCCESS || qb_file_size(*file, size) != EFI_SUCCESS) {
    qb_print("cannot open %s on the volume\n", name);
    return false;
  }
  qb_print("%s: 0x%llx bytes\n", name, static_cast<unsigned long long>(*size));
  return true;
}

bool read_config() {
  char *text = nullptr;
  uint64_t size = 0;
  if (qb_read_file("board.cfg", &text, &size) != EFI_SUCCESS) {
    qb_print("cannot read board.cfg on the volume\n");
    return false;
  }
  // The buffer stays: the entries point into it for the whole run.
  if (!qb_config_parse(text)) return false;
  g_board.tis_base = qb_board_num("tpm_tis_base", 0);
  g_board.tpm_spi_bus = static_cast<uint32_t>(qb_board_num("tpm_spi_bus", 0));
  g_board.tpm_spi_cs = static_cast<uint32_t>(qb_board_num("tpm_spi_cs", 0));
  return true;
}

void publish() {
  void **nor = g_ops[BS_GROUP_NOR_FLASH];
  void **nand = g_ops[BS_GROUP_NAND_FLASH];
  qb_fill_storage(nor, nand);
  qb_fill_config(g_ops[BS_GROUP_PCF], g_ops[BS_GROUP_DDR], g_ops[BS_GROUP_BOOT], g_ops[BS_GROUP_TPM]);
  qb_fill_time(g_ops[BS_GROUP_COUNTER], g_ops[BS_GROUP_TIMER], g_ops[BS_GROUP_SYS]);
  qb_fill_system(g_ops[BS_GROUP_RESET], g_ops[BS_GROUP_LOG], g_ops[BS_GROUP_RNG]);
  qb_fill_fdt(g_ops[BS_GROUP_FDT]);
  if (g_board.tis_base != 0) qb_fill_spi(g_ops[BS_GROUP_SPI]);
  // This machine has no device for the others: the loader's own paths for a
  // missing group run.
  static const uint32_t kGroups[] = {BS_GROUP_NOR_FLASH, BS_GROUP_NAND_FLASH, BS_GROUP_PCF,     BS_GROUP_DDR,
                                     BS_GROUP_BOOT,      BS_GROUP_TPM,        BS_GROUP_COUNTER, BS_GROUP_TIMER,
                                     BS_GROUP_SYS,       BS_GROUP_RESET,      BS_GROUP_LOG,     BS_GROUP_RNG,
                                     BS_GROUP_FDT,       BS_GROUP_SPI};
  for (uint32_t g : kGroups) {
    if (g != BS_GROUP_SPI || g_board.tis_base != 0) g_vendor.groups[g] = g_ops[g];
  }
}

EfiStatus start_loader() {
  char *image = nullptr;
  uint64_t size = 0;
  EfiStatus s = qb_read_file("tessarin.efi", &image, &size);
  if (s != EFI_SUCCESS) {
    qb_print("cannot read tessarin.efi on the volume\n");
    return s;
  }
  EfiHandle loader = nullptr;
  s = efi_bs<EfiLoadImageFn>(g_board.bs->load_image)(0, g_board.image, nullptr, image, size, &loader);
  (void)efi_bs<EfiFreePoolFn>(g_board.bs->free_pool)(image);
  if (s != EFI_SUCCESS) {
    qb_print("LoadImage of tessarin.efi failed: 0x%llx\n", static_cast<unsigned long long>(s));
    return s;
  }
  qb_print("starting tessarin.efi\n");
  s = efi_bs<EfiStartImageFn>(g_board.bs->start_image)(loader, nullptr, nullptr);
  qb_print("tessarin.efi returned 0x%llx\n", static_cast<unsigned long long>(s));
  return s;
}

EfiStatus run() {
  if (!open_volume()) {
    qb_print("cannot open the board's volume\n");
    return EFI_NOT_FOUND;
  }
  if (!read_config()) return EFI_INVALID_PARAMETER;
  if (!open_flash("nor.bin", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &g_board.nor, &g_board.nor_size) ||
      !open_flash("nand.bin", EFI_FILE_MODE_READ, &g_board.nand, &g_board.nand_size)) {
    return EFI_NOT_FOUND;
  }
  if (qb_open("firmware.log", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, &g_board.log) !=
      EFI_SUCCESS) {
    g_board.log = nullptr;
  } else {
    uint64_t end = 0;
    if (qb_file_size(g_board.log, &end) != EFI_SUCCESS || g_board.log->set_position(g_board.log, end) != EFI_SUCCESS) {
      (void)g_board.log->close(g_board.log);
      g_board.log = nullptr;
    }
  }
  if (g_board.log == nullptr) qb_print("no firmware.log: log.save fails, the firmware log is not kept\n");
  if (!qb_reserve_areas()) return EFI_INVALID_PARAMETER;
  publish();
  EfiStatus s =
      efi_bs<EfiInstallConfigurationTableFn>(g_board.bs->install_configuration_table)(&kBoardServicesGuid, &g_vendor);
  if (s != EFI_SUCCESS) {
    qb_print("cannot publish the board services: 0x%llx\n", static_cast<unsigned long long>(s));
    return s;
  }
  s = start_loader();
  qb_flush_files();
  return s;
}

}  // namespace

extern "C" EfiStatus efi_main(EfiHandle image, EfiSystemTable *system_table) {
  efi_run_constructors();
  g_board.image = image;
  g_board.st = system_table;
  g_board.bs = system_table->boot_services;
  // A boot takes minutes under emulation; the firmware's watchdog would cut it.
  (void)efi_bs<EfiSetWatchdogTimerFn>(g_board.bs->set_watchdog_timer)(0, 0, 0, nullptr);
  qb_print("QEMU virt board firmware\n");
  const EfiStatus status = run();
  efi_run_exit_handlers();
  return status;
}

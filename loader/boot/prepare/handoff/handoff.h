// The last two boot stages: preparing what the kernel needs and handing it
// over to the firmware's boot service.
#ifndef TESSARIN_LOADER_BOOT_HANDOFF_H
#define TESSARIN_LOADER_BOOT_HANDOFF_H

#include <stddef.h>
#include <stdint.h>

#include "loader/boot/boot_context.h"
#include "loader/boot/prepare/memory/mem_map.h"
#include "uefi/uefi.h"

#define OS_MEASURE_PCR 13u
#define HASH_SAVE_ERR_TPM 0x8040001Cu
#define FW_HASH_TEXT_LEN 256u

struct BootLinuxParams {
  uint64_t kernel_addr;
  uint64_t kernel_size;
  uint64_t initrd_addr;
  uint64_t initrd_size;
  uint64_t dtb_addr;
  uint64_t dtb_size;
  uint64_t cmdline;  // address of the NUL-terminated command line
};
static_assert(sizeof(BootLinuxParams) == 56, "hand-off record layout");

struct BootLinuxAcpiParams {
  BootLinuxParams base;
  uint64_t mem_range_count;
  uint64_t mem_ranges;  // address of DdrRange[30], the unused ones zero
  uint64_t isolated_cpus[4];
};
static_assert(sizeof(BootLinuxAcpiParams) == 104, "hand-off record layout");
static_assert(offsetof(BootLinuxAcpiParams, mem_range_count) == 56, "hand-off record layout");

// {B5E12E59-4D8C-44E9-AC86-4FF495AAFB90}
#define ESBC_HASH_PROTOCOL_GUID_INIT                 \
  {                                                  \
    0xB5E12E59u, 0x4D8Cu, 0x44E9u, {                 \
      0xAC, 0x86, 0x4F, 0xF4, 0x95, 0xAA, 0xFB, 0x90 \
    }                                                \
  }

// index 0: the early boot-code image, 1: the firmware image. The text is
// NUL-terminated in buf; 0 on success.
struct EsbcHashProtocol;
typedef EfiStatus (*EsbcGetHashFn)(EsbcHashProtocol *self, uint32_t index, char *buf, uint32_t *len);
struct EsbcHashProtocol {
  EsbcGetHashFn get_hash;
};

// Command line, memory step, measurement and hashes, boot-success flag and
// the end mark; failures are logged. Always 0.
[[nodiscard]] uint32_t prepare_boot_os(BootOsContext *ctx);
// Saves the environment and hands the kernel over; returns only when it did
// not start, with 0xFFFFFFFF. Without a kernel (load address or length 0), or
// on a device-tree boot without a tree (load address 0), it fails before the
// save.
[[nodiscard]] uint32_t jump_os(BootOsContext *ctx);
[[nodiscard]] uint32_t jump_os_acpi(BootOsContext *ctx);

// The hash texts of the first count entries of the file list ("kernel",
// "initrd", "dtb") into "<name>_filehash". 0 or -1 (earlier keys stay).
[[nodiscard]] int save_os_file_hash(uint32_t count);
// The package's hash text into "ospkg_filehash": 0, or -1 or env_set's result.
[[nodiscard]] int save_ospkg_hash(void);
// "esbc_filehash" and "bios_filehash" from the firmware's EsbcHashProtocol.
void save_firmware_hashes(void);

#endif

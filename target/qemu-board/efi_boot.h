// The UEFI calls and protocols a board firmware needs beyond what the
// application uses (uefi/uefi.h): pages, pools, the memory map, images,
// files, the random-number protocol and the reset. Layouts as UEFI defines
// them; the boot services' slots of uefi/uefi.h are cast to these types.
#ifndef TESSARIN_TARGET_QEMU_BOARD_EFI_BOOT_H
#define TESSARIN_TARGET_QEMU_BOARD_EFI_BOOT_H

#include <stdint.h>

#include "uefi/uefi.h"

#define EFI_BUFFER_TOO_SMALL (EFI_ERROR_BIT | 5ULL)

enum : uint32_t {
  kEfiAllocateAddress = 2,
  kEfiLoaderData = 2,
  kEfiConventionalMemory = 7,
  kEfiResetCold = 0,
  kEfiTplCallback = 8,
};

#define EFI_FILE_MODE_READ 0x1ULL
#define EFI_FILE_MODE_WRITE 0x2ULL
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL

struct EfiMemoryDescriptor {
  uint32_t type;
  uint32_t pad;
  uint64_t physical_start;
  uint64_t virtual_start;
  uint64_t number_of_pages;
  uint64_t attribute;
};

typedef EfiStatus (*EfiAllocatePagesFn)(uint32_t type, uint32_t memory_type, uint64_t pages, uint64_t *memory);
typedef EfiStatus (*EfiFreePagesFn)(uint64_t memory, uint64_t pages);
typedef EfiStatus (*EfiGetMemoryMapFn)(uint64_t *size, EfiMemoryDescriptor *map, uint64_t *key,
                                       uint64_t *descriptor_size, uint32_t *descriptor_version);
typedef EfiStatus (*EfiAllocatePoolFn)(uint32_t memory_type, uint64_t size, void **buffer);
typedef EfiStatus (*EfiFreePoolFn)(void *buffer);
typedef EfiStatus (*EfiHandleProtocolFn)(EfiHandle handle, const EfiGuid *protocol, void **interface);
typedef EfiStatus (*EfiInstallConfigurationTableFn)(const EfiGuid *guid, void *table);
typedef EfiStatus (*EfiLoadImageFn)(uint8_t boot_policy, EfiHandle parent, void *device_path, void *source,
                                    uint64_t source_size, EfiHandle *image);
typedef EfiStatus (*EfiStartImageFn)(EfiHandle image, uint64_t *exit_data_size, EfiChar16 **exit_data);
typedef EfiStatus (*EfiUnloadImageFn)(EfiHandle image);
typedef EfiStatus (*EfiExitBootServicesFn)(EfiHandle image, uint64_t map_key);
typedef EfiStatus (*EfiStallFn)(uint64_t microseconds);
typedef EfiStatus (*EfiSetWatchdogTimerFn)(uint64_t timeout, uint64_t code, uint64_t data_size, EfiChar16 *data);

// The typed boot service in a slot of the table.
template <typename Fn>
inline Fn efi_bs(void *slot) {
  return reinterpret_cast<Fn>(slot);
}

// Runtime services: only ResetSystem is called.
typedef void (*EfiResetSystemFn)(uint32_t type, EfiStatus status, uint64_t data_size, void *data);
struct EfiRuntimeServicesTable {
  EfiTableHeader header;
  void *slots[10];  // time, virtual map, variables, monotonic count
  EfiResetSystemFn reset_system;
};

struct EfiLoadedImageProtocol {
  uint32_t revision;
  EfiHandle parent_handle;
  EfiSystemTable *system_table;
  EfiHandle device_handle;
  void *file_path;
  void *reserved;
  uint32_t load_options_size;
  void *load_options;
  void *image_base;
  uint64_t image_size;
  uint32_t image_code_type;
  uint32_t image_data_type;
  void *unload;
};

struct EfiFileProtocol;
typedef EfiStatus (*EfiFileOpenFn)(EfiFileProtocol *self, EfiFileProtocol **file, const EfiChar16 *name, uint64_t mode,
                                   uint64_t attributes);
typedef EfiStatus (*EfiFileCloseFn)(EfiFileProtocol *self);
typedef EfiStatus (*EfiFileIoFn)(EfiFileProtocol *self, uint64_t *size, void *buffer);
typedef EfiStatus (*EfiFileGetPositionFn)(EfiFileProtocol *self, uint64_t *position);
typedef EfiStatus (*EfiFileSetPositionFn)(EfiFileProtocol *self, uint64_t position);
typedef EfiStatus (*EfiFileGetInfoFn)(EfiFileProtocol *self, const EfiGuid *type, uint64_t *size, void *buffer);
typedef EfiStatus (*EfiFileFlushFn)(EfiFileProtocol *self);
struct EfiFileProtocol {
  uint64_t revision;
  EfiFileOpenFn open;
  EfiFileCloseFn close;
  void *delete_file;
  EfiFileIoFn read;
  EfiFileIoFn write;
  EfiFileGetPositionFn get_position;
  EfiFileSetPositionFn set_position;
  EfiFileGetInfoFn get_info;
  void *set_info;
  EfiFileFlushFn flush;
};

struct EfiSimpleFileSystemProtocol;
typedef EfiStatus (*EfiOpenVolumeFn)(EfiSimpleFileSystemProtocol *self, EfiFileProtocol **root);
struct EfiSimpleFileSystemProtocol {
  uint64_t revision;
  EfiOpenVolumeFn open_volume;
};

// EFI_FILE_INFO up to the file size; the rest (times, attribute, name) is skipped.
struct EfiFileInfoHead {
  uint64_t size;
  uint64_t file_size;
};

struct EfiRngProtocol;
typedef EfiStatus (*EfiRngGetRngFn)(EfiRngProtocol *self, const EfiGuid *algorithm, uint64_t length, uint8_t *value);
struct EfiRngProtocol {
  void *get_info;
  EfiRngGetRngFn get_rng;
};

#define EFI_LOADED_IMAGE_PROTOCOL_GUID_INIT          \
  {                                                  \
    0x5B1B31A1u, 0x9562u, 0x11D2u, {                 \
      0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B \
    }                                                \
  }
#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID_INIT    \
  {                                                  \
    0x964E5B22u, 0x6459u, 0x11D2u, {                 \
      0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B \
    }                                                \
  }
#define EFI_FILE_INFO_GUID_INIT                      \
  {                                                  \
    0x09576E92u, 0x6D3Fu, 0x11D2u, {                 \
      0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B \
    }                                                \
  }
#define EFI_RNG_PROTOCOL_GUID_INIT                   \
  {                                                  \
    0x3152BCA5u, 0xEADEu, 0x433Du, {                 \
      0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44 \
    }                                                \
  }

#endif

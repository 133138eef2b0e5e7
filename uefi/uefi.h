// The few UEFI definitions the application uses, written for this product.
// Structures keep every field in the order and width UEFI defines, so a
// firmware-built table reads correctly; entries the application never calls
// are kept as reserved pointers.
#ifndef TESSARIN_UEFI_UEFI_H
#define TESSARIN_UEFI_UEFI_H

#include <stddef.h>
#include <stdint.h>

// AArch64 UEFI uses the platform's standard calling convention, so no
// calling-convention attribute is needed on the function types.

typedef uint64_t EfiStatus;
typedef void *EfiHandle;
typedef void *EfiEvent;
typedef uint64_t EfiTpl;
typedef char16_t EfiChar16;

#define EFI_ERROR_BIT (1ULL << 63)
#define EFI_SUCCESS 0ULL
#define EFI_INVALID_PARAMETER (EFI_ERROR_BIT | 2ULL)
#define EFI_UNSUPPORTED (EFI_ERROR_BIT | 3ULL)
#define EFI_NOT_FOUND (EFI_ERROR_BIT | 14ULL)

// GUID in its in-memory layout: three little-endian numbers, then 8 bytes.
struct EfiGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(EfiGuid) == 16, "GUIDs are compared as 16 bytes");

struct EfiTableHeader {
  uint64_t signature;
  uint32_t revision;
  uint32_t header_size;
  uint32_t crc32;
  uint32_t reserved;
};

struct EfiSimpleTextOutputProtocol;
typedef EfiStatus (*EfiTextStringFn)(EfiSimpleTextOutputProtocol *self, const EfiChar16 *text);

struct EfiSimpleTextOutputProtocol {
  void *reset;
  EfiTextStringFn output_string;  // NUL-terminated UCS-2 text
  void *test_string;
  void *query_mode;
  void *set_mode;
  void *set_attribute;
  void *clear_screen;
  void *set_cursor_position;
  void *enable_cursor;
  void *mode;
};

// Event notification: called by the firmware's timer at its own moment.
typedef void (*EfiEventNotifyFn)(EfiEvent event, void *context);

#define EFI_EVT_TIMER 0x80000000u
#define EFI_EVT_NOTIFY_SIGNAL 0x00000200u
#define EFI_TIMER_CANCEL 0u
#define EFI_TIMER_PERIODIC 1u
#define EFI_TIMER_RELATIVE 2u

typedef EfiStatus (*EfiCreateEventFn)(uint32_t type, EfiTpl notify_tpl, EfiEventNotifyFn notify, void *context,
                                      EfiEvent *event);
// trigger_time in units of 100 ns.
typedef EfiStatus (*EfiSetTimerFn)(EfiEvent event, uint32_t type, uint64_t trigger_time);
typedef EfiStatus (*EfiCloseEventFn)(EfiEvent event);
// *interface receives the first instance of the protocol, or stays untouched
// with EFI_NOT_FOUND.
typedef EfiStatus (*EfiLocateProtocolFn)(const EfiGuid *protocol, void *registration, void **interface);

struct EfiBootServices {
  EfiTableHeader header;
  void *raise_tpl;
  void *restore_tpl;
  void *allocate_pages;
  void *free_pages;
  void *get_memory_map;
  void *allocate_pool;
  void *free_pool;
  EfiCreateEventFn create_event;
  EfiSetTimerFn set_timer;
  void *wait_for_event;
  void *signal_event;
  EfiCloseEventFn close_event;
  void *check_event;
  void *install_protocol_interface;
  void *reinstall_protocol_interface;
  void *uninstall_protocol_interface;
  void *handle_protocol;
  void *reserved;
  void *register_protocol_notify;
  void *locate_handle;
  void *locate_device_path;
  void *install_configuration_table;
  void *load_image;
  void *start_image;
  void *exit;
  void *unload_image;
  void *exit_boot_services;
  void *get_next_monotonic_count;
  void *stall;
  void *set_watchdog_timer;
  void *connect_controller;
  void *disconnect_controller;
  void *open_protocol;
  void *close_protocol;
  void *open_protocol_information;
  void *protocols_per_handle;
  void *locate_handle_buffer;
  EfiLocateProtocolFn locate_protocol;
  void *install_multiple_protocol_interfaces;
  void *uninstall_multiple_protocol_interfaces;
  void *calculate_crc32;
  void *copy_mem;
  void *set_mem;
  void *create_event_ex;
};

struct EfiConfigurationTable {
  EfiGuid vendor_guid;
  void *vendor_table;
};

struct EfiRuntimeServices;
struct EfiSimpleTextInputProtocol;

struct EfiSystemTable {
  EfiTableHeader header;
  EfiChar16 *firmware_vendor;
  uint32_t firmware_revision;
  EfiHandle console_in_handle;
  EfiSimpleTextInputProtocol *con_in;
  EfiHandle console_out_handle;
  EfiSimpleTextOutputProtocol *con_out;
  EfiHandle standard_error_handle;
  EfiSimpleTextOutputProtocol *std_err;
  EfiRuntimeServices *runtime_services;
  EfiBootServices *boot_services;
  uint64_t number_of_table_entries;
  EfiConfigurationTable *configuration_table;
};

static_assert(offsetof(EfiSystemTable, con_out) == 64, "system table layout");
static_assert(offsetof(EfiSystemTable, boot_services) == 96, "system table layout");
static_assert(offsetof(EfiSystemTable, configuration_table) == 112, "system table layout");
static_assert(offsetof(EfiBootServices, locate_protocol) == 24 + 37 * 8, "boot services layout");

// 1 when both GUIDs hold the same 16 bytes.
inline int efi_guid_equal(const EfiGuid *a, const EfiGuid *b) {
  const uint8_t *x = reinterpret_cast<const uint8_t *>(a);
  const uint8_t *y = reinterpret_cast<const uint8_t *>(b);
  for (uint32_t i = 0; i < sizeof(EfiGuid); ++i) {
    if (x[i] != y[i]) return 0;
  }
  return 1;
}

// The application's image entry point, called by the firmware.
extern "C" EfiStatus tessarin_entry(EfiHandle image, EfiSystemTable *system_table);

#endif

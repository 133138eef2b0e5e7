// BoardServices: the board firmware's table of services, the only door from
// the application to the board. An array of group pointers; each group an
// array of operation pointers. Any group or operation may be null, so every
// call goes through bs_op, which re-reads the table and tests both.
#ifndef TESSARIN_LOADER_PLATFORM_BOARD_SERVICES_H
#define TESSARIN_LOADER_PLATFORM_BOARD_SERVICES_H

#include <stdint.h>

#include "uefi/uefi.h"

// The configuration-table entry that carries the table, and where in its
// vendor table the table begins.
#define BS_VENDOR_GUID_INIT                          \
  {                                                  \
    0x98D71FFCu, 0x113Fu, 0x469Au, {                 \
      0xA1, 0x76, 0xBF, 0x67, 0x89, 0x75, 0x01, 0x02 \
    }                                                \
  }
#define BS_VENDOR_TABLE_OFFSET 264u

// Group positions. 1, 2, 9, 17 and 18 are never used.
#define BS_GROUP_NOR_FLASH 0u
#define BS_GROUP_I2C 3u
#define BS_GROUP_MDIO 4u
#define BS_GROUP_SPI 5u
#define BS_GROUP_GPIO 6u
#define BS_GROUP_NAND_FLASH 7u
#define BS_GROUP_DDR 8u
#define BS_GROUP_CPU 10u
#define BS_GROUP_DDR_ISOLATE 11u
#define BS_GROUP_COUNTER 12u
#define BS_GROUP_WDT 13u
#define BS_GROUP_RESET 14u
#define BS_GROUP_TIMER 15u
#define BS_GROUP_SYS 16u
#define BS_GROUP_NET 19u
#define BS_GROUP_EXT4 20u
#define BS_GROUP_LOG 21u
#define BS_GROUP_BOOT 22u
#define BS_GROUP_PCF 23u
#define BS_GROUP_FDT 24u
#define BS_GROUP_TPM 25u
#define BS_GROUP_RNG 26u
#define BS_GROUP_COUNT 27u

// Operation positions inside their group; no group uses more than this many.
#define BS_GROUP_MAX_OPS 16u

#define BS_NOR_FLASH_READ 0u
#define BS_NOR_FLASH_WRITE 1u
#define BS_I2C_READ 1u
#define BS_MDIO_INIT 0u
#define BS_MDIO_READ 1u
#define BS_MDIO_WRITE 2u
#define BS_SPI_INIT 0u
#define BS_SPI_TRANSFER 1u
#define BS_SPI_CSUP 2u
#define BS_GPIO_WRITE 1u
#define BS_GPIO_SET_DIRECTION 2u
#define BS_GPIO_SET_PINTOGPIO 3u
#define BS_NAND_FLASH_READ 0u
#define BS_DDR_GET_DDR_RANGE 0u
#define BS_CPU_CORE_TEST 0u
#define BS_DDR_ISOLATE_ADDR_NUM_GET 0u
#define BS_DDR_ISOLATE_ADDR_GET 1u
#define BS_DDR_ISOLATE_RANGE_TEST 2u
#define BS_COUNTER_GET_COUNT 0u
#define BS_COUNTER_GET_FREQ 1u
#define BS_COUNTER_GET_TIME 2u
#define BS_WDT_SET_FEED_TIME 0u
#define BS_RESET_REBOOT 0u
#define BS_RESET_GET_CAUSE 1u
#define BS_TIMER_SET_TIMER 0u
#define BS_TIMER_CREATE_EVENT 1u
#define BS_TIMER_CLOSE_EVENT 2u
#define BS_SYS_MALLOC 0u
#define BS_SYS_FREE 1u
#define BS_SYS_DELAY_US 2u
#define BS_NET_FTP_GET 4u
#define BS_NET_TFTP_GET 6u
#define BS_NET_GET_MAC_INTERFACE 10u
#define BS_EXT4_MOUNT 0u
#define BS_EXT4_UMOUNT 1u
#define BS_EXT4_READ_FILE 2u
#define BS_LOG_SAVE 0u
#define BS_BOOT_BOOTUP_LINUX_FDT 0u
#define BS_BOOT_BOOTUP_LINUX_ACPI 1u
#define BS_BOOT_BOOT_AREA 2u
#define BS_BOOT_GET_BOARD_IS_SECURE 3u
#define BS_PCF_INIT 0u
#define BS_PCF_GET_STRING 2u
#define BS_PCF_GET_NUM 4u
#define BS_PCF_GET_ARRAY 7u
#define BS_FDT_FDT_OPEN_INTO 1u
#define BS_FDT_FDT_NODE_OFFSET_BY_PROP_VALUE 2u
#define BS_FDT_FDT_GETPROP 3u
#define BS_FDT_FDT_SETPROP 5u
#define BS_FDT_FDT_STRERROR 8u
#define BS_TPM_TPM_EXIST 0u
#define BS_RNG_GET_RANDOM 0u

// Records whose layout belongs to the code that fills or reads them.
struct DdrRangeInfo;
struct BootLinuxParams;
struct BootLinuxAcpiParams;

// Operation signatures. Unless said otherwise an int result is 0 on success.
// nor_flash: read/write len bytes at offset of NOR device.
typedef int (*BsNorFlashReadFn)(uint32_t device, uint64_t offset, void *buf, uint64_t len);
typedef int (*BsNorFlashWriteFn)(uint32_t device, uint64_t offset, const void *buf, uint64_t len);
// i2c: read len bytes from register reg (reg_len address bytes) of chip on bus.
typedef int (*BsI2cReadFn)(uint32_t bus, uint32_t chip, uint32_t reg, uint32_t reg_len, uint8_t *buf, uint32_t len);
// mdio: init takes the bus and a firmware-defined setting.
typedef int (*BsMdioInitFn)(uint32_t bus, uint32_t setting);
typedef int (*BsMdioReadFn)(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t *value);
typedef int (*BsMdioWriteFn)(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t value);
// spi: init(bus, cs, max speed in Hz, mode, measurement flag, word setting).
typedef int (*BsSpiInitFn)(uint32_t bus, uint32_t cs, uint32_t max_hz, uint32_t mode, uint32_t flag, uint32_t setting);
// One transfer inside the transaction that csup closes.
typedef int (*BsSpiTransferFn)(uint32_t bus, uint32_t cs, const uint8_t *tx, uint32_t tx_len, uint8_t *rx,
                               uint32_t rx_len);
typedef int (*BsSpiCsupFn)(uint32_t bus, uint32_t cs);
// gpio: direction 1 is output; set_pintogpio's flag is the firmware's.
typedef int (*BsGpioWriteFn)(uint32_t controller, uint64_t pin, uint32_t level);
typedef int (*BsGpioSetDirectionFn)(uint32_t controller, uint64_t pin, uint32_t direction);
typedef int (*BsGpioSetPintogpioFn)(uint32_t controller, uint64_t pin, uint32_t flag);
// nand_flash: read len bytes at offset; the read may use the region up to border_offset.
typedef int (*BsNandFlashReadFn)(uint64_t offset, uint64_t border_offset, void *dst, uint64_t len);
// ddr: fills the caller-zeroed layout record.
typedef int (*BsDdrGetDdrRangeFn)(DdrRangeInfo *info);
// cpu: *result 0 means the core passed.
typedef int (*BsCpuCoreTestFn)(uint32_t core, uint32_t *result);
// ddr_isolate: addr_get's *count is the room on entry, the count delivered on return;
// range_test's *count likewise counts error records in buffer.
typedef uint32_t (*BsDdrIsolateAddrNumGetFn)(void);
typedef int (*BsDdrIsolateAddrGetFn)(uint64_t *addresses, uint32_t *count);
typedef int (*BsDdrIsolateRangeTestFn)(uint64_t base, uint64_t len, void *errors, uint32_t *count);
// counter: values in the firmware's units; get_freq in counts per second.
typedef uint64_t (*BsCounterGetCountFn)(void);
typedef uint64_t (*BsCounterGetFreqFn)(void);
typedef uint64_t (*BsCounterGetTimeFn)(void);
typedef int (*BsWdtSetFeedTimeFn)(uint32_t feed_time);
// reset: reboot does not return on a board.
typedef void (*BsResetRebootFn)(uint32_t type);
// -1 when the cause is not known.
typedef int (*BsResetGetCauseFn)(uint32_t which);
// timer: periods in units of 100 ns.
typedef int (*BsTimerSetTimerFn)(EfiEvent event, uint64_t period_100ns);
typedef int (*BsTimerCreateEventFn)(EfiEvent *event, EfiEventNotifyFn notify, void *context);
typedef int (*BsTimerCloseEventFn)(EfiEvent event);
// sys: the heap of the application and the busy wait.
typedef void *(*BsSysMallocFn)(uint64_t size);
typedef void (*BsSysFreeFn)(void *block);
typedef void (*BsSysDelayUsFn)(uint32_t microseconds);
// net: *size is the room at dest on entry, the received length on return;
// a negative result is a failure.
typedef int (*BsNetFtpGetFn)(const char *eth, const char *server, const char *user, const char *password,
                             const char *file_name, uint64_t dest, uint32_t *size);
typedef int (*BsNetTftpGetFn)(const char *eth, const char *server, const char *file_name, uint64_t dest,
                              uint32_t *size);
typedef int (*BsNetGetMacInterfaceFn)(uint32_t index, uint32_t *interface);
// ext4: read_file's *size is the room on entry, the length read on return.
typedef int (*BsExt4MountFn)(uint32_t partition);
typedef int (*BsExt4UmountFn)(void);
typedef int (*BsExt4ReadFileFn)(const char *path, uint64_t offset, uint64_t dest, uint32_t *size);
// log: save one line of len characters.
typedef int (*BsLogSaveFn)(uint32_t kind, const char *line, uint32_t len);
// boot: the hand-offs return only when the kernel could not be started.
typedef int (*BsBootBootupLinuxFdtFn)(const BootLinuxParams *params);
typedef int (*BsBootBootupLinuxAcpiFn)(const BootLinuxAcpiParams *params);
typedef uint32_t (*BsBootBootAreaFn)(void);
typedef uint32_t (*BsBootGetBoardIsSecureFn)(void);
// pcf: the board's configuration database; strings stay owned by the firmware.
typedef int (*BsPcfInitFn)(uint32_t mask);
typedef const char *(*BsPcfGetStringFn)(const char *name);
typedef int (*BsPcfGetNumFn)(const char *name, uint64_t *value);
typedef uint32_t (*BsPcfGetArrayFn)(const char *name, uint64_t *values, uint32_t max_count);
// fdt: flattened device tree operations of those names.
typedef int (*BsFdtFdtOpenIntoFn)(const void *tree, void *buf, int bufsize);
typedef int (*BsFdtFdtNodeOffsetByPropValueFn)(const void *fdt, int start, const char *prop, const void *value,
                                               int len);
typedef const void *(*BsFdtFdtGetpropFn)(const void *fdt, int node, const char *name, int *len);
typedef int (*BsFdtFdtSetpropFn)(void *fdt, int node, const char *name, const void *value, int len);
typedef const char *(*BsFdtFdtStrerrorFn)(int err);
typedef uint32_t (*BsTpmTpmExistFn)(void);
typedef int (*BsRngGetRandomFn)(uint8_t *buf, uint32_t len);

// Keep the table found at start-up (null forgets it).
void bs_table_set(void *const *table);
// The table as last set, or null.
void *const *bs_table_get(void);
// The operation's pointer, or null when the table, the group or the operation is missing.
void *bs_op_raw(uint32_t group, uint32_t op);

// The typed operation, or null; reads the table anew on every call.
template <typename Fn>
inline Fn bs_op(uint32_t group, uint32_t op) {
  return reinterpret_cast<Fn>(bs_op_raw(group, op));
}

#endif

/*
 * Maps the text names of board service groups and operations to the numeric ids of the services
 * interface, and group ids back to text. Two constant tables hold all the data: one indexed by
 * group id, the other a flat list searched by group and operation together. A dotted name is
 * resolved in two steps, the group part through the group lookup and then the rest among that
 * group's operations. Names that do not resolve give an empty optional, while an id without a name
 * gives a printable placeholder.
 */
#include "sim/board/names.h"

#include "platform/board_services.h"

namespace sim {
namespace {

struct OpName {
  uint32_t group;
  uint32_t op;
  const char *name;
};

// The position in the array is the group id, so "i2c" at index 3 names group 3. A null entry keeps
// the place of an id that has no name; dropping one would shift every later name to the wrong
// group.
const char *const kGroupNames[BS_GROUP_COUNT] = {
    "nor_flash", nullptr, nullptr,       "i2c",     "mdio", "spi",   "gpio",  "nand_flash", "ddr",
    nullptr,     "cpu",   "ddr_isolate", "counter", "wdt",  "reset", "timer", "sys",        nullptr,
    nullptr,     "net",   "ext4",        "log",     "boot", "pcf",   "fdt",   "tpm",        "rng"};

// Operation names repeat between groups ("read" occurs under nor_flash, i2c, mdio and nand_flash),
// so a row is identified by group and name together.
const OpName kOpNames[] = {
    {BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, "read"},
    {BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE, "write"},
    {BS_GROUP_I2C, BS_I2C_READ, "read"},
    {BS_GROUP_MDIO, BS_MDIO_INIT, "init"},
    {BS_GROUP_MDIO, BS_MDIO_READ, "read"},
    {BS_GROUP_MDIO, BS_MDIO_WRITE, "write"},
    {BS_GROUP_SPI, BS_SPI_INIT, "init"},
    {BS_GROUP_SPI, BS_SPI_TRANSFER, "transfer"},
    {BS_GROUP_SPI, BS_SPI_CSUP, "csup"},
    {BS_GROUP_GPIO, BS_GPIO_WRITE, "write"},
    {BS_GROUP_GPIO, BS_GPIO_SET_DIRECTION, "set_direction"},
    {BS_GROUP_GPIO, BS_GPIO_SET_PINTOGPIO, "set_pintogpio"},
    {BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ, "read"},
    {BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE, "get_ddr_range"},
    {BS_GROUP_CPU, BS_CPU_CORE_TEST, "core_test"},
    {BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_NUM_GET, "addr_num_get"},
    {BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_GET, "addr_get"},
    {BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST, "range_test"},
    {BS_GROUP_COUNTER, BS_COUNTER_GET_COUNT, "get_count"},
    {BS_GROUP_COUNTER, BS_COUNTER_GET_FREQ, "get_freq"},
    {BS_GROUP_COUNTER, BS_COUNTER_GET_TIME, "get_time"},
    {BS_GROUP_WDT, BS_WDT_SET_FEED_TIME, "set_feed_time"},
    {BS_GROUP_RESET, BS_RESET_REBOOT, "reboot"},
    {BS_GROUP_RESET, BS_RESET_GET_CAUSE, "get_cause"},
    {BS_GROUP_TIMER, BS_TIMER_SET_TIMER, "set_timer"},
    {BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT, "create_event"},
    {BS_GROUP_TIMER, BS_TIMER_CLOSE_EVENT, "close_event"},
    {BS_GROUP_SYS, BS_SYS_MALLOC, "malloc"},
    {BS_GROUP_SYS, BS_SYS_FREE, "free"},
    {BS_GROUP_SYS, BS_SYS_DELAY_US, "delay_us"},
    {BS_GROUP_NET, BS_NET_FTP_GET, "ftp_get"},
    {BS_GROUP_NET, BS_NET_TFTP_GET, "tftp_get"},
    {BS_GROUP_NET, BS_NET_GET_MAC_INTERFACE, "get_mac_interface"},
    {BS_GROUP_EXT4, BS_EXT4_MOUNT, "mount"},
    {BS_GROUP_EXT4, BS_EXT4_UMOUNT, "umount"},
    {BS_GROUP_EXT4, BS_EXT4_READ_FILE, "read_file"},
    {BS_GROUP_LOG, BS_LOG_SAVE, "save"},
    {BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_FDT, "bootup_linux_fdt"},
    {BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_ACPI, "bootup_linux_acpi"},
    {BS_GROUP_BOOT, BS_BOOT_BOOT_AREA, "boot_area"},
    {BS_GROUP_BOOT, BS_BOOT_GET_BOARD_IS_SECURE, "get_board_is_secure"},
    {BS_GROUP_PCF, BS_PCF_INIT, "init"},
    {BS_GROUP_PCF, BS_PCF_GET_STRING, "get_string"},
    {BS_GROUP_PCF, BS_PCF_GET_NUM, "get_num"},
    {BS_GROUP_PCF, BS_PCF_GET_ARRAY, "get_array"},
    {BS_GROUP_FDT, BS_FDT_FDT_OPEN_INTO, "fdt_open_into"},
    {BS_GROUP_FDT, BS_FDT_FDT_NODE_OFFSET_BY_PROP_VALUE, "fdt_node_offset_by_prop_value"},
    {BS_GROUP_FDT, BS_FDT_FDT_GETPROP, "fdt_getprop"},
    {BS_GROUP_FDT, BS_FDT_FDT_SETPROP, "fdt_setprop"},
    {BS_GROUP_FDT, BS_FDT_FDT_STRERROR, "fdt_strerror"},
    {BS_GROUP_TPM, BS_TPM_TPM_EXIST, "tpm_exist"},
    {BS_GROUP_RNG, BS_RNG_GET_RANDOM, "get_random"},
};

}  // namespace

std::optional<uint32_t> group_by_name(const std::string &name) {
  for (uint32_t g = 0; g < BS_GROUP_COUNT; ++g) {
    // The null test has to come first: comparing a std::string with a null char pointer is
    // undefined.
    if (kGroupNames[g] != nullptr && name == kGroupNames[g]) return g;
  }
  return std::nullopt;
}

// For "pcf.get_num" the dot is at 3, "pcf" resolves to group 23, and "get_num" is then looked up
// among the rows of that group.
std::optional<std::pair<uint32_t, uint32_t>> op_by_name(const std::string &name) {
  size_t dot = name.find('.');
  if (dot == std::string::npos) return std::nullopt;
  auto group = group_by_name(name.substr(0, dot));
  if (!group) return std::nullopt;
  // Only the first dot splits, so "pcf.get.num" looks for an operation "get.num" and finds none.
  std::string op = name.substr(dot + 1);
  for (const auto &o : kOpNames) {
    if (o.group == *group && op == o.name) return std::make_pair(o.group, o.op);
  }
  return std::nullopt;
}

// The result is never null, so it can go straight into text; "?" covers both an id past the table
// and a null entry.
const char *group_name(uint32_t group) {
  return group < BS_GROUP_COUNT && kGroupNames[group] != nullptr ? kGroupNames[group] : "?";
}

}  // namespace sim

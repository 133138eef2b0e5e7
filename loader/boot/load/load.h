// Second boot stage: get the OS files into memory from the configured
// source (with the fast path from high memory and the escape to the other
// area and the NOR secure area) and check each one as it arrives.
#ifndef TESSARIN_LOADER_BOOT_LOAD_H
#define TESSARIN_LOADER_BOOT_LOAD_H

#include <stdint.h>

#include "loader/boot/boot_context.h"

#define LOAD_ERR_NET 0x80400005u
#define LOAD_ERR_TYPE 0x8040000Cu
#define LOAD_ERR_FLASH 0x80400012u

// The 16-bit value the CPLD needs in its power-control register before it
// takes the disk power writes.
#define CPLD_POWER_CTRL_UNLOCK 0x5A5Au
#define CPLD_REG_POWER_CTRL 0x202u
#define CPLD_REG_SSD_POWER 0x222u
#define CPLD_REG_SSD_POWER_EN 0x223u

// Record handed to the network service (one static instance, cleared
// before every fill).
struct TransParams {
  char eth[20];
  char srv_ip[20];
  char user[20];
  char pswd[20];
};
extern TransParams g_trans_params;

// 1 when the last failed SATA mount asked for the disk power cycle.
extern uint32_t g_ssd_power_down;

// 0 when every file needed was loaded and checked; otherwise the first
// failure's code, -1 when only the other area could be read (the board must
// restart), or the CPLD code of a failed disk power cycle.
[[nodiscard]] uint32_t load_os_file(BootOsContext *ctx);

// One load-and-check pass over the files of the current mode, source and
// area; 0 or the first failure code.
[[nodiscard]] uint32_t os_files_load_check(BootOsContext *ctx);

// Load file type 1..4 from the current source to its load address; 0 or a
// failure code. The load never writes outside [load_addr, load_addr+max_size).
[[nodiscard]] uint32_t bootfile_load(BootOsContext *ctx, uint32_t type);

// Per-source loads behind bootfile_load.
[[nodiscard]] uint32_t bootfile_load_net(BootOsContext *ctx, uint32_t type, uint32_t ftp);
[[nodiscard]] uint32_t bootfile_load_nor(BootOsContext *ctx, uint32_t type);
[[nodiscard]] uint32_t bootfile_load_nand(BootOsContext *ctx, uint32_t type);
[[nodiscard]] uint32_t bootfile_load_sata(BootOsContext *ctx, uint32_t type);
[[nodiscard]] uint32_t bootfile_load_highmem(BootOsContext *ctx, uint32_t type);

// Parse "highmem_kernel" etc. ("<size hex>@<addr hex>"); 0 or -1.
[[nodiscard]] int highmem_file_config_get(uint64_t *addr, uint32_t *size, uint32_t type);
// Fill interface row 0 and the server address from the environment; 0.
int net_boot_param_get(NetBootParams *p);
// Fill g_trans_params; user and password only when both are given. 0 or -1
// (a value of 20 characters or more does not fit).
[[nodiscard]] int trans_param_set(const char *eth, const char *server_ip, const char *user, const char *password);

// Power-cycle the SATA disk through the CPLD; 0 or the failing access's code.
[[nodiscard]] uint32_t ssd_power_cycle(void);

#endif

/*
 * Holds the values a test sets through one global and the fake getters return, with defaults for
 * tests that set none.
 */
#ifndef TESSARIN_TESTS_BOOT_CMDLINE_INPUTS_FAKE_H
#define TESSARIN_TESTS_BOOT_CMDLINE_INPUTS_FAKE_H

#include <stdint.h>

#include "loader/boot/prepare/memory/mem_map.h"
#include "loader/startup/dfx.h"

struct CmdlineInputs {
  uint64_t ddr_top = 0x2080000000ull;
  uint64_t reserve_size = 0x4000000ull;
  /* When false, get_crl_to_kernel_addr returns -1 and leaves its output unwritten. */
  bool crl_addr_ok = true;
  uint64_t crl_addr = 0;
  uint32_t cpu_isolate_enabled = 0;
  const char *build_date = "Apr 14 2022";
};

extern CmdlineInputs g_cmdline_inputs;

#endif

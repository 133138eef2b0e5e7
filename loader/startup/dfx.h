// Diagnostics run once during start-up: reset cause, full insertion, board
// type, the CPU core test and the DDR range test around recorded error
// addresses. The CPU results and the failing DDR windows feed the boot.
#ifndef TESSARIN_LOADER_STARTUP_DFX_H
#define TESSARIN_LOADER_STARTUP_DFX_H

#include <stdint.h>

// The CPU test's result: cores 0 to core_num - 1 were tested; failed cores
// 1 to 255 are marked at bit n % 64 of core_map[n / 64] (core 0 never).
struct CpuIsolateInfo {
  uint32_t core_num;
  uint32_t isolcpus;      // first core of the isolated range
  uint32_t deep_isolate;  // 1 puts that range on the command line
  uint32_t max_fail;      // failed cores tolerated without a warning
  uint32_t fail_num;
  uint64_t core_map[4];
};

extern CpuIsolateInfo g_cpu_isol_info;

typedef uint32_t (*DfxHandlerFn)(void);
typedef void (*DfxFailFn)(const char *name, uint32_t ret);

struct DfxEntry {
  char name[32];
  DfxHandlerFn handler;
  DfxFailFn on_fail;  // may be null
};

// 1 when the configuration number is present and 1, else 0.
uint32_t cpu_isolate_enabled(void);
uint32_t ddr_isolate_enabled(void);

// Runs every diagnostic in order; none stops start-up.
void dfx_run(void);

// The diagnostics; 0 means passed.
uint32_t dfx_rst_cause(void);
uint32_t dfx_fullin(void);
uint32_t dfx_board_info(void);
uint32_t dfx_cputest(void);
uint32_t dfx_ddrtest(void);

void dfx_fail_print(const char *name, uint32_t ret);

// 0 when the core passed (or the firmware cannot test it), -1 when it failed.
[[nodiscard]] int cpu_core_test(uint32_t core);
// 0 when the range passed (or the firmware cannot test it), -1 when it failed.
[[nodiscard]] int ddr_range_test(uint64_t base, uint64_t len);

#endif

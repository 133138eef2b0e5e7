// The CPU core test: failed cores are marked for isolation and saved in the
// environment as four 64-bit maps.
#include "bounded/bounded.h"
#include "loader/startup/dfx.h"
#include "loader/storage/env.h"
#include "platform/board_services.h"
#include "platform/platform.h"

CpuIsolateInfo g_cpu_isol_info = {};

namespace {

constexpr uint32_t kParaCount = 4;
constexpr uint32_t kMapWords = sizeof(g_cpu_isol_info.core_map) / sizeof(g_cpu_isol_info.core_map[0]);
// Four words of 64 bits give 255 as the highest core that has a bit.
constexpr uint32_t kLastMappedCore = kMapWords * 64 - 1;
constexpr uint32_t kFailed = (uint32_t)-1;

// Writes all four words, cpu_isolate_map0 to cpu_isolate_map3, zeros included, so a map set
// earlier under these names is replaced. saveenv runs once, after the last word, and is skipped
// when a name cannot be formatted.
void save_core_maps(void) {
  log_print(LOG_PROGRESS, "Save cpu isolate info\r\n");
  for (uint32_t i = 0; i < kMapWords; ++i) {
    char name[64] = {};
    int r = sprintf_s(name, sizeof(name), "%s%d", "cpu_isolate_map", (int)i);
    if (r < 0) {
      log_print(LOG_ERROR, "[ERROR] Save isol state format name error [0x%x]\r\n", (unsigned)r);
      return;
    }
    (void)env_set_num(name, g_cpu_isol_info.core_map[i], 16);
  }
  (void)saveenv();
}

}  // namespace

int cpu_core_test(uint32_t core) {
  auto core_test = bs_op<BsCpuCoreTestFn>(BS_GROUP_CPU, BS_CPU_CORE_TEST);
  if (core_test == nullptr) {
    return 0;
  }
  uint32_t result = 0;
  // Both the call's status and the result word must be 0; a test that could not be carried out
  // counts as a failed core.
  return (core_test(core, &result) == 0 && result == 0) ? 0 : -1;
}

// Returns 0 once the cores have been tested, even if some failed: the outcome is in
// g_cpu_isol_info. The record is cleared before the switch is read, so a disabled test or a bad
// parameter array leaves it all zero.
uint32_t dfx_cputest(void) {
  (void)memset_s(&g_cpu_isol_info, sizeof(g_cpu_isol_info), sizeof(g_cpu_isol_info));
  if (cpu_isolate_enabled() == 0) {
    log_print(LOG_PROGRESS, "Cpu isolate test disable\r\n");
    return 0;
  }
  log_print(LOG_PROGRESS, "Start cpu isolate test\r\n");
  uint64_t para[kParaCount] = {};
  // Exactly four values are required, in the order core_num, isolcpus, deep_isolate, max_fail;
  // with fewer, no core is tested and no map is saved.
  if (pcf_get_array("cpu_isolate_para", para, kParaCount) != kParaCount) {
    return kFailed;
  }
  CpuIsolateInfo &info = g_cpu_isol_info;
  info.core_num = (uint32_t)para[0];
  info.isolcpus = (uint32_t)para[1];
  info.deep_isolate = (uint32_t)para[2];
  info.max_fail = (uint32_t)para[3];
  info.fail_num = 0;

  // Core 0 gets a warning only: it is neither marked in the map nor counted in fail_num.
  if (cpu_core_test(0) != 0) {
    log_print(LOG_ERROR, "[ERROR] WARNING: Core0 test fail\r\n");
  }
  for (uint32_t core = 1; core < info.core_num; ++core) {
    if (cpu_core_test(core) == 0) {
      continue;
    }
    log_print(LOG_ERROR, "[ERROR] Core%u test fail, need to be isolated\r\n", core);
    if (core <= kLastMappedCore) {
      // Core 70 lands in core_map[1], bit 6. The 1ull keeps the shift in 64 bits, as needed for
      // bits 32 to 63.
      info.core_map[core / 64] |= 1ull << (core % 64);
    } else {
      log_print(LOG_ERROR, "[ERROR] Failed to set core%u to isolation state, core%u does not exist\r\n", core, core);
    }
    // Counts cores above 255 too, so fail_num can exceed the number of bits set in the map.
    info.fail_num++;
  }
  // With max_fail 2 the third failure brings the warning; the maps are saved either way.
  if (info.fail_num > info.max_fail) {
    log_print(LOG_ERROR, "[ERROR] WARNING: Too many core test failed, core map 0x%llx\r\n",
              (unsigned long long)info.core_map[0]);
  }
  save_core_maps();
  return 0;
}

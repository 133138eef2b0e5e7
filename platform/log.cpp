// The platform's log and console. Both keep their state on their own stack
// only: the run-LED notification may log while the main flow is logging.
#include <stdarg.h>

#include "bounded/bounded.h"
#include "platform/board_services.h"
#include "platform/platform.h"
#include "platform/system_table.h"

namespace {
constexpr uint32_t kLineSize = 1024;
constexpr uint32_t kLastConsoleLevel = 2;  // levels 0 to 2 reach the console
}  // namespace

void console_print(const char *text) {
  EfiChar16 wide[kLineSize];
  for (uint32_t i = 0; i < kLineSize; ++i) wide[i] = 0;
  if (text != nullptr) {
    for (uint32_t i = 0; i < kLineSize - 1 && text[i] != '\0'; ++i) {
      wide[i] = static_cast<EfiChar16>(static_cast<unsigned char>(text[i]));
    }
  }
  EfiSystemTable *st = platform_system_table();
  if (st == nullptr || st->con_out == nullptr || st->con_out->output_string == nullptr) return;
  (void)st->con_out->output_string(st->con_out, wide);
}

void log_print(uint32_t level, const char *fmt, ...) {
  char line[kLineSize];
  if (memset_s(line, sizeof(line), sizeof(line)) != EOK) return;
  va_list args;
  va_start(args, fmt);
  int r = vsnprintf_core(line, sizeof(line), fmt, args);
  va_end(args);
  if (r < 0 && r != FMT_TRUNCATED) return;

  BsLogSaveFn save = bs_op<BsLogSaveFn>(BS_GROUP_LOG, BS_LOG_SAVE);
  if (save != nullptr) {
    (void)save(0, line, str_len(line));
  } else {
    console_print("[ERROR] Failed to save log.\r\n");
  }
  if (level <= kLastConsoleLevel) console_print(line);
}

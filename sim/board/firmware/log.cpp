// The firmware log: every saved line is kept for exact comparison.
#include "sim/board/models.h"

namespace sim {
namespace {

int log_save(uint32_t kind, const char *line, uint32_t len) {
  SimBoard &b = board();
  std::string text = line == nullptr ? std::string() : std::string(line, len);
  if (auto f = b.enter(BS_GROUP_LOG, BS_LOG_SAVE, {kind, arg(line), len}, text)) return *f;
  if (b.on_log_line) b.on_log_line(text);
  b.append_log(kind, std::move(text));
  return 0;
}

}  // namespace

void fill_log(SimBoard::GroupOps &ops) {
  ops[BS_LOG_SAVE] = op_ptr<BsLogSaveFn>(log_save);
}

}  // namespace sim

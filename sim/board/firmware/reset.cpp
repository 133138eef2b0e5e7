// A reset ends the run, as on a board: reboot does not return unless told to fail.
#include "sim/board/models.h"

namespace sim {
namespace {

void reset_reboot(uint32_t type) {
  SimBoard &b = board();
  if (b.enter(BS_GROUP_RESET, BS_RESET_REBOOT, {type})) return;
  b.end_run(RunEnd::kReset, type);
}

int reset_get_cause(uint32_t which) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_RESET, BS_RESET_GET_CAUSE, {which})) return *f;
  return b.reset_cause;
}

}  // namespace

void fill_reset(SimBoard::GroupOps &ops) {
  ops[BS_RESET_REBOOT] = op_ptr<BsResetRebootFn>(reset_reboot);
  ops[BS_RESET_GET_CAUSE] = op_ptr<BsResetGetCauseFn>(reset_get_cause);
}

}  // namespace sim

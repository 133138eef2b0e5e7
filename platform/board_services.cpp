#include "platform/board_services.h"

namespace {
// volatile: the firmware's timer notifications read it at any moment too.
void *const *volatile g_board_services = nullptr;
}  // namespace

void bs_table_set(void *const *table) {
  g_board_services = table;
}

void *const *bs_table_get(void) {
  return g_board_services;
}

void *bs_op_raw(uint32_t group, uint32_t op) {
  void *const *table = g_board_services;
  if (table == nullptr || group >= BS_GROUP_COUNT || op >= BS_GROUP_MAX_OPS) return nullptr;
  void *const *ops = static_cast<void *const *>(table[group]);
  if (ops == nullptr) return nullptr;
  return ops[op];
}

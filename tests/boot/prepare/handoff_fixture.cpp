#include "tests/boot/prepare/handoff_fixture.h"

#include "loader/storage/env.h"
#include "tests/storage/storage_reset.h"

namespace handoff_test {

void mem_map_test_reset() {
  g_mem_node_list = nullptr;
  g_ddr_info = DdrLayout{};
  g_ddr_err_list = DdrIsolList{};
  g_ddr_actual_isol_list = DdrIsolList{};
}

Ranges map_nodes() {
  Ranges out;
  for (const MemNode *n = g_mem_node_list; n != nullptr; n = n->next) out.push_back({n->base, n->size});
  return out;
}

void HandoffTest::env_ready() {
  storage_test_reset();
  board.pcf().numbers["envmainoffset"] = 0x100000;
  board.pcf().numbers["envbackoffset"] = 0x110000;
  board.pcf().numbers["envsize"] = 0x2000;
  board.pcf().numbers["env_crc"] = 1;
  ASSERT_EQ(Env_init(), 0);
}

void HandoffTest::env_release() {
  storage_test_reset();
}

}  // namespace handoff_test

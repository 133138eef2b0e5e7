// The firmware's CPU core test: listed cores fail it, or fail to run it.
#include "sim/board/models.h"
#include "sim/board/devices/periph.h"

namespace sim {
namespace {

int cpu_core_test(uint32_t core, uint32_t *result) {
  if (auto f = board().enter(BS_GROUP_CPU, BS_CPU_CORE_TEST, {core, arg(result)})) return *f;
  const CpuTestModel &m = cpu_test_model();
  if (result == nullptr || m.erroring_cores.count(core)) return -1;
  *result = m.failing_cores.count(core) ? 1u : 0u;
  return 0;
}

}  // namespace

void fill_cpu(SimBoard::GroupOps &ops) {
  ops[BS_CPU_CORE_TEST] = op_ptr<BsCpuCoreTestFn>(cpu_core_test);
}

}  // namespace sim

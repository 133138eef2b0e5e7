// The firmware's DDR isolation service: the error addresses it recorded and
// a range test that fails where a bad address lies.
#include <cstring>

#include "sim/board/models.h"
#include "sim/board/devices/periph.h"

namespace sim {
namespace {

// One error record of the range test: the failing address and two words
// the loader does not read.
struct RangeError {
  uint64_t addr;
  uint64_t syndrome;
  uint64_t rank;
};

uint32_t addr_num_get() {
  if (auto f = board().enter(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_NUM_GET, {})) return static_cast<uint32_t>(*f);
  const DdrIsolateModel &m = ddr_isolate_model();
  return m.reported_count ? *m.reported_count : static_cast<uint32_t>(m.error_addresses.size());
}

int addr_get(uint64_t *addresses, uint32_t *count) {
  if (auto f = board().enter(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_GET, {arg(addresses), arg(count)})) return *f;
  const DdrIsolateModel &m = ddr_isolate_model();
  if (addresses == nullptr || count == nullptr) return -1;
  uint64_t n = m.error_addresses.size() < *count ? m.error_addresses.size() : *count;
  for (uint64_t i = 0; i < n; ++i) addresses[i] = m.error_addresses[i];
  // A faulty firmware may claim more than the room it was given.
  *count = m.over_deliver ? *m.over_deliver : static_cast<uint32_t>(n);
  return 0;
}

int range_test(uint64_t base, uint64_t len, void *errors, uint32_t *count) {
  if (auto f = board().enter(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST, {base, len, arg(errors), arg(count)}))
    return *f;
  DdrIsolateModel &m = ddr_isolate_model();
  m.tested.push_back({base, len});
  if (count == nullptr) return -1;
  uint32_t room = *count;
  uint32_t found = 0;
  for (uint64_t a : m.bad_addresses) {
    if (a < base || a - base >= len) continue;
    if (errors != nullptr && found < room) {
      RangeError e{a, 0, 0};
      std::memcpy(static_cast<uint8_t *>(errors) + found * sizeof(RangeError), &e, sizeof(e));
    }
    found++;
  }
  *count = found < room ? found : room;
  return 0;
}

}  // namespace

void fill_ddr_isolate(SimBoard::GroupOps &ops) {
  ops[BS_DDR_ISOLATE_ADDR_NUM_GET] = op_ptr<BsDdrIsolateAddrNumGetFn>(addr_num_get);
  ops[BS_DDR_ISOLATE_ADDR_GET] = op_ptr<BsDdrIsolateAddrGetFn>(addr_get);
  ops[BS_DDR_ISOLATE_RANGE_TEST] = op_ptr<BsDdrIsolateRangeTestFn>(range_test);
}

}  // namespace sim

// The product's physical-memory seam over the simulated DDR. An object of its
// own, so a test that brings its own phys_to_ptr can still link the simulator.
#include "platform/phys_mem.h"
#include "sim/board/models.h"

extern "C" void *phys_to_ptr(uint64_t addr, uint64_t len) {
  return sim::ddr_host_pointer(addr, len);
}

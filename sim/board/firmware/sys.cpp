// The firmware heap with accounting, and the busy wait on the virtual clock.
#include <cstdlib>

#include "sim/board/models.h"

namespace sim {
namespace {

void *sys_malloc(uint64_t size) {
  SimBoard &b = board();
  if (b.enter(BS_GROUP_SYS, BS_SYS_MALLOC, {size})) return nullptr;
  HeapModel &heap = b.heap();
  // A countdown of 3 lets two calls through and fails the third, then rests at 0, which plans no
  // failure.
  if (heap.countdown != 0 && --heap.countdown == 0) return nullptr;
  // The first test keeps the subtraction from wrapping when the limit is below what is live. With
  // a limit of 100 and 60 live, 40 bytes pass and 41 are refused.
  if (heap.stats.live_bytes > heap.limit_bytes || size > heap.limit_bytes - heap.stats.live_bytes) return nullptr;
  // Never 0 bytes to the host allocator: each block stays distinct.
  void *block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  // The size as asked for, so a zero-byte block adds a block but no bytes.
  heap.blocks[block] = size;
  heap.stats.allocations++;
  heap.stats.live_blocks++;
  heap.stats.live_bytes += size;
  if (heap.stats.live_bytes > heap.stats.peak_bytes) heap.stats.peak_bytes = heap.stats.live_bytes;
  return block;
}

void sys_free(void *block) {
  SimBoard &b = board();
  if (b.enter(BS_GROUP_SYS, BS_SYS_FREE, {arg(block)})) return;
  if (block == nullptr) return;
  HeapModel &heap = b.heap();
  auto it = heap.blocks.find(block);
  // A repeated free lands here too while the address has not been handed out again, since the
  // first one erased the entry.
  if (it == heap.blocks.end()) {
    heap.stats.bad_frees++;
    return;
  }
  heap.stats.frees++;
  heap.stats.live_blocks--;
  heap.stats.live_bytes -= it->second;
  heap.blocks.erase(it);
  std::free(block);
}

void sys_delay_us(uint32_t microseconds) {
  SimBoard &b = board();
  if (b.enter(BS_GROUP_SYS, BS_SYS_DELAY_US, {microseconds})) return;
  b.clock().total_delay_us += microseconds;
  // advance_time moves the clock itself, so just one branch may add the delay.
  if (b.fire_timers_on_delay) {
    b.advance_time(microseconds);
  } else {
    b.clock().now_us += microseconds;
  }
}

}  // namespace

void fill_sys(SimBoard::GroupOps &ops) {
  ops[BS_SYS_MALLOC] = op_ptr<BsSysMallocFn>(sys_malloc);
  ops[BS_SYS_FREE] = op_ptr<BsSysFreeFn>(sys_free);
  ops[BS_SYS_DELAY_US] = op_ptr<BsSysDelayUsFn>(sys_delay_us);
}

}  // namespace sim

// Heap, busy wait and counters of the board firmware.
#include "platform/board_services.h"
#include "platform/platform.h"

void *mem_malloc(uint64_t size) {
  BsSysMallocFn alloc = bs_op<BsSysMallocFn>(BS_GROUP_SYS, BS_SYS_MALLOC);
  if (alloc == nullptr) return nullptr;
  return alloc(size);
}

void mem_free(void *block) {
  BsSysFreeFn release = bs_op<BsSysFreeFn>(BS_GROUP_SYS, BS_SYS_FREE);
  if (release == nullptr) return;
  release(block);
}

void delay_us(uint32_t microseconds) {
  BsSysDelayUsFn wait = bs_op<BsSysDelayUsFn>(BS_GROUP_SYS, BS_SYS_DELAY_US);
  if (wait == nullptr) return;
  wait(microseconds);
}

uint64_t get_tick_count(void) {
  BsCounterGetCountFn count = bs_op<BsCounterGetCountFn>(BS_GROUP_COUNTER, BS_COUNTER_GET_COUNT);
  if (count == nullptr) return 0;
  return count();
}

uint64_t get_time_stamp(void) {
  BsCounterGetTimeFn time = bs_op<BsCounterGetTimeFn>(BS_GROUP_COUNTER, BS_COUNTER_GET_TIME);
  if (time == nullptr) return 0;
  return time();
}

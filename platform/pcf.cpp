// The board's configuration database.
#include "platform/board_services.h"
#include "platform/platform.h"

int pcf_get_num(const char *name, uint64_t *value) {
  BsPcfGetNumFn get = bs_op<BsPcfGetNumFn>(BS_GROUP_PCF, BS_PCF_GET_NUM);
  if (get == nullptr) return -1;
  int r = get(name, value);
  // Level 3: many keys are optional.
  if (r != 0) log_print(LOG_PROGRESS, "Can not get '%s' num from pcf.[%x]\r\n", name, static_cast<unsigned>(r));
  return r;
}

uint64_t pcf_get_num_or_zero(const char *name) {
  uint64_t value = 0;
  if (pcf_get_num(name, &value) != 0) return 0;
  return value;
}

const char *pcf_get_string(const char *name) {
  BsPcfGetStringFn get = bs_op<BsPcfGetStringFn>(BS_GROUP_PCF, BS_PCF_GET_STRING);
  if (get == nullptr) return nullptr;
  return get(name);
}

uint32_t pcf_get_array(const char *name, uint64_t *values, uint32_t max_count) {
  BsPcfGetArrayFn get = bs_op<BsPcfGetArrayFn>(BS_GROUP_PCF, BS_PCF_GET_ARRAY);
  if (get == nullptr) return 0;
  uint32_t n = get(name, values, max_count);
  // Callers loop over the count: never more than the room they offered.
  return n < max_count ? n : max_count;
}

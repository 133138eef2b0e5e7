// The board's configuration database, filled from the board profile.
#include "sim/board/models.h"

namespace sim {
namespace {

// Building a std::string from a null pointer is undefined, so a null name is recorded as empty
// text.
std::string text_of(const char *name) {
  return name ? name : "";
}

int pcf_init(uint32_t mask) {
  if (auto f = board().enter(BS_GROUP_PCF, BS_PCF_INIT, {mask})) return *f;
  return 0;
}

// The pointer returned belongs to the string in the map and holds only while that entry is neither
// changed nor removed.
const char *pcf_get_string(const char *name) {
  SimBoard &b = board();
  if (b.enter(BS_GROUP_PCF, BS_PCF_GET_STRING, {arg(name)}, text_of(name))) return nullptr;
  if (name == nullptr) return nullptr;
  auto it = b.pcf().strings.find(name);
  return it == b.pcf().strings.end() ? nullptr : it->second.c_str();
}

int pcf_get_num(const char *name, uint64_t *value) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_PCF, BS_PCF_GET_NUM, {arg(name), arg(value)}, text_of(name))) return *f;
  if (name == nullptr || value == nullptr) return -1;
  auto it = b.pcf().numbers.find(name);
  // An absent key has its own configurable code, 2 by default, apart from the -1 for null
  // arguments; *value is not written in either case.
  if (it == b.pcf().numbers.end()) return b.pcf().missing_code;
  *value = it->second;
  return 0;
}

uint32_t pcf_get_array(const char *name, uint64_t *values, uint32_t max_count) {
  SimBoard &b = board();
  if (b.enter(BS_GROUP_PCF, BS_PCF_GET_ARRAY, {arg(name), arg(values), max_count}, text_of(name))) return 0;
  if (name == nullptr || values == nullptr) return 0;
  auto it = b.pcf().arrays.find(name);
  if (it == b.pcf().arrays.end()) return 0;
  // Never more than the caller has room for.
  uint32_t n = it->second.size() < max_count ? static_cast<uint32_t>(it->second.size()) : max_count;
  // With five stored values and max_count 3, three are copied and 3 is returned, so the caller is
  // not told that more exist. A result of 0 can mean an absent key, an empty array, a null
  // argument or a forced failure.
  for (uint32_t i = 0; i < n; ++i) values[i] = it->second[i];
  return n;
}

}  // namespace

void fill_pcf(SimBoard::GroupOps &ops) {
  ops[BS_PCF_INIT] = op_ptr<BsPcfInitFn>(pcf_init);
  ops[BS_PCF_GET_STRING] = op_ptr<BsPcfGetStringFn>(pcf_get_string);
  ops[BS_PCF_GET_NUM] = op_ptr<BsPcfGetNumFn>(pcf_get_num);
  ops[BS_PCF_GET_ARRAY] = op_ptr<BsPcfGetArrayFn>(pcf_get_array);
}

}  // namespace sim

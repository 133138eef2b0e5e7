// Group and operation names as the board profile and reports write them
// ("nor_flash", "pcf.get_num").
#ifndef TESSARIN_SIM_BOARD_NAMES_H
#define TESSARIN_SIM_BOARD_NAMES_H

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

std::optional<uint32_t> group_by_name(const std::string &name);
// "group.op" -> {group, op}.
std::optional<std::pair<uint32_t, uint32_t>> op_by_name(const std::string &name);
const char *group_name(uint32_t group);

}  // namespace sim

#endif

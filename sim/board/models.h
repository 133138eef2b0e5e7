// Internal to the simulator: how each model offers its group's operations.
// A new model is one more file that defines its fill function, plus one row
// in registry.cpp.
#ifndef TESSARIN_SIM_BOARD_MODELS_H
#define TESSARIN_SIM_BOARD_MODELS_H

#include <cstdint>

#include "sim/board/sim_board.h"

namespace sim {

using GroupFill = void (*)(SimBoard::GroupOps &ops);

struct GroupModel {
  uint32_t group;
  GroupFill fill;
};

// Every modelled group, one row each.
extern const GroupModel kGroupModels[];
extern const uint32_t kGroupModelCount;

// One per model file, in group order.
void fill_nor_flash(SimBoard::GroupOps &ops);
void fill_spi(SimBoard::GroupOps &ops);
void fill_nand_flash(SimBoard::GroupOps &ops);
void fill_ddr(SimBoard::GroupOps &ops);
void fill_counter(SimBoard::GroupOps &ops);
void fill_wdt(SimBoard::GroupOps &ops);
void fill_reset(SimBoard::GroupOps &ops);
void fill_timer(SimBoard::GroupOps &ops);
void fill_sys(SimBoard::GroupOps &ops);
void fill_log(SimBoard::GroupOps &ops);
void fill_boot(SimBoard::GroupOps &ops);
void fill_pcf(SimBoard::GroupOps &ops);
void fill_fdt(SimBoard::GroupOps &ops);
void fill_tpm(SimBoard::GroupOps &ops);
void fill_net(SimBoard::GroupOps &ops);
void fill_ext4(SimBoard::GroupOps &ops);
void fill_rng(SimBoard::GroupOps &ops);
// The periphery (sim/board/devices/periph.h).
void fill_i2c(SimBoard::GroupOps &ops);
void fill_mdio(SimBoard::GroupOps &ops);
void fill_gpio(SimBoard::GroupOps &ops);
void fill_cpu(SimBoard::GroupOps &ops);
void fill_ddr_isolate(SimBoard::GroupOps &ops);

inline uint64_t arg(const void *p) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}
template <typename Fn>
inline void *op_ptr(Fn fn) {
  return reinterpret_cast<void *>(fn);
}
// The host pointer for a physical range wholly inside one mapped DDR range, or null.
void *ddr_host_pointer(uint64_t addr, uint64_t len);
// True when the len host bytes at p lie inside one simulated DDR range.
bool ddr_holds_host_range(const void *p, uint64_t len);
// The active board; the models are only called while one exists.
SimBoard &board();

}  // namespace sim

#endif

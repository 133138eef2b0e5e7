// The product's device-register seam on the host: accesses inside the CPLD
// window go to the CPLD model and its access log; nothing else answers.
#include "platform/mmio.h"

#include "sim/board/sim_board.h"

namespace sim {

uint16_t CpldModel::reg(uint64_t offset) const {
  auto byte = [&](uint64_t o) {
    auto it = bytes.find(o);
    return it == bytes.end() ? uint8_t{0} : it->second;
  };
  return static_cast<uint16_t>(byte(offset) | (byte(offset + 1) << 8));
}

void CpldModel::set_reg(uint64_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

namespace {

// The model when [addr, addr + width) lies inside its window, else null.
CpldModel *cpld_for(uint64_t addr, uint32_t width) {
  SimBoard *board = SimBoard::current();
  if (board == nullptr || (width != 2 && width != 4)) return nullptr;
  CpldModel &cpld = board->cpld();
  if (cpld.base == 0 || cpld.size < width || addr < cpld.base || addr - cpld.base > cpld.size - width) return nullptr;
  return &cpld;
}

}  // namespace
}  // namespace sim

extern "C" int mmio_read(uint64_t addr, uint32_t width, uint32_t *value) {
  sim::CpldModel *cpld = sim::cpld_for(addr, width);
  if (cpld == nullptr || cpld->fail_code != 0) return -1;
  const uint64_t off = addr - cpld->base;
  uint32_t v = cpld->reg(off);
  if (width == 4) v |= static_cast<uint32_t>(cpld->reg(off + 2)) << 16;
  cpld->log.push_back({false, addr, width, v, sim::SimBoard::current()->clock().now_us});
  *value = v;
  return 0;
}

extern "C" int mmio_write(uint64_t addr, uint32_t width, uint32_t value) {
  sim::CpldModel *cpld = sim::cpld_for(addr, width);
  if (cpld == nullptr || cpld->fail_code != 0) return -1;
  const uint64_t off = addr - cpld->base;
  cpld->set_reg(off, static_cast<uint16_t>(value));
  if (width == 4) cpld->set_reg(off + 2, static_cast<uint16_t>(value >> 16));
  cpld->log.push_back({true, addr, width, value, sim::SimBoard::current()->clock().now_us});
  return 0;
}

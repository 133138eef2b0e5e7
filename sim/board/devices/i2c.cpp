// I2C: 9555-type expanders, each a small register file; a chip that is not
// fitted does not acknowledge (-1).
#include "sim/board/models.h"
#include "sim/board/devices/periph.h"

namespace sim {
namespace {

constexpr int kNoAck = -1;

int i2c_read(uint32_t bus, uint32_t chip, uint32_t reg, uint32_t reg_len, uint8_t *buf, uint32_t len) {
  if (auto f = board().enter(BS_GROUP_I2C, BS_I2C_READ, {bus, chip, reg, reg_len, arg(buf), len})) return *f;
  auto it = i2c_model().expanders.find({bus, chip});
  if (it == i2c_model().expanders.end() || buf == nullptr || reg_len != 1) return kNoAck;
  const std::vector<uint8_t> &file = it->second;
  for (uint32_t i = 0; i < len; ++i) {
    uint64_t r = (uint64_t)reg + i;
    buf[i] = r < file.size() ? file[r] : 0;
  }
  return 0;
}

}  // namespace

void fill_i2c(SimBoard::GroupOps &ops) {
  ops[BS_I2C_READ] = op_ptr<BsI2cReadFn>(i2c_read);
}

}  // namespace sim

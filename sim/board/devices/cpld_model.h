// The CPLD on the local bus, reached through the device-register seam.
#ifndef TESSARIN_SIM_BOARD_DEVICES_CPLD_MODEL_H
#define TESSARIN_SIM_BOARD_DEVICES_CPLD_MODEL_H

#include <cstdint>
#include <map>
#include <vector>

namespace sim {

// A CPLD on the local bus: a window of 16-bit registers at `base` that the
// product reaches through its device-register seam (mmio_read/mmio_write).
// Every access is logged; `fail_code` nonzero makes every access fail.
struct CpldAccess {
  bool write;
  uint64_t addr;
  uint32_t width;    // bytes: 2 or 4
  uint32_t value;    // read or written
  uint64_t time_us;  // virtual time of the access
};

struct CpldModel {
  uint64_t base = 0;  // 0: no CPLD on the bus
  uint64_t size = 0x1000;
  std::map<uint64_t, uint8_t> bytes;  // register bytes written so far (others read 0)
  std::vector<CpldAccess> log;
  int fail_code = 0;
  uint16_t reg(uint64_t offset) const;  // the 16-bit register at base + offset
  void set_reg(uint64_t offset, uint16_t value);
};

}  // namespace sim

#endif

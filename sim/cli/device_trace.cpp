/*
 * Turns recorded board calls into comparable text, one line per call in recorded order. Each call
 * is looked up by group and operation in a fixed table, and calls not listed there are skipped.
 * The table also says which arguments are pointers; these are left out because addresses differ
 * between runs.
 */
#include "sim/cli/device_trace.h"

#include <cstdio>

namespace simcli {
namespace {

struct TracedOp {
  uint32_t group;
  uint32_t op;
  const char *name;
  uint32_t pointer_args;  // bit i set: argument i is a pointer
};

// The masks must follow each operation's argument order. For mdio.read, 0x8 is bit 3, so the
// fourth argument is dropped and the first three are printed.
const TracedOp kTraced[] = {
    {BS_GROUP_GPIO, BS_GPIO_WRITE, "gpio.write", 0},
    {BS_GROUP_GPIO, BS_GPIO_SET_DIRECTION, "gpio.set_direction", 0},
    {BS_GROUP_GPIO, BS_GPIO_SET_PINTOGPIO, "gpio.set_pintogpio", 0},
    {BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT, "timer.create_event", 0x7},
    {BS_GROUP_TIMER, BS_TIMER_SET_TIMER, "timer.set_timer", 0x1},
    {BS_GROUP_TIMER, BS_TIMER_CLOSE_EVENT, "timer.close_event", 0x1},
    {BS_GROUP_MDIO, BS_MDIO_INIT, "mdio.init", 0},
    {BS_GROUP_MDIO, BS_MDIO_READ, "mdio.read", 0x8},
    {BS_GROUP_MDIO, BS_MDIO_WRITE, "mdio.write", 0},
    {BS_GROUP_NET, BS_NET_GET_MAC_INTERFACE, "net.get_mac_interface", 0x2},
    {BS_GROUP_I2C, BS_I2C_READ, "i2c.read", 0x10},
    {BS_GROUP_CPU, BS_CPU_CORE_TEST, "cpu.core_test", 0x2},
    {BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_NUM_GET, "ddr_isolate.addr_num_get", 0},
    {BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_GET, "ddr_isolate.addr_get", 0x3},
    {BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST, "ddr_isolate.range_test", 0xC},
};

const TracedOp *traced(const sim::CallRecord &call) {
  for (const TracedOp &t : kTraced) {
    if (t.group == call.group && t.op == call.op) return &t;
  }
  return nullptr;
}

// Register values and periods read best in hexadecimal; small numbers are the same either way.
std::string number(uint64_t v) {
  // 9 prints as "9" and 10 as "0xa". The longest result, 0x and 16 digits, fits the buffer with
  // its NUL.
  if (v < 10) return std::to_string(v);
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)v);
  return buf;
}

}  // namespace

std::string device_trace_text(const std::vector<sim::CallRecord> &calls) {
  std::string out;
  for (const sim::CallRecord &call : calls) {
    const TracedOp *t = traced(call);
    if (t == nullptr) continue;
    out += t->name;
    for (size_t i = 0; i < call.args.size(); ++i) {
      // The mask has 32 bits, and shifting it by 32 or more would be undefined. Arguments from
      // index 32 on are therefore printed.
      if (i < 32 && (t->pointer_args >> i) & 1) continue;
      out += " " + number(call.args[i]);
    }
    out += "\n";
  }
  return out;
}

}  // namespace simcli

// The device trace of a run: every call the loader made to the board's
// pins, timers, MDIO, I2C and test services, one line each, with its integer
// arguments (pointers left out, so runs compare; 10 and above in hex).
#ifndef TESSARIN_SIM_CLI_DEVICE_TRACE_H
#define TESSARIN_SIM_CLI_DEVICE_TRACE_H

#include <string>
#include <vector>

#include "sim/board/sim_board.h"

namespace simcli {

std::string device_trace_text(const std::vector<sim::CallRecord> &calls);

}  // namespace simcli

#endif

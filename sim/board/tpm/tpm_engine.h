// libtpms in this process: one TPM 2.0 for the whole process, so one board's
// TPM at a time. Internal to the simulator.
#ifndef TESSARIN_SIM_BOARD_TPM_ENGINE_H
#define TESSARIN_SIM_BOARD_TPM_ENGINE_H

#include <cstdint>
#include <vector>

namespace sim {

// Power the TPM on with *nv as its NV state, which it then keeps up to date
// (freshly manufactured when empty). Aborts when libtpms cannot start.
void tpm_engine_power_on(std::vector<uint8_t> *nv);
// Power it off (a no-op when off).
void tpm_engine_power_off();
// The NV state the engine writes to, or null when off.
const std::vector<uint8_t> *tpm_engine_nv();
std::vector<uint8_t> tpm_engine_process(const std::vector<uint8_t> &command);

}  // namespace sim

#endif

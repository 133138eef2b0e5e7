// libtpms in this process: one TPM 2.0 for the whole process, so one board's
// TPM at a time. Internal to the simulator.
#ifndef TESSARIN_SIM_BOARD_TPM_ENGINE_H
#define TESSARIN_SIM_BOARD_TPM_ENGINE_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Power the TPM on with *nv as its NV state, which it then keeps up to date
// (freshly manufactured when empty). Throws std::runtime_error, left off,
// when libtpms cannot start.
void tpm_engine_power_on(std::vector<uint8_t> *nv);
// Whether libtpms takes nv as its NV state (an empty one is a fresh TPM);
// false with *why otherwise, also when libtpms crashes reading it (it reads
// it in a child process). A TPM that is on stays on.
bool tpm_engine_check_state(const std::vector<uint8_t> &nv, std::string *why);
// Power it off (a no-op when off).
void tpm_engine_power_off();
// The NV state the engine writes to, or null when off.
const std::vector<uint8_t> *tpm_engine_nv();
// The TPM's response; throws std::runtime_error when libtpms fails.
std::vector<uint8_t> tpm_engine_process(const std::vector<uint8_t> &command);

}  // namespace sim

#endif

// Manufacturer-side set-up of the TPM's NV state for simulated boards.
#include <cstdio>

#include "sim/board/tpm/tpm_tis.h"

namespace sim {
namespace {

// Prepares a TPM model's NV state by sending three raw commands that create a two-byte index and
// write it. Each goes through step(), which takes the big-endian code at response bytes 6 to 9 and
// counts a reply shorter than 10 bytes as a failure.
uint32_t response_code(const std::vector<uint8_t> &rsp) {
  if (rsp.size() < 10) return 0xFFFFFFFF;
  return (uint32_t{rsp[6]} << 24) | (uint32_t{rsp[7]} << 16) | (uint32_t{rsp[8]} << 8) | rsp[9];
}

bool step(TpmTisModel &tpm, const char *what, const std::vector<uint8_t> &cmd, std::string *error) {
  uint32_t rc = response_code(tpm.execute(cmd));
  if (rc == 0) return true;
  char text[96];
  std::snprintf(text, sizeof(text), "TPM %s answered 0x%x", what, rc);
  if (error) *error = text;
  return false;
}

}  // namespace

bool tpm_provision_status_index(TpmTisModel &tpm, uint8_t first_byte, std::string *error) {
  // TPM2_Startup is accepted once per power-on, so a TPM that is already running must be cycled
  // first.
  tpm.power_cycle();
  const std::vector<uint8_t> startup = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x44, 0x00, 0x00};
  // TPM2_NV_DefineSpace under the platform hierarchy: empty auth, SHA-256
  // name, PPWRITE | PPREAD | PLATFORMCREATE, two bytes.
  const std::vector<uint8_t> define = {0x80, 0x02, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x01, 0x2A, 0x40, 0x00,
                                       0x00, 0x0C, 0x00, 0x00, 0x00, 0x09, 0x40, 0x00, 0x00, 0x09, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x01, 0x50, 0x00, 0x18, 0x00,
                                       0x0B, 0x40, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02};
  const std::vector<uint8_t> write = {0x80, 0x02, 0x00, 0x00,       0x00, 0x25, 0x00, 0x00, 0x01, 0x37,
                                      0x40, 0x00, 0x00, 0x0C,       0x01, 0x50, 0x00, 0x18, 0x00, 0x00,
                                      0x00, 0x09, 0x40, 0x00,       0x00, 0x09, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x02, first_byte, 0x00, 0x00, 0x00};
  // Stops at the first failing step, whose name ends up in *error. Running this again on the same
  // NV state fails at NV_DefineSpace, since the index already exists.
  bool ok = step(tpm, "Startup", startup, error) && step(tpm, "NV_DefineSpace", define, error) &&
            step(tpm, "NV_Write", write, error);
  // Also runs after a failure, so the next user finds the TPM awaiting Startup.
  tpm.power_cycle();
  return ok;
}

}  // namespace sim

// Input: a run of TPM responses, each a length byte and that many bytes. The
// TIS model hands them out in order, one per command, to the bring-up, the
// platform-hierarchy step and a three-file measurement; once the input is
// used up every command gets the TPM 2.0's bad-tag answer.
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/loader_board.h"
#include "loader/devices/tpm.h"
#include "loader/devices/tpm_spi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::SimBoard &board = fuzz::loader_board();
  std::vector<std::vector<uint8_t>> responses;
  for (size_t at = 0; at < size;) {
    size_t len = data[at++];
    if (len > size - at) len = size - at;
    responses.emplace_back(data + at, data + at + len);
    at += len;
  }
  size_t next = 0;
  board.tpm().script = [&](const std::vector<uint8_t> &) -> std::optional<std::vector<uint8_t>> {
    if (next < responses.size()) return responses[next++];
    return std::vector<uint8_t>{0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x1E};
  };
  board.tpm().power_cycle();
  board.tpm().exchanges.clear();
  board.clear_captures();
  tpm_spi_target_set(0, 0);

  const TpmConfig cfg = {1, 1, 0, 0, 0};
  (void)tpm_init(&cfg);
  (void)tpm_plat_auth_init();
  const uint8_t digest[32] = {1, 2, 3};
  const TpmExtendList list = {"os", 3, 13, {{"kernel", digest, 1}, {"initrd", digest, 2}, {"dtb", digest, 3}}};
  (void)tpm_extend_file_hash(&list);
  board.tpm().script = nullptr;
  return 0;
}

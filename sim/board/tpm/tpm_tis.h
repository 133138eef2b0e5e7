// The TPM on the simulated SPI bus: a TCG PC Client FIFO (TIS) register
// model, one register byte per SPI transaction with wait states, in front of
// a real TPM 2.0 (libtpms in this process). The model never starts the TPM
// or extends a PCR itself; it answers what the loader sends.
#ifndef TESSARIN_SIM_BOARD_TPM_TIS_H
#define TESSARIN_SIM_BOARD_TPM_TIS_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// One command as the loader sent it and the response as the model gave it.
struct TpmExchange {
  std::vector<uint8_t> command;
  std::vector<uint8_t> response;
};

using TpmDigest = std::array<uint8_t, 32>;

struct TpmTisModel {
  // Where the chip sits on the SPI bus; transfers elsewhere meet no device.
  uint32_t spi_bus = 0;
  uint32_t spi_cs = 0;
  // TPM_DID_VID as read byte by byte: vendor low, high, device low, high.
  std::array<uint8_t, 4> did_vid = {0x14, 0x10, 0x01, 0x00};

  // --- Faults.
  // Filler bytes answered 0x00 before the acknowledge of every transaction
  // (0: the fourth header byte already acknowledges).
  uint32_t wait_states = 0;
  // TPM_ACCESS of this locality reads busy_value for the next busy_reads reads.
  std::optional<uint32_t> busy_locality;
  uint8_t busy_value = 0x83;
  uint64_t busy_reads = UINT64_MAX;
  // TPM_STS never shows commandReady.
  bool never_ready = false;
  // The size field of the next response_size_times responses claims this.
  std::optional<uint32_t> response_size;
  uint64_t response_size_times = UINT64_MAX;
  // Answers a command in place of the TPM when it returns a response.
  std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t> &)> script;

  // --- The TPM behind the registers.
  // Its NV state (libtpms' permanent state); empty: freshly manufactured.
  std::vector<uint8_t> nv_state;
  std::vector<TpmExchange> exchanges;
  // Every command reaching the FIFO in order (commands the model answers
  // itself included).
  std::vector<std::vector<uint8_t>> commands() const;

  // Board power cycle: the TPM loses everything but its NV state.
  void power_cycle();
  // A command straight to the TPM, past the registers and the faults (for
  // tests and the outcome); powers the TPM on when it is off.
  std::vector<uint8_t> execute(const std::vector<uint8_t> &command);
  // The SHA-256 bank value of a PCR, or nullopt when the TPM refuses to
  // read it (not started yet).
  std::optional<TpmDigest> pcr_sha256(uint32_t pcr);
  bool powered() const;

  // --- Register interface, used by the SPI model.
  // One SPI transfer inside the current transaction.
  void transfer(const uint8_t *tx, uint32_t tx_len, uint8_t *rx, uint32_t rx_len);
  // Chip select released: the transaction ends.
  void cs_up();

  // Transaction and interface state.
  enum class Phase { kHeader, kWait, kData, kDone };
  enum class State { kIdle, kReady, kReception, kCompletion };
  Phase phase = Phase::kHeader;
  std::array<uint8_t, 4> header{};
  uint32_t header_len = 0;
  uint32_t wait_left = 0;
  bool locality0_active = false;
  State state = State::kIdle;
  std::vector<uint8_t> command;
  std::vector<uint8_t> response;
  size_t response_pos = 0;

 private:
  uint8_t data_byte(uint8_t tx);
  uint8_t reg_read(uint32_t addr);
  void reg_write(uint32_t addr, uint8_t value);
  void go();
};

// As the board's manufacturer would: define the platform's status NV index
// 0x01500018 (two bytes, platform read and write) in the TPM's NV state and
// write first_byte, 0 to it, then power the TPM off. false with *error when
// the TPM refuses a step.
bool tpm_provision_status_index(TpmTisModel &tpm, uint8_t first_byte, std::string *error);

}  // namespace sim

#endif

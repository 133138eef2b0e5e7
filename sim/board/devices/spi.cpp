// The SPI bus: the TPM (TIS model) sits at one bus and chip select; other
// targets meet no device and read 0xFF.
#include "sim/board/models.h"

namespace sim {
namespace {

bool tpm_target(uint32_t bus, uint32_t cs) {
  const TpmTisModel &t = board().tpm();
  return bus == t.spi_bus && cs == t.spi_cs;
}

int spi_init(uint32_t bus, uint32_t cs, uint32_t max_hz, uint32_t mode, uint32_t flag, uint32_t setting) {
  if (auto f = board().enter(BS_GROUP_SPI, BS_SPI_INIT, {bus, cs, max_hz, mode, flag, setting})) return *f;
  return 0;
}

int spi_transfer(uint32_t bus, uint32_t cs, const uint8_t *tx, uint32_t tx_len, uint8_t *rx, uint32_t rx_len) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_SPI, BS_SPI_TRANSFER, {bus, cs, arg(tx), tx_len, arg(rx), rx_len})) return *f;
  if (tpm_target(bus, cs)) {
    b.tpm().transfer(tx, tx_len, rx, rx_len);
  } else {
    for (uint32_t i = 0; i < rx_len; i++) rx[i] = 0xFF;
  }
  return 0;
}

int spi_csup(uint32_t bus, uint32_t cs) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_SPI, BS_SPI_CSUP, {bus, cs})) return *f;
  if (tpm_target(bus, cs)) b.tpm().cs_up();
  return 0;
}

}  // namespace

void fill_spi(SimBoard::GroupOps &ops) {
  ops[BS_SPI_INIT] = op_ptr<BsSpiInitFn>(spi_init);
  ops[BS_SPI_TRANSFER] = op_ptr<BsSpiTransferFn>(spi_transfer);
  ops[BS_SPI_CSUP] = op_ptr<BsSpiCsupFn>(spi_csup);
}

}  // namespace sim

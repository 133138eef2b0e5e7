// The TPM's SPI bus, bridged to the TIS registers of QEMU's tpm-tis-device
// (memory-mapped, backed by swtpm). A transaction is the bytes between two
// chip-select releases: a 4-byte header (bit 7 read, bits 5..0 size - 1,
// then the 24-bit register address), then the data bytes. The bridge never
// inserts wait states: the header's last byte comes back as 0x01.
#include "target/qemu-board/board.h"

namespace {

constexpr uint32_t kTisSpiBase = 0xD40000u;
constexpr uint32_t kTisSize = 0x5000u;  // five localities

struct Transaction {
  uint32_t count;  // bytes clocked since the chip select was released
  uint8_t header[4];
};

Transaction g_txn = {};

bool tpm_target(uint32_t bus, uint32_t cs) {
  return g_board.tis_base != 0 && bus == g_board.tpm_spi_bus && cs == g_board.tpm_spi_cs;
}

volatile uint8_t *tis_register(uint32_t spi_address) {
  if (spi_address < kTisSpiBase || spi_address - kTisSpiBase >= kTisSize) return nullptr;
  return reinterpret_cast<volatile uint8_t *>(static_cast<uintptr_t>(g_board.tis_base + (spi_address - kTisSpiBase)));
}

// One byte each way; the answer to byte number txn.count.
uint8_t clock_byte(uint8_t out) {
  const uint32_t at = g_txn.count++;
  if (at < 4) {
    g_txn.header[at] = out;
    return at == 3 ? 0x01 : 0x00;
  }
  const uint32_t size = (g_txn.header[0] & 0x3Fu) + 1u;
  const uint32_t index = at - 4;
  if (index >= size) return 0xFF;
  const uint32_t address =
      (static_cast<uint32_t>(g_txn.header[1]) << 16) | (static_cast<uint32_t>(g_txn.header[2]) << 8) | g_txn.header[3];
  volatile uint8_t *reg = tis_register(address + index);
  if (reg == nullptr) return 0xFF;
  if ((g_txn.header[0] & 0x80u) != 0) return *reg;
  *reg = out;
  return 0x00;
}

int spi_init(uint32_t bus, uint32_t cs, uint32_t, uint32_t, uint32_t, uint32_t) {
  return tpm_target(bus, cs) ? 0 : -1;
}

int spi_transfer(uint32_t bus, uint32_t cs, const uint8_t *tx, uint32_t tx_len, uint8_t *rx, uint32_t rx_len) {
  if (!tpm_target(bus, cs)) return -1;
  if ((tx == nullptr && tx_len != 0) || (rx == nullptr && rx_len != 0)) return -1;
  const uint32_t n = tx_len > rx_len ? tx_len : rx_len;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t in = clock_byte(i < tx_len ? tx[i] : 0x00);
    if (i < rx_len) rx[i] = in;
  }
  return 0;
}

int spi_csup(uint32_t bus, uint32_t cs) {
  if (!tpm_target(bus, cs)) return -1;
  g_txn.count = 0;
  return 0;
}

}  // namespace

void qb_fill_spi(void **spi) {
  spi[BS_SPI_INIT] = qb_op<BsSpiInitFn>(spi_init);
  spi[BS_SPI_TRANSFER] = qb_op<BsSpiTransferFn>(spi_transfer);
  spi[BS_SPI_CSUP] = qb_op<BsSpiCsupFn>(spi_csup);
}

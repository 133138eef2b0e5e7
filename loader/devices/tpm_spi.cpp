// The TPM's SPI register transactions.
#include "loader/devices/tpm_spi.h"

#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

struct TpmSpiTarget {
  uint32_t bus;
  uint32_t cs;
};

// Every transfer and chip-select release here reads this pair. It starts zero-initialised, so bus
// 0 and chip select 0 are addressed until tpm_spi_target_set has run.
TpmSpiTarget g_tpm_spi_target;

// Fixed settle time around every chip-select release.
constexpr uint32_t kSpiSettleUs = 500;

enum RegDir : uint8_t { kRegWrite = 0x00, kRegRead = 0x80 };

// Direction first, then the low 24 address bits, high byte first: a read of TPM_STS at 0xD40018
// gives 80 D4 00 18. Address bits above 23 are dropped.
void header_for(uint8_t dir, uint32_t addr, uint8_t header[4]) {
  header[0] = dir;
  header[1] = static_cast<uint8_t>(addr >> 16);
  header[2] = static_cast<uint8_t>(addr >> 8);
  header[3] = static_cast<uint8_t>(addr);
}

}  // namespace

void tpm_spi_target_set(uint32_t bus, uint32_t cs) {
  g_tpm_spi_target.bus = bus;
  g_tpm_spi_target.cs = cs;
}

uint32_t tpm_spi_bus(void) {
  return g_tpm_spi_target.bus;
}
uint32_t tpm_spi_cs(void) {
  return g_tpm_spi_target.cs;
}

uint32_t spi_transfer(const uint8_t *tx, uint32_t tx_len, uint8_t *rx, uint32_t rx_len) {
  BsSpiTransferFn transfer = bs_op<BsSpiTransferFn>(BS_GROUP_SPI, BS_SPI_TRANSFER);
  // All ones is nonzero, so callers that test for 0 see a failure; cast to int in reg_access it
  // would be -1.
  if (transfer == nullptr) return 0xFFFFFFFFu;
  int ret = transfer(g_tpm_spi_target.bus, g_tpm_spi_target.cs, tx, tx_len, rx, rx_len);
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] spi transfer failed.[%d]\r\n", ret);
  }
  return static_cast<uint32_t>(ret);
}

void spi_cs_up(void) {
  BsSpiCsupFn csup = bs_op<BsSpiCsupFn>(BS_GROUP_SPI, BS_SPI_CSUP);
  if (csup == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Spi csup func is null\r\n");
    return;
  }
  (void)csup(g_tpm_spi_target.bus, g_tpm_spi_target.cs);
}

// The TPM answers while the header is still being sent, so the byte received with the last address
// byte may already be the acknowledge. Otherwise one filler byte at a time is clocked out until
// 0x01 comes back. Transfer results are ignored because only the received byte decides.
int tpm_spi_wait_ack(const uint8_t header[4]) {
  uint8_t rx[4] = {0, 0, 0, 0};
  (void)spi_transfer(header, 4, rx, 4);
  if (rx[3] == 0x01) return 0;
  const uint8_t filler = TPM_SPI_FILLER;
  for (uint32_t i = 0; i < TPM_SPI_WAIT_STATES_MAX; i++) {
    // The header exchange may have left 0x01 here, where only its fourth byte counts. Clearing it
    // keeps a transfer that delivers nothing from passing as an acknowledge.
    rx[0] = 0;
    (void)spi_transfer(&filler, 1, rx, 1);
    if (rx[0] == 0x01) return 0;
  }
  return -1;
}

namespace {

int reg_access(uint8_t dir, uint32_t addr, uint8_t *read_out, const uint8_t *write_val) {
  uint8_t header[4];
  header_for(dir, addr, header);
  const char *retry_line = (dir == kRegRead) ? "[ERROR] Tpm read spi fail, please try again\r\n"
                                             : "[ERROR] Tpm write spi fail, please try again\r\n";
  delay_us(kSpiSettleUs);
  // Ends a transaction that may still be open, so that the TPM takes the next four bytes as a new
  // header.
  spi_cs_up();
  delay_us(kSpiSettleUs);
  int result = 0;
  if (tpm_spi_wait_ack(header) != 0) {
    log_print(LOG_ERROR, "[ERROR] Failed to get tpm spi ack\r\n");
    log_print(LOG_ERROR, "%s", retry_line);
    result = -1;
  } else {
    uint32_t ret;
    if (dir == kRegRead) {
      const uint8_t filler = TPM_SPI_FILLER;
      ret = spi_transfer(&filler, 1, read_out, 1);
    } else {
      uint8_t sink[4] = {0, 0, 0, 0};
      ret = spi_transfer(write_val, 1, sink, 0);
    }
    if (ret != 0) {
      log_print(LOG_ERROR, "%s", retry_line);
      result = static_cast<int>(ret);
    }
  }
  // Success and failure both come through here, so a missing acknowledge also ends with the chip
  // select released.
  delay_us(kSpiSettleUs);
  spi_cs_up();
  return result;
}

}  // namespace

int tpm_reg_read(uint32_t addr, uint8_t *out) {
  return reg_access(kRegRead, addr, out, nullptr);
}

int tpm_reg_write(uint32_t addr, const uint8_t *val) {
  return reg_access(kRegWrite, addr, nullptr, val);
}

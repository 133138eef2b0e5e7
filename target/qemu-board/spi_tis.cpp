// The TPM's SPI bus, bridged to the TIS registers of QEMU's tpm-tis-device
// (memory-mapped, backed by swtpm). A transaction is the bytes between two
// chip-select releases: a 4-byte header (bit 7 read, bits 5..0 size - 1,
// then the 24-bit register address), then the data bytes. The bridge never
// inserts wait states: the header's last byte comes back as 0x01.
//
// Two things QEMU's device and swtpm do otherwise than the SPI TPM 2.0 chips
// the loader runs with, so the bridge answers as those chips do:
// - a ready TPM shows commandReady without stsValid; the chips show both;
// - swtpm answers a TPM 1.2 command (the loader's self-test probe) in TPM 2.0
//   format with TPM_RC_VALUE; the chips answer it TPM 1.2-shaped with
//   TPM_RC_BAD_TAG. The bridge keeps such a command from swtpm and answers it.
// Every TPM 2.0 command and response passes through unchanged.
#include "target/qemu-board/board.h"

namespace {

constexpr uint32_t kTisSpiBase = 0xD40000u;
constexpr uint32_t kTisSize = 0x5000u;  // five localities
constexpr uint32_t kStsOffset = 0x18u;
constexpr uint32_t kFifoOffset = 0x24u;
constexpr uint8_t kStsValid = 0x80u;
constexpr uint8_t kStsCommandReady = 0x40u;
constexpr uint8_t kStsGo = 0x20u;
constexpr uint8_t kStsDataAvail = 0x10u;
constexpr uint8_t kBadTagResponse[10] = {0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x1E};

// The command being written to the FIFO: its tag is held back until both
// bytes are known, then passed on (TPM 2.0) or the command kept (any other).
struct Command {
  uint32_t written;
  uint8_t tag[2];
  bool kept;
  bool answering;  // the bridge's own answer is being read
  uint32_t answer_pos;
};

Command g_cmd = {};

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

bool tpm2_tag(const uint8_t tag[2]) {
  return tag[0] == 0x80 && (tag[1] == 0x01 || tag[1] == 0x02);
}

uint8_t tis_read(volatile uint8_t *reg, uint32_t offset) {
  if (offset == kStsOffset) {
    if (g_cmd.answering) return g_cmd.answer_pos < sizeof(kBadTagResponse) ? kStsValid | kStsDataAvail : kStsValid;
    const uint8_t sts = *reg;
    return (sts & kStsCommandReady) != 0 ? static_cast<uint8_t>(sts | kStsValid) : sts;
  }
  if (offset == kFifoOffset && g_cmd.answering) {
    return g_cmd.answer_pos < sizeof(kBadTagResponse) ? kBadTagResponse[g_cmd.answer_pos++] : 0xFF;
  }
  return *reg;
}

void tis_write(volatile uint8_t *reg, uint32_t offset, uint8_t value) {
  if (offset == kStsOffset) {
    if (value == kStsCommandReady) g_cmd = {};  // a new command starts
    if (value == kStsGo && g_cmd.kept) {
      g_cmd.answering = true;
      return;
    }
  } else if (offset == kFifoOffset) {
    if (g_cmd.kept) return;
    if (g_cmd.written < 2) {
      g_cmd.tag[g_cmd.written++] = value;
      if (g_cmd.written < 2) return;
      if (!tpm2_tag(g_cmd.tag)) {
        g_cmd.kept = true;
        return;
      }
      *reg = g_cmd.tag[0];
    }
  }
  *reg = value;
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
  // Commands go through locality 0: the offsets compared are its own.
  const uint32_t offset = address + index - kTisSpiBase;
  if ((g_txn.header[0] & 0x80u) != 0) return tis_read(reg, offset);
  tis_write(reg, offset, out);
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

// PCR 13 read straight from the TIS registers at the hand-off and printed,
// so a test can compare what the TPM holds with an extend it computes. The
// kernel this board boots has no driver for the memory-mapped TIS.
#include "target/qemu-board/board.h"

namespace {

constexpr uint64_t kAccess = 0x00;
constexpr uint64_t kSts = 0x18;
constexpr uint64_t kFifo = 0x24;
constexpr uint8_t kAccessActive = 0x20;
constexpr uint8_t kAccessRequest = 0x02;
constexpr uint8_t kStsValid = 0x80;
constexpr uint8_t kStsReady = 0x40;
constexpr uint8_t kStsGo = 0x20;
constexpr uint8_t kStsData = 0x10;
constexpr uint32_t kPolls = 100000;  // 10 us apart: a second

// TPM2_PCR_Read of PCR 13 in the SHA-256 bank.
const uint8_t kPcrRead[] = {0x80, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x01, 0x7E,
                            0x00, 0x00, 0x00, 0x01, 0x00, 0x0B, 0x03, 0x00, 0x20, 0x00};
constexpr uint32_t kResponseSize = 62;  // header, counter, selection, one digest

volatile uint8_t *reg(uint64_t offset) {
  return reinterpret_cast<volatile uint8_t *>(static_cast<uintptr_t>(g_board.tis_base + offset));
}

bool wait_for(uint64_t offset, uint8_t mask) {
  for (uint32_t i = 0; i < kPolls; ++i) {
    if ((*reg(offset) & mask) == mask) return true;
    (void)efi_bs<EfiStallFn>(g_board.bs->stall)(10);
  }
  return false;
}

bool exchange(uint8_t *rsp) {
  *reg(kAccess) = kAccessRequest;
  if (!wait_for(kAccess, kAccessActive)) return false;
  *reg(kSts) = kStsReady;
  bool ok = wait_for(kSts, kStsReady);
  for (uint32_t i = 0; ok && i < sizeof(kPcrRead); ++i) *reg(kFifo) = kPcrRead[i];
  if (ok) *reg(kSts) = kStsGo;
  for (uint32_t i = 0; ok && i < kResponseSize; ++i) {
    ok = wait_for(kSts, kStsValid | kStsData);
    if (ok) rsp[i] = *reg(kFifo);
  }
  *reg(kSts) = kStsReady;
  *reg(kAccess) = kAccessActive;  // release
  return ok;
}

}  // namespace

void qb_print_pcr13(void) {
  if (g_board.tis_base == 0) return;
  uint8_t rsp[kResponseSize] = {};
  const bool ok = exchange(rsp);
  const uint32_t size = (uint32_t{rsp[2]} << 24) | (uint32_t{rsp[3]} << 16) | (uint32_t{rsp[4]} << 8) | rsp[5];
  const uint32_t code = (uint32_t{rsp[6]} << 24) | (uint32_t{rsp[7]} << 16) | (uint32_t{rsp[8]} << 8) | rsp[9];
  if (!ok || size != kResponseSize || code != 0) {
    qb_print("PCR 13 cannot be read (size %u, code 0x%x)\n", size, code);
    return;
  }
  char hex[65];
  static const char kDigits[] = "0123456789abcdef";
  for (uint32_t i = 0; i < 32; ++i) {
    hex[2 * i] = kDigits[rsp[kResponseSize - 32 + i] >> 4];
    hex[2 * i + 1] = kDigits[rsp[kResponseSize - 32 + i] & 0xF];
  }
  hex[64] = '\0';
  qb_print("PCR 13 (sha256) %s\n", hex);
}

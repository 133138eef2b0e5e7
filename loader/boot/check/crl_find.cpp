// The CRL run inside a flash CRL area: DER elements back to back from the
// first CRL (found by its signature algorithm) up to erased flash.
#include "loader/boot/check/cms_verify.h"
#include "platform/platform.h"

namespace {

// sha256WithRSAEncryption as DER: it opens the first CRL's tbsCertList.
const uint8_t kCrlMagic[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
const uint32_t kMagicLen = sizeof kCrlMagic;
// 30 82 LL LL 30 81 LL 02 01 01 30 0D, then the magic.
const uint32_t kMagicFromStart = 12;

bool magic_at(const uint8_t *p) {
  for (uint32_t i = 0; i < kMagicLen; i++) {
    if (p[i] != kCrlMagic[i]) return false;
  }
  return true;
}

// Total length of the SEQUENCEs back to back from start; stops at the first
// byte that is not 0x30 or at an element that does not fit.
uint32_t run_length(const uint8_t *area, uint32_t start, uint32_t size) {
  uint32_t sum = 0;
  uint32_t pos = start;
  while (pos < size && area[pos] == 0x30) {
    uint32_t remaining = size - pos;
    if (remaining < 2) break;
    uint8_t b = area[pos + 1];
    uint64_t total;
    if (b < 0x80) {
      total = (uint64_t)b + 2;
      log_print(LOG_PROGRESS, "simple len, 0x%x.", (uint32_t)total);
    } else {
      uint32_t count = b & 0x0Fu;
      if (count > remaining - 2) break;  // length bytes past the area's end
      uint32_t content = 0;
      for (uint32_t i = 0; i < count; i++) content = (content << 8) | area[pos + 2 + i];
      total = (uint64_t)content + count + 2;
    }
    if (total >= remaining) {
      log_print(LOG_ERROR, "[ERROR] len too long, 0x%x, 0x%x.", (uint32_t)total, remaining);
      break;
    }
    sum += (uint32_t)total;
    pos += (uint32_t)total;
  }
  return sum;
}

}  // namespace

uint32_t Crl_file_find(const uint8_t *area, CrlBlob *out, uint32_t size) {
  if (area == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Find crl file input para is null\r\n");
    return (uint32_t)-1;
  }
  if (size <= kMagicLen - 1) {
    log_print(LOG_ERROR, "[ERROR] Magic len to long, 0x%x", kMagicLen);
    log_print(LOG_PROGRESS, "Not found crl magic, 0x%x\r\n", (uint32_t)-1);
    return (uint32_t)-1;
  }
  uint32_t p = 0;
  bool found = false;
  for (; p <= size - kMagicLen; p++) {
    if (magic_at(area + p)) {
      found = true;
      break;
    }
  }
  if (!found) {
    log_print(LOG_PROGRESS, "Not found crl magic, 0x%x\r\n", (uint32_t)-1);
    return (uint32_t)-1;
  }
  if (p < kMagicFromStart) {
    log_print(LOG_ERROR, "[ERROR] Crl magic pos err 0x%x, maxlen 0x%x\r\n", p, size);
    return CRL_FIND_BAD_RUN;
  }
  uint32_t start = p - kMagicFromStart;
  log_print(LOG_PROGRESS, "Crl_file_find\r\n");
  uint32_t length = run_length(area, start, size);
  if (length == 0) {
    log_print(LOG_ERROR, "[ERROR] Parse crl len err, 0x%x\r\n", 0u);
    return CRL_FIND_BAD_RUN;
  }
  out->data = area + start;
  out->length = length;
  uint32_t c = crl_comp_integrity(out, out);
  if (c == 0 || c == 1) return 0;
  log_print(LOG_ERROR, "[ERROR] Crl is not integrity, ret %d\r\n", (int)c);
  return crl_comp_failed(c) ? CMS_VERIFY_SETUP_FAILED : (uint32_t)-1;
}

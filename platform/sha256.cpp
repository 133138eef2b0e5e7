// SHA-256 of a buffer through OpenSSL's SHA-256 steps. The low-level calls
// are deprecated in OpenSSL 3 but need no allocation, unlike EVP; this file
// is the one place that silences that deprecation.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "bounded/bounded.h"
#include "platform/platform.h"

static_assert(SHA256_DIGEST_LEN == SHA256_DIGEST_LENGTH, "digest size");
static_assert(sizeof(size_t) >= sizeof(uint64_t), "lengths pass to SHA256_Update whole");

void sha256_calc(const void *data, uint64_t length, uint8_t *out) {
  if (data == nullptr || out == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Input para is err\r\n");
    return;
  }
  SHA256_CTX ctx;
  bool ok = SHA256_Init(&ctx) == 1;
  if (ok && length != 0) ok = SHA256_Update(&ctx, data, static_cast<size_t>(length)) == 1;
  if (ok) ok = SHA256_Final(out, &ctx) == 1;
  OPENSSL_cleanse(&ctx, sizeof(ctx));
  if (!ok) {
    // A failed digest must not pass for a valid one.
    (void)memset_s(out, SHA256_DIGEST_LEN, SHA256_DIGEST_LEN);
    log_print(LOG_ERROR, "[ERROR] Sha256 calc failed\r\n");
  }
}

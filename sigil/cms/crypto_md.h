// OpenSSL digest steps shared by the hash and the verification contexts of
// the crypto adapter; nothing outside the adapter includes this.
#ifndef TESSARIN_SIGIL_CMS_CRYPTO_MD_H
#define TESSARIN_SIGIL_CMS_CRYPTO_MD_H

#include <stdint.h>

#include <openssl/evp.h>

// SHA-256/384/512 for AOID 43/44/45, else NULL.
const EVP_MD *InternalCryptoDigest(uint32_t digestAoid);
// Frees any digest in *mdctx, then starts a new one there. An unknown AOID
// or OpenSSL failure: SIGIL_ERR_GENERIC with *mdctx NULL.
[[nodiscard]] uint32_t InternalCryptoStartDigest(EVP_MD_CTX **mdctx, uint32_t digestAoid);
// EVP_DigestFinal_ex into out (room for 64). Failure: SIGIL_ERR_GENERIC.
[[nodiscard]] uint32_t InternalCryptoFinishDigest(EVP_MD_CTX *mdctx, uint8_t *out, uint32_t *outLen);
// Resets and frees *mdctx when set, and clears it.
void InternalCryptoFreeDigest(EVP_MD_CTX **mdctx);

#endif

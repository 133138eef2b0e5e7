// The library's one door to OpenSSL for digests and signature checks.
// Contexts are cleared at creation and hold OpenSSL objects only between a
// successful init and their free, so freeing one is always safe.
#ifndef TESSARIN_SIGIL_CMS_CRYPTO_H
#define TESSARIN_SIGIL_CMS_CRYPTO_H

#include <stdint.h>

#include "sigil/cms/verify_info.h"

#define SIGIL_DIGEST_MAX 64u

struct SigilHashCtx;
struct SigilCryptoVerifyCtx;

// A cleared hash context. SIGIL_ERR_NO_MEMORY or SIGIL_ERR_PARAM.
[[nodiscard]] uint32_t InternalCryptoHashCtxNew(SigilHashCtx **out);
// Starts SHA-256/384/512 (AOID 43/44/45). NULL ctx: SIGIL_ERR_PARAM; another
// AOID or an OpenSSL failure: SIGIL_ERR_GENERIC with the digest freed.
[[nodiscard]] uint32_t InternalCryptoHashInit(SigilHashCtx *ctx, uint32_t digestAoid);
// No context or digest: SIGIL_ERR_PARAM; NULL data or length 0: 0, nothing
// done; OpenSSL failure: SIGIL_ERR_GENERIC.
[[nodiscard]] uint32_t InternalCryptoHashUpdate(SigilHashCtx *ctx, const uint8_t *data, uint32_t length);
// Finishes the digest into out (room for 64) and resets it for a new init.
// No digest: SIGIL_ERR_PARAM; OpenSSL failure: SIGIL_ERR_GENERIC.
[[nodiscard]] uint32_t InternalCryptoHashFinal(SigilHashCtx *ctx, uint8_t *out, uint32_t *outLen);
// NULL ignored.
void InternalCryptoHashCtxFree(SigilHashCtx *ctx);
// One-shot digest of data into out (room for 64); each failing step logged.
[[nodiscard]] uint32_t InternalHashContent(const uint8_t *data, uint32_t length, uint32_t digestAoid, uint8_t *out,
                                           uint32_t *outLen);

// A cleared verification context. SIGIL_ERR_NO_MEMORY or SIGIL_ERR_PARAM.
[[nodiscard]] uint32_t InternalCryptoVerifyCtxNew(SigilCryptoVerifyCtx **out);
// Builds the public key from info (RSA and RSASSA-PSS from n and e; ECDSA from
// curve and point) and starts its digest; the info may be freed afterwards.
// Missing ctx, info or integers: SIGIL_ERR_PARAM; a key or digest OpenSSL
// will not take: SIGIL_ERR_GENERIC with nothing kept.
[[nodiscard]] uint32_t InternalCryptoVerifyInit(SigilCryptoVerifyCtx *ctx, const SigilVerifyInfo *info);
// Feeds the digest (empty input too). No context or digest: SIGIL_ERR_PARAM.
[[nodiscard]] uint32_t InternalCryptoVerifyUpdate(SigilCryptoVerifyCtx *ctx, const uint8_t *data, uint32_t length);
// Finishes the digest and checks the signature: PKCS#1 v1.5 or PSS (RSA values
// shorter than the key are left-padded to its size, longer ones do not
// verify), or a DER ECDSA-Sig-Value. 0 with *result 1 or 0; missing context,
// key or digest: SIGIL_ERR_PARAM; padding buffer: SIGIL_ERR_NO_MEMORY;
// OpenSSL failure (an RSA refusal without the RSA code's reason, a key
// without a size): SIGIL_ERR_GENERIC, *result untouched.
[[nodiscard]] uint32_t InternalCryptoVerifyFinal(SigilCryptoVerifyCtx *ctx, const uint8_t *signature, uint32_t length,
                                                 uint32_t *result);
// NULL ignored.
void InternalCryptoVerifyCtxFree(SigilCryptoVerifyCtx *ctx);

#endif

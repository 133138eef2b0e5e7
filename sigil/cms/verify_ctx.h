// Layout of the verification context behind the opaque SigilVerifyCtx, and
// the verification handle of one accepted signer.
#ifndef TESSARIN_SIGIL_CMS_VERIFY_CTX_H
#define TESSARIN_SIGIL_CMS_VERIFY_CTX_H

#include <stdint.h>

#include "sigil/list.h"
#include "sigil/pki/store.h"
#include "sigil/sigil.h"

// Written at creation; every call but destroy refuses another value.
#define SIGIL_VERIFY_CTX_SIZE_WORD 384u
// Extended key usage a content signer needs.
#define SIGIL_USAGE_CODE_SIGNING 1u
#define SIGIL_USAGE_RELEASE_SIGNING 2u
#define SIGIL_MAX_PATH_DEPTH 10u

struct SigilVerifyCtx {
  uint64_t size;         // SIGIL_VERIFY_CTX_SIZE_WORD
  SigilList buffers;     // owned DER buffers the stored objects point into
  SigilPkiStore *store;  // created with the context
  SigilList handles;     // SigilVerifyHandle, from begin to final
  int64_t verifyTime;    // seconds since 1970 at which dates are judged
  uint32_t crlError;     // outcome of the latest CRL choice
  uint32_t depth;        // path verification nesting
  uint32_t usage;        // SIGIL_USAGE_*; 1 at creation
};

struct SigilHashCtx;
struct SigilCryptoVerifyCtx;

#define SIGIL_HANDLE_DIGEST_MAX 64u
#define SIGIL_HANDLE_SIGNATURE_MAX 516u

// One accepted signer: a running digest (signer with signed attributes) or a
// running signature check (signer without them).
struct SigilVerifyHandle {
  SigilHashCtx *hashCtx;
  uint32_t digestAoid;
  uint8_t digest[SIGIL_HANDLE_DIGEST_MAX];
  uint32_t digestLen;
  SigilCryptoVerifyCtx *verifyCtx;
  uint8_t signature[SIGIL_HANDLE_SIGNATURE_MAX];
  uint32_t signatureLen;
};

// NULL: SIGIL_ERR_NO_CONTEXT; size word not 384: SIGIL_ERR_SIZE_WORD; else 0.
[[nodiscard]] uint32_t InternalCheckVerifyCtx(const SigilVerifyCtx *ctx);

#endif

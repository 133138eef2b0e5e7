// Checks of one SignerInfo and the handles made from it (content signers
// and timestamp signers alike).
#ifndef TESSARIN_SIGIL_CMS_SIGNER_CHECKS_H
#define TESSARIN_SIGIL_CMS_SIGNER_CHECKS_H

#include <stdint.h>

#include "sigil/asn1/records.h"
#include "sigil/cms/verify_ctx.h"

// 0 when an entry of set has the algorithm's OID and raw parameters (NULL
// parameters equal absent ones); else SIGIL_ERR_SIG_VERIFY, not logged.
[[nodiscard]] uint32_t InternalCheckDigestAlgListed(const SigilDigestAlgList *set, const SigilDigestAlgId *alg);
// The signer's content-type attribute must equal the signed data's
// eContentType (a missing attribute never does): else SIGIL_ERR_SIG_VERIFY,
// logged "eContentType is not Uniform.".
[[nodiscard]] uint32_t InternalCheckContrnType(const SigilSignerInfo *signer, const SigilPkcs7Signed *signedData);
// The signer's signature over its signed attributes (re-tagged as a SET),
// with cert's key: 0 with *result 1 or 0, else the failing step's code.
[[nodiscard]] uint32_t SigilPkcs7DetachedSignatureVerify(const SigilSignerInfo *signer, const SigilCert *cert,
                                                         uint32_t *result);
// A new zeroed handle with the signer's digest algorithm and message-digest
// attribute (digest not supported: SIGIL_ERR_DIGEST_ALG; attribute above 64
// bytes: SIGIL_ERR_DIGEST_ATTR_TOO_LONG). *out NULL on failure.
[[nodiscard]] uint32_t InternalGetDigestFromSignerInfo(const SigilSignerInfo *signer, SigilVerifyHandle **out);
// A hashing handle for a signer with signed attributes. A handle of the same
// digest algorithm already expecting the same digest makes this one
// redundant (0, nothing added); another digest: SIGIL_ERR_DIGEST_CONFLICT.
[[nodiscard]] uint32_t InternalAddSignerInfoToVerifyProcess(SigilVerifyCtx *ctx, const SigilSignerInfo *signer);
// A signature handle for a signer without signed attributes: the signature
// (at most 516 bytes, else SIGIL_ERR_SIG_TOO_LONG) is checked over the
// content itself at final.
[[nodiscard]] uint32_t InternalCreateVerifyHandle(SigilVerifyCtx *ctx, const SigilSignerInfo *signer,
                                                  const SigilCert *cert);

#endif

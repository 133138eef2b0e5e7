// The RFC 3161 timestamp token every signer carries over its signature
// value: its genTime becomes the context's verify time, and its signer (a
// time-stamping authority of the store) is verified at that time.
#ifndef TESSARIN_SIGIL_CMS_TIMESTAMP_H
#define TESSARIN_SIGIL_CMS_TIMESTAMP_H

#include <stdint.h>

#include "sigil/asn1/records.h"
#include "sigil/cms/verify_ctx.h"

// Decodes and checks the signer's token; on success ctx->verifyTime is its
// genTime. No token: SIGIL_ERR_PARAM. The token's certificates and CRLs join
// the store. Nothing decoded survives the call.
[[nodiscard]] uint32_t InternalVerifyTimeStamp(SigilVerifyCtx *ctx, const SigilSignerInfo *signer);
// The TSTInfo (tstInfo: the DER inside the token's eContent): content type,
// imprint over the signer's signature value, genTime into ctx->verifyTime.
[[nodiscard]] uint32_t InternalVerifyTstInfo(SigilVerifyCtx *ctx, const SigilSignerInfo *signer,
                                             const SigilPkcs7Signed *token, const SigilAsnOcts *tstInfo);
// The token's signer: its certificate verified for time stamping, its
// signature over its signed attributes and their digest of the TSTInfo.
[[nodiscard]] uint32_t InternalVerifySignerInfo(SigilVerifyCtx *ctx, const SigilPkcs7Signed *token,
                                                const SigilAsnOcts *tstInfo, const SigilSignerInfo *tokenSigner);
// The token signer's signature (SIGIL_ERR_SIG_VERIFY unless valid) and its
// message digest against the TSTInfo's (SIGIL_ERR_TS_DIGEST).
[[nodiscard]] uint32_t InternalVerifyAttributeSign(SigilVerifyCtx *ctx, const SigilSignerInfo *tokenSigner,
                                                   const SigilCert *cert, const SigilAsnOcts *tstInfo);

#endif

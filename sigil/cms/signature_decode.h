// A detached CMS signature, DER or PEM, into SigilPkcs7Signed.
#ifndef TESSARIN_SIGIL_CMS_SIGNATURE_DECODE_H
#define TESSARIN_SIGIL_CMS_SIGNATURE_DECODE_H

#include <stdint.h>

#include "sigil/asn1/records.h"
#include "sigil/cms/verify_ctx.h"

// 37 bytes or less: SIGIL_ERR_INPUT_FORMAT. Input beginning with "-----BEGIN"
// is PEM (SigilPemDecodeCms); otherwise DER, decoded in place (not copied:
// it must outlive the record and what the store takes from it). A failed
// decode is SIGIL_ERR_CMS_DECODE, except a decoder that could not run (no
// memory, say), whose own code is returned. On success the caller frees *out with
// SigilPkcs7FreeSigned.
[[nodiscard]] uint32_t SigilDecodeSignature(SigilVerifyCtx *ctx, const uint8_t *input, uint32_t length,
                                            SigilPkcs7Signed **out);
// "-----BEGIN CMS-----" / "-----BEGIN PKCS7-----" armour: the Base64 body is
// decoded into a DER buffer that goes into ctx->buffers (the record points
// into it). Other labels or a missing END: SIGIL_ERR_INPUT_FORMAT.
[[nodiscard]] uint32_t SigilPemDecodeCms(SigilVerifyCtx *ctx, const uint8_t *input, uint32_t length,
                                         SigilPkcs7Signed **out);

#endif

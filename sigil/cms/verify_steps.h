// The signer verification behind begin, update and final: begin checks every
// signer (timestamp, certificate path, signature over its signed attributes)
// and registers one handle per signer; update feeds the content to every
// handle; final compares each handle's digest or checks its signature.
#ifndef TESSARIN_SIGIL_CMS_VERIFY_STEPS_H
#define TESSARIN_SIGIL_CMS_VERIFY_STEPS_H

#include <stdint.h>

#include "sigil/asn1/records.h"
#include "sigil/cms/verify_ctx.h"

// Stores the signature's certificates and CRLs, verifies every signer at its
// timestamp's genTime and registers its handle, then links the issuers of
// everything stored. The first failing step's code (logged); handles of
// earlier begins stay.
[[nodiscard]] uint32_t InternalVerifyCms(SigilVerifyCtx *ctx, const SigilPkcs7Signed *signedData);
// Feeds one piece of content to one handle; a handle with nothing to feed:
// SIGIL_ERR_NO_HANDLE.
[[nodiscard]] uint32_t InternalVerifyHandleUpdate(SigilVerifyHandle *handle, const uint8_t *content, uint32_t length);
// Finishes one handle: *match 1 when the content's digest equals the signer's
// message digest, or the signer's signature over the content verifies.
[[nodiscard]] uint32_t InternalVerifyHandleFinal(SigilVerifyHandle *handle, uint32_t *match);
// Frees a handle and what it runs; NULL ignored. Also a list release operation.
void InternalFreeVerifyHandle(void *handle);

#endif

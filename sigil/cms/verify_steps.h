// The signer verification steps behind begin, update and final. They are
// not built yet: each reports SIGIL_ERR_NOT_BUILT (never a silent success)
// until the signature, path and timestamp checks land behind them.
#ifndef TESSARIN_SIGIL_CMS_VERIFY_STEPS_H
#define TESSARIN_SIGIL_CMS_VERIFY_STEPS_H

#include <stdint.h>

#include "sigil/asn1/records.h"
#include "sigil/cms/verify_ctx.h"

// Store the signature's certificates and CRLs, verify every signer with its
// timestamp, register one handle per signer. Not built: SIGIL_ERR_NOT_BUILT.
[[nodiscard]] uint32_t InternalVerifyCms(SigilVerifyCtx *ctx, const SigilPkcs7Signed *signedData);
// Feed one piece of content to one handle. Not built: SIGIL_ERR_NOT_BUILT.
[[nodiscard]] uint32_t InternalVerifyHandleUpdate(SigilVerifyHandle *handle, const uint8_t *content,
                                                  uint32_t length);
// Finish one handle: *match 1 when digest or signature matches. Not built:
// SIGIL_ERR_NOT_BUILT.
[[nodiscard]] uint32_t InternalVerifyHandleFinal(SigilVerifyHandle *handle, uint32_t *match);
// Frees a handle and what it runs; NULL ignored. Also a list release operation.
void InternalFreeVerifyHandle(void *handle);

#endif

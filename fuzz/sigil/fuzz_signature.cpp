// A detached signature as begin receives it, DER (decoded in place) or PEM
// (armour and Base64 first), through a verification context.
#include "fuzz/sigil/view_check.h"
#include "sigil/cms/signature_decode.h"
#include "sigil/cms/signed_data.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/sigil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return 0;
  SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
  SigilVerifyCtx *ctx = nullptr;
  if (SigilVerifyCreateCtx(&ctx, &params) != 0) sigil_fuzz::fail("context creation");
  SigilPkcs7Signed *p = nullptr;
  if (SigilDecodeSignature(ctx, data, static_cast<uint32_t>(size), &p) == 0) {
    sigil_fuzz::ViewCheck check;
    check.allow(data, size);
    check.allow_buffers(ctx->buffers);
    check.signed_data(*p);
    SigilPkcs7FreeSigned(p);
  }
  if (SigilVerifyDestroyCtx(ctx) != 0) sigil_fuzz::fail("context destruction");
  sigil_fuzz::expect_heap_empty();
  return 0;
}

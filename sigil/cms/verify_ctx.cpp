// Creation, check and destruction of the verification context.
#include "sigil/cms/verify_ctx.h"

#include "sigil/cms/verify_steps.h"
#include "sigil/memory.h"
#include "sigil/result.h"
#include "sigil/sigil.h"

uint32_t InternalCheckVerifyCtx(const SigilVerifyCtx *ctx) {
  if (ctx == nullptr) {
    return SIGIL_ERR_NO_CONTEXT;
  }
  return ctx->size == SIGIL_VERIFY_CTX_SIZE_WORD ? SIGIL_OK : SIGIL_ERR_SIZE_WORD;
}

uint32_t SigilVerifyCreateCtx(SigilVerifyCtx **ctx, const SigilCtxCreateParams *params) {
  if (ctx == nullptr || params == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  if (params->size != SIGIL_CREATE_PARAMS_SIZE) {
    return SIGIL_ERR_SIZE_WORD;
  }
  SigilVerifyCtx *created = nullptr;
  uint32_t rc = InternalMallocZero(&created, sizeof(SigilVerifyCtx));
  if (rc != SIGIL_OK) {
    return rc;
  }
  // The store is allocated before *ctx is written, so a caller never receives a context without
  // one. On failure the half-built context is freed and *ctx keeps its old value.
  SigilPkiStore *store = nullptr;
  rc = InternalMallocZero(&store, sizeof(SigilPkiStore));
  if (rc != SIGIL_OK) {
    InternalFree(created);
    return rc;
  }
  created->store = store;
  // The zeroed value 0 is neither of the two usages and would accept no signer, so a default is
  // needed.
  created->usage = SIGIL_USAGE_CODE_SIGNING;
  created->size = SIGIL_VERIFY_CTX_SIZE_WORD;
  *ctx = created;
  return SIGIL_OK;
}

uint32_t SigilVerifyDestroyCtx(SigilVerifyCtx *ctx) {
  if (ctx == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // Stored objects point into the DER held by ctx->buffers, so the store is cleared before those
  // buffers are freed.
  if (ctx->store != nullptr) {
    InternalStoreClear(ctx->store);
    InternalFree(ctx->store);
    ctx->store = nullptr;
  }
  InternalListClear(&ctx->handles, InternalFreeVerifyHandle);
  InternalListClear(&ctx->buffers, InternalFreeItem);
  InternalFree(ctx);
  return SIGIL_OK;
}

// Verification handles: one per accepted signer, fed with the content by
// update and finished by final. A handle holds copies, never a pointer into
// the signature or the content.
#include "bounded/bounded.h"
#include "sigil/asn1/aoid.h"
#include "sigil/cms/crypto.h"
#include "sigil/cms/signer_checks.h"
#include "sigil/cms/verify_info.h"
#include "sigil/cms/verify_steps.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/result.h"

// Builds a handle that carries an expected digest but no running context.
// InternalAddSignerInfoToVerifyProcess adds a hash context to it, while the timestamp check reads
// just the algorithm and digest. The caller owns the result and releases it with
// InternalFreeVerifyHandle.
uint32_t InternalGetDigestFromSignerInfo(const SigilSignerInfo *signer, SigilVerifyHandle **out) {
  const char *name = "InternalGetDigestFromSignerInfo";
  if (signer == nullptr || out == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  *out = nullptr;
  SigilVerifyHandle *handle = nullptr;
  uint32_t rc = InternalMallocZero(&handle, sizeof(SigilVerifyHandle));
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  const SigilAsnOcts &digest = signer->signedAttrs.messageDigest;
  // The algorithm is settled first, then the length against the fixed array: a 32-byte SHA-256
  // digest is copied, 65 bytes are refused. An empty attribute skips the copy and leaves a
  // digestLen of 0, which no real digest matches at final.
  handle->digestAoid = InternalGetDigestAoid(&signer->digestAlgorithm.algorithm);
  if (handle->digestAoid == AOID_UNKNOWN) {
    rc = SIGIL_ERR_DIGEST_ALG;
  } else if (digest.length > SIGIL_HANDLE_DIGEST_MAX) {
    rc = SIGIL_ERR_DIGEST_ATTR_TOO_LONG;
  } else if (digest.length > 0) {
    const int copied = memcpy_s(handle->digest, SIGIL_HANDLE_DIGEST_MAX, digest.data, digest.length);
    rc = copied == EOK ? SIGIL_OK : static_cast<uint32_t>(copied);
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    // A plain free is enough, because the handle owns no context yet.
    InternalFree(handle);
    return rc;
  }
  handle->digestLen = digest.length;
  *out = handle;
  return SIGIL_OK;
}

namespace {

// 0 when no handle of this digest exists; 1 when one already expects the
// same digest; SIGIL_ERR_DIGEST_CONFLICT when one expects another.
[[nodiscard]] uint32_t CompareWithHandles(const SigilList *handles, const SigilVerifyHandle *fresh, bool *redundant) {
  *redundant = false;
  // The first handle with the same algorithm decides the outcome, since signers sharing an
  // algorithm must agree on the digest. With one SHA-256 handle present, a second SHA-256 signer
  // is either redundant or a conflict, while a SHA-384 signer matches nothing and gets its own
  // handle.
  for (uint32_t i = 0; i < handles->count; i++) {
    const SigilVerifyHandle *old = static_cast<const SigilVerifyHandle *>(handles->items[i]);
    if (old->digestAoid != fresh->digestAoid) {
      continue;
    }
    if (old->digestLen != fresh->digestLen || InternalMemCmp(old->digest, fresh->digest, fresh->digestLen) != 0) {
      return SIGIL_ERR_DIGEST_CONFLICT;
    }
    *redundant = true;
    return SIGIL_OK;
  }
  return SIGIL_OK;
}

}  // namespace

uint32_t InternalAddSignerInfoToVerifyProcess(SigilVerifyCtx *ctx, const SigilSignerInfo *signer) {
  const char *name = "InternalAddSignerInfoToVerifyProcess";
  if (ctx == nullptr || signer == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  SigilVerifyHandle *handle = nullptr;
  uint32_t rc = InternalGetDigestFromSignerInfo(signer, &handle);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  bool redundant = false;
  rc = CompareWithHandles(&ctx->handles, handle, &redundant);
  // The hash is started before the push, so a handle in the list is ready for
  // InternalVerifyHandleUpdate.
  if (rc == SIGIL_OK && !redundant) {
    rc = InternalCryptoHashCtxNew(&handle->hashCtx);
    if (rc == SIGIL_OK) {
      rc = InternalCryptoHashInit(handle->hashCtx, handle->digestAoid);
    }
    if (rc == SIGIL_OK) {
      rc = InternalListPush(&ctx->handles, handle);
    }
    // From here the list owns the handle, so this path must return before the release below.
    if (rc == SIGIL_OK) {
      return SIGIL_OK;
    }
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
  }
  // Reached by a redundant handle, where rc is 0, and by failures. In both cases the list did not
  // take the handle.
  InternalFreeVerifyHandle(handle);
  return rc;
}

namespace {

// The handle's verification context started with the signer's key, and its
// copy of the signature.
[[nodiscard]] uint32_t StartSignatureHandle(SigilVerifyHandle *handle, const SigilVerifyInfo *info,
                                            const SigilSignerInfo *signer) {
  // The context is stored in the handle at once, so when a later step fails the caller releases it
  // together with the handle.
  uint32_t rc = InternalCryptoVerifyCtxNew(&handle->verifyCtx);
  if (rc == SIGIL_OK) {
    rc = InternalCryptoVerifyInit(handle->verifyCtx, info);
  }
  if (rc != SIGIL_OK) {
    return rc;
  }
  const SigilAsnOcts &signature = signer->signature;
  // The signature is kept in a fixed array until final, hence the limit: the 512 bytes of a
  // 4096-bit RSA signature fit, 517 are refused.
  if (signature.length > SIGIL_HANDLE_SIGNATURE_MAX) {
    return SIGIL_ERR_SIG_TOO_LONG;
  }
  if (signature.length > 0) {
    const int copied = memcpy_s(handle->signature, SIGIL_HANDLE_SIGNATURE_MAX, signature.data, signature.length);
    if (copied != EOK) {
      return static_cast<uint32_t>(copied);
    }
  }
  handle->signatureLen = signature.length;
  return SIGIL_OK;
}

}  // namespace

// Leaves hashCtx null, which is how update and final recognise a signature handle. Content is fed
// to it later, and the signature copied now is compared only at final.
uint32_t InternalCreateVerifyHandle(SigilVerifyCtx *ctx, const SigilSignerInfo *signer, const SigilCert *cert) {
  const char *name = "InternalCreateVerifyHandle";
  if (ctx == nullptr || signer == nullptr || cert == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  SigilVerifyHandle *handle = nullptr;
  uint32_t rc = InternalMallocZero(&handle, sizeof(SigilVerifyHandle));
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  SigilVerifyInfo *info = nullptr;
  rc = SigilCreateVerifyInfo(&info);
  if (rc != SIGIL_OK) {
    // No context has been attached to the handle at this point, so freeing the memory alone
    // suffices.
    InternalFree(handle);
    return rc;
  }
  rc = SigilGetCmsVerifyInfo(signer, cert, info);
  if (rc == SIGIL_OK) {
    rc = StartSignatureHandle(handle, info, signer);
  }
  if (rc == SIGIL_OK) {
    rc = InternalListPush(&ctx->handles, handle);
  }
  // info is released on success too, while the handle lives on until final. The running
  // verification context must therefore not depend on info after its init.
  SigilFreeVerifyInfo(info);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    InternalFreeVerifyHandle(handle);
  }
  return rc;
}

// Can be called repeatedly with consecutive pieces of the content; they have to arrive in order,
// because they feed one running computation. The context that is set selects the branch, and a
// handle with neither gives SIGIL_ERR_NO_HANDLE.
uint32_t InternalVerifyHandleUpdate(SigilVerifyHandle *handle, const uint8_t *content, uint32_t length) {
  if (handle == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  if (handle->hashCtx != nullptr) {
    return InternalCryptoHashUpdate(handle->hashCtx, content, length);
  }
  if (handle->verifyCtx != nullptr) {
    return InternalCryptoVerifyUpdate(handle->verifyCtx, content, length);
  }
  return SIGIL_ERR_NO_HANDLE;
}

// Clears *match before the work starts, so a failing step does not leave an earlier value behind.
// A return of 0 with *match 0 means the check ran and the content did not fit.
uint32_t InternalVerifyHandleFinal(SigilVerifyHandle *handle, uint32_t *match) {
  if (handle == nullptr || match == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  *match = 0;
  // Without a hash context this is a signature handle, and the copy made at creation is checked
  // against the content fed so far.
  if (handle->hashCtx == nullptr) {
    if (handle->verifyCtx == nullptr) {
      return SIGIL_ERR_SIG_VERIFY;
    }
    return InternalCryptoVerifyFinal(handle->verifyCtx, handle->signature, handle->signatureLen, match);
  }
  uint8_t digest[SIGIL_DIGEST_MAX];
  uint32_t digestLen = 0;
  // Finishes the running hash, so a handle gives its answer once. The computed length must equal
  // the attribute's before bytes are compared: 32 computed bytes against an attribute of 20 leave
  // *match at 0.
  const uint32_t rc = InternalCryptoHashFinal(handle->hashCtx, digest, &digestLen);
  if (rc != SIGIL_OK) {
    return rc;
  }
  *match = digestLen == handle->digestLen && InternalMemCmp(digest, handle->digest, digestLen) == 0 ? 1u : 0u;
  return SIGIL_OK;
}

// Takes a void pointer so that it can serve as the item callback of InternalListClear, as in
// SigilVerifyDestroyCtx. A handle is built with one kind of context at most, so at least one of
// the two context releases receives null.
void InternalFreeVerifyHandle(void *item) {
  SigilVerifyHandle *handle = static_cast<SigilVerifyHandle *>(item);
  if (handle == nullptr) {
    return;
  }
  InternalCryptoHashCtxFree(handle->hashCtx);
  InternalCryptoVerifyCtxFree(handle->verifyCtx);
  InternalFree(handle);
}

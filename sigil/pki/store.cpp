/*
 * Fills the context's store with certificates and CRLs, leaving out duplicates, and empties it
 * again. Objects are shared with the source list, not copied, so storing one adds a reference that
 * stands for the store's own hold. Adding stops at the first failure, and what was stored before
 * it stays. Certificates from a CMS message pass through the same code as others, but with
 * self-signed ones left out.
 */
#include "sigil/pki/store.h"

#include "sigil/asn1/aoid.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/log.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/find.h"
#include "sigil/result.h"

namespace {

// 0 to store, 1 when already stored, else the failure code.
[[nodiscard]] uint32_t CompareWithStored(const SigilPkiStore *store, const SigilCert *cert, bool *stored) {
  *stored = false;
  for (uint32_t i = 0; i < store->certs.count; i++) {
    const SigilCert *other = static_cast<const SigilCert *>(store->certs.items[i]);
    // The signature serves as the identity. Equal signatures over equal content mean a duplicate,
    // while equal signatures over different content are refused as a conflict.
    if (InternalCompareOcts(&other->signatureValue, &cert->signatureValue) != 0) {
      continue;
    }
    if (InternalCompareOcts(&other->tbsRaw, &cert->tbsRaw) != 0) {
      return SIGIL_ERR_CERT_CONFLICT;
    }
    *stored = true;
    return SIGIL_OK;
  }
  return SIGIL_OK;
}

[[nodiscard]] uint32_t StoreOneCert(SigilVerifyCtx *ctx, SigilCert *cert) {
  if (ctx == nullptr || ctx->store == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  bool stored = false;
  uint32_t rc = CompareWithStored(ctx->store, cert, &stored);
  // A duplicate returns SIGIL_OK without taking a reference.
  if (rc != SIGIL_OK || stored) {
    return rc;
  }
  rc = InternalListPush(&ctx->store->certs, cert);
  // Counted only after the push succeeded; otherwise a failed push would leave a reference that
  // nothing gives back.
  if (rc == SIGIL_OK) {
    cert->refCount++;
  }
  return rc;
}

}  // namespace

uint32_t InternalAddCertToStore(SigilVerifyCtx *ctx, const SigilList *list, uint32_t allowRoot) {
  // An empty list is an error here, while InternalAddCrlToStore accepts one.
  if (list == nullptr || list->count == 0) {
    return SIGIL_ERR_GENERIC;
  }
  for (uint32_t i = 0; i < list->count && i < SIGIL_LIST_CAPACITY; i++) {
    SigilCert *cert = static_cast<SigilCert *>(list->items[i]);
    if (cert == nullptr) {
      continue;
    }
    if (allowRoot == 0) {
      uint32_t isSelf = 0;
      const uint32_t rc = InternalCheckSelfSigned(cert, &isSelf);
      if (rc != SIGIL_OK) {
        SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalAddCertToStore", rc, "Failed to check self sign for certificate.");
        // A failed check ends the whole call, whereas a root that is merely not allowed is skipped
        // and the rest go on.
        return rc;
      }
      if (isSelf == 1) {
        SIGIL_LOG_MSG(SIGIL_LOG_NOTICE, "InternalAddCertToStore", 0,
                      "There is a root certificate, which is not allowed when add crl or cms.");
        continue;
      }
    }
    const uint32_t rc = StoreOneCert(ctx, cert);
    if (rc != SIGIL_OK) {
      SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalAddCertToStore", rc, "Failed to add certificate into PKI context.");
      return rc;
    }
  }
  return SIGIL_OK;
}

uint32_t InternalAddCrlToStore(SigilVerifyCtx *ctx, const SigilList *list) {
  if (list == nullptr) {
    return SIGIL_OK;
  }
  for (uint32_t i = 0; i < list->count && i < SIGIL_LIST_CAPACITY; i++) {
    SigilCrl *crl = static_cast<SigilCrl *>(list->items[i]);
    if (crl == nullptr) {
      continue;
    }
    // Tested only once there is a CRL to store, so a list without any succeeds even with no
    // context.
    if (ctx == nullptr || ctx->store == nullptr) {
      return SIGIL_ERR_PARAM;
    }
    bool stored = false;
    for (uint32_t j = 0; j < ctx->store->crls.count && !stored; j++) {
      const SigilCrl *other = static_cast<const SigilCrl *>(ctx->store->crls.items[j]);
      // The signature alone decides for CRLs; there is no conflict result as for certificates.
      stored = InternalCompareOcts(&other->signatureValue, &crl->signatureValue) == 0;
    }
    if (stored) {
      continue;
    }
    const uint32_t rc = InternalListPush(&ctx->store->crls, crl);
    if (rc != SIGIL_OK) {
      return rc;
    }
    crl->refCount++;
  }
  return SIGIL_OK;
}

uint32_t InternalAddCmsCertsAndCrls(SigilVerifyCtx *ctx, const SigilPkcs7Signed *signedData) {
  if (signedData == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // The count is tested because InternalAddCertToStore fails on an empty list, and a message may
  // carry no certificates. The 0 keeps self-signed certificates of the message out of the store,
  // where VerifyPath would accept them as roots.
  if (signedData->signedData.certList.count > 0) {
    const uint32_t rc = InternalAddCertToStore(ctx, &signedData->signedData.certList, 0);
    if (rc != SIGIL_OK) {
      return rc;
    }
  }
  if (signedData->signedData.crlList.count > 0) {
    return InternalAddCrlToStore(ctx, &signedData->signedData.crlList);
  }
  return SIGIL_OK;
}

void InternalStoreClear(SigilPkiStore *store) {
  if (store == nullptr) {
    return;
  }
  // The lists go through the release callbacks, so an object that is still referenced elsewhere is
  // not freed by clearing the store.
  InternalListClear(&store->certs, InternalCertReleaseItem);
  InternalListClear(&store->crls, InternalCrlReleaseItem);
}

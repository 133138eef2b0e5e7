/*
 * Decodes a ContentInfo into one record and then turns its embedded certificates and CRLs into
 * objects held by the record's two lists. The template decoder fills the record, the content type
 * and versions are checked, and one shared loop, driven by a small description of each kind,
 * builds first the certificates and then the CRLs. The record owns both lists, so a single release
 * function undoes every stage. Input found bad gives SIGIL_ERR_SIGNED_DATA, while a template or
 * object decoder that could not run keeps its own code.
 */
#include "sigil/cms/signed_data.h"

#include "sigil/asn1/aoid.h"
#include "sigil/asn1/decoder.h"
#include "sigil/asn1/templates.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/result.h"

namespace {

// Versions 1 and 3 (version & ~2 == 1); a missing version reads 0.
bool VersionAccepted(uint32_t version) {
  // Clearing bit 1 maps 3 to 1 and leaves 1 alone, while 2 becomes 0 and 5 stays 5, so both are
  // refused.
  return (version & ~2u) == 1u;
}

[[nodiscard]] uint32_t CheckOidAndVersion(const SigilPkcs7Signed *record) {
  const SigilAoidRow *row = InternalFindAoidRow(AOID_PKCS7_SIGNEDDATA);
  if (row == nullptr || InternalCompareOcts(&record->contentType, &row->oid) != 0) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalCheckOID", SIGIL_ERR_SIGNED_DATA, "SignedData's OID error!");
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalCheckOIDAndVersion", SIGIL_ERR_SIGNED_DATA);
    return SIGIL_ERR_SIGNED_DATA;
  }
  const SigilSignedData &sd = record->signedData;
  if (!VersionAccepted(sd.version)) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalCheckOIDAndVersion", SIGIL_ERR_SIGNED_DATA, "SignedData version error.");
    return SIGIL_ERR_SIGNED_DATA;
  }
  // The number of signers is not judged here, and an empty list passes. Code that needs a signer
  // checks the count itself, as the timestamp code does.
  for (uint32_t i = 0; i < sd.signerInfos.count && i < SIGIL_MAX_SIGNERS; i++) {
    if (!VersionAccepted(sd.signerInfos.info[i].version)) {
      SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalCheckOIDAndVersion", SIGIL_ERR_SIGNED_DATA, "signerInfos version error.");
      return SIGIL_ERR_SIGNED_DATA;
    }
  }
  return SIGIL_OK;
}

// How one embedded set turns into objects.
struct EmbeddedKind {
  const SigilAsnTemplate *tpl;  // its identifier is what each element must carry
  uint32_t (*decode)(const uint8_t *der, uint32_t length, void **out, uint32_t *used);
  // Has to fit what decode creates, as it releases both objects already in the list and one that
  // could not be added.
  SigilReleaseFn release;
  const char *logName;
  const char *decodeFailed;
  const char *pushFailed;
};

const EmbeddedKind kEmbeddedCerts = {
    &SigilTplCertificate, InternalNewCertObject,           InternalCertReleaseItem,
    "InternalDecodeCert", "Can't decode cert in cms file", "Can't add cert to certs' list"};
const EmbeddedKind kEmbeddedCrls = {&SigilTplCertificateList,       InternalNewCrlObject,
                                    InternalCrlReleaseItem,         "InternalDecodeCrl",
                                    "Can't decode crl in cms file", "Can't add crl to certs' list"};

// Every element of set as an object in list; on failure list is cleared.
[[nodiscard]] uint32_t DecodeEmbedded(const EmbeddedKind &kind, const SigilDerSet &set, SigilList *list) {
  // An empty set succeeds and leaves the list as it was.
  for (uint32_t i = 0; i < set.count && i < SIGIL_MAX_CMS_CERTS; i++) {
    const SigilAsnOcts &element = set.der[i];
    const SigilAsnIdent got = {element.cls, element.constructed, element.tag};
    const SigilAsnIdent want = {kind.tpl->cls, kind.tpl->constructed, kind.tpl->tag};
    void *object = nullptr;
    uint32_t used = 0;
    // The identifier is compared first, so an element of another kind never reaches decode. A
    // context-tagged entry among the certificates, for instance, is refused because a certificate
    // is a plain SEQUENCE.
    uint32_t rc = InternalMemCmp(&got, &want, sizeof(got)) != 0
                      ? SIGIL_ERR_SIGNED_DATA
                      : kind.decode(element.data, element.length, &object, &used);
    if (rc != SIGIL_OK) {
      // Only an element that does not decode makes the signed data bad.
      rc = SigilResultIsVerdict(rc) ? SIGIL_ERR_SIGNED_DATA : rc;
      SIGIL_LOG_MSG(SIGIL_LOG_ERROR, kind.logName, rc, "%s", kind.decodeFailed);
      // The caller then frees the whole record, which clears this list a second time, so a cleared
      // list has to remain a valid empty one.
      InternalListClear(list, kind.release);
      return rc;
    }
    if (InternalListPush(list, object) != SIGIL_OK) {
      SIGIL_LOG_MSG(SIGIL_LOG_ERROR, kind.logName, SIGIL_ERR_SIGNED_DATA, "%s", kind.pushFailed);
      // Until the push succeeds the object is in no list, so clearing the list would miss it.
      kind.release(object);
      InternalListClear(list, kind.release);
      return SIGIL_ERR_SIGNED_DATA;
    }
  }
  return SIGIL_OK;
}

}  // namespace

void SigilPkcs7FreeSigned(SigilPkcs7Signed *signedData) {
  if (signedData == nullptr) {
    return;
  }
  // The lists are members of the record, so they have to be emptied before its memory goes.
  InternalListClear(&signedData->signedData.certList, InternalCertReleaseItem);
  InternalListClear(&signedData->signedData.crlList, InternalCrlReleaseItem);
  InternalFree(signedData);
}

uint32_t SigilPkcs7DecodeSigned(const uint8_t *der, uint32_t length, SigilPkcs7Signed **out, uint32_t *used) {
  if (der == nullptr || length == 0 || out == nullptr || used == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  SigilPkcs7Signed *record = nullptr;
  uint32_t rc = InternalDecodeByTemplate(der, length, &SigilTplContentInfo, &record, used);
  if (rc != SIGIL_OK) {
    // SigilDecodeSignature relies on this split to tell a malformed message from a decoder that
    // could not run.
    return SigilResultIsVerdict(rc) ? SIGIL_ERR_SIGNED_DATA : rc;
  }
  // This runs before any object is built. Freeing the record here therefore depends on a freshly
  // decoded record having valid empty lists.
  if (CheckOidAndVersion(record) != SIGIL_OK) {
    SigilPkcs7FreeSigned(record);
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilPkcs7DecodeSigned", SIGIL_ERR_SIGNED_DATA);
    return SIGIL_ERR_SIGNED_DATA;
  }
  SigilSignedData &sd = record->signedData;
  rc = DecodeEmbedded(kEmbeddedCerts, sd.certificates, &sd.certList);
  if (rc == SIGIL_OK) {
    rc = DecodeEmbedded(kEmbeddedCrls, sd.crls, &sd.crlList);
  }
  // When the CRLs fail, the certificates already decoded are still in certList and are released
  // with the record.
  if (rc != SIGIL_OK) {
    SigilPkcs7FreeSigned(record);
    return rc;
  }
  *out = record;
  return SIGIL_OK;
}

/*
 * Turns one decoded CRL into a record of issuer text, dates, a validity flag and, when a
 * self-signed certificate signed it, the revoked serials. SigilGetCrlInfo fills the record in
 * stages, and each stage runs only when the one before gave SIGIL_OK. DescribeSigner takes its
 * verify time from the thisUpdate an earlier stage stored, so that order must stay. On success the
 * list takes the record over; on failure InternalFreeCrlInfo releases it.
 */
#include "sigil/pki/crl_info.h"

#include "bounded/bounded.h"
#include "sigil/asn1/aoid.h"
#include "sigil/asn1/asn_time.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/pki/find.h"
#include "sigil/pki/path.h"
#include "sigil/result.h"

namespace {

// Counts the closing NUL, so an issuer text has at most 255 characters.
constexpr uint32_t SIGIL_CRL_ISSUER_TEXT = 256;
constexpr uint32_t SIGIL_SERIAL_MAX = 32;

// SpellIssuer stops at AOID_UNKNOWN before it asks for a prefix, so "X=" marks a type that is
// known but has no label here.
const char *NamePrefix(uint32_t aoid) {
  switch (aoid) {
    case AOID_AT_COMMONNAME:
      return "CN=";
    case AOID_AT_LOCALITYNAME:
      return "L=";
    case AOID_AT_STATEORPROVINCENAME:
      return "S=";
    case AOID_AT_ORGANIZATIONNAME:
      return "O=";
    case AOID_AT_ORGANIZATIONALUNITNAME:
      return "OU=";
    case AOID_AT_COUNTRYNAME:
      return "C=";
    case AOID_PKCS9_AT_EMAILADDRESS:
      return "E=";
    default:
      return "X=";
  }
}

// Spells the issuer into text; false when the text is to be dropped.
bool SpellIssuer(const SigilName *name, char *text) {
  for (uint32_t i = 0; i < name->count && i < SIGIL_MAX_RDNS; i++) {
    const SigilRdn *rdn = &name->rdn[i];
    for (uint32_t j = 0; j < rdn->count && j < SIGIL_MAX_RDN_ATTRS; j++) {
      const uint32_t aoid = InternalGetAoid(&rdn->attr[j].type);
      if (aoid == AOID_UNKNOWN) {
        return false;
      }
      char attr[SIGIL_NAME_ATTR_TEXT] = {};
      InternalCopyNameAttr(attr, &rdn->attr[j], NamePrefix(aoid));
      const uint32_t used = str_len(text);
      // The 1 pays for the comma and is charged for the first attribute too. With 250 characters
      // in text, an attribute of 4 still fits (255 in all) and one of 5 does not. The break ends
      // this RDN alone; a later RDN that is short enough is still added.
      if (used + str_len(attr) + 1 > SIGIL_CRL_ISSUER_TEXT - 1) {
        break;  // the rest of this RDN does not fit
      }
      if (used != 0 && strcat_s(text, SIGIL_CRL_ISSUER_TEXT, ",") != EOK) {
        return false;
      }
      if (strcat_s(text, SIGIL_CRL_ISSUER_TEXT, attr) != EOK) {
        return false;
      }
    }
  }
  return true;
}

// The serials a root's CRL revokes, 1 to 32 bytes each.
[[nodiscard]] uint32_t CopyRevokedSerials(const SigilCrl *crl, SigilCrlInfo *record) {
  const SigilRevokedList *revoked = &crl->tbs.revoked;
  if (revoked->count == 0) {
    return SIGIL_OK;
  }
  const uint32_t rc = InternalMallocZero(&record->revoked, revoked->count * sizeof(SigilRevokedSerial));
  if (rc != SIGIL_OK) {
    record->revoked = nullptr;
    return rc;
  }
  for (uint32_t i = 0; i < revoked->count && i < SIGIL_MAX_REVOKED; i++) {
    const SigilAsnOcts *serial = &revoked->entry[i].serialNumber;
    if (serial->length == 0 || serial->length > SIGIL_SERIAL_MAX) {
      continue;
    }
    // Indexed by revokedCount, not by i, so skipped entries leave no gap: serial lengths 0, 5 and
    // 40 give one record, the 5-byte one, at index 0.
    SigilRevokedSerial *out = &record->revoked[record->revokedCount];
    out->length = memcpy_s(out->serial, SIGIL_SERIAL_MAX, serial->data, serial->length) == EOK ? serial->length : 0;
    record->revokedCount++;
  }
  return SIGIL_OK;
}

// Validity of the signer's path, revoked serials and the signer's serial.
[[nodiscard]] uint32_t DescribeSigner(SigilVerifyCtx *ctx, const SigilCrl *crl, SigilCert *signer,
                                      SigilCrlInfo *record) {
  // CheckDates compares with this time, so the signer is judged as of the CRL's issue, even if it
  // has expired since.
  ctx->verifyTime = record->thisUpdate;
  uint32_t result = 0;
  uint32_t rc = SigilPkiVerifyCert(ctx, signer, 1, 1, &result);
  if (rc == SIGIL_OK && result == 1) {
    record->valid = 1;
  } else if (rc != SIGIL_OK && !SigilResultIsVerdict(rc)) {
    // A path that could not be checked is not an invalid one.
    return rc;
  }
  uint32_t isSelf = 0;
  // Overwrites a verdict against the path, so a signer that did not verify is still described,
  // with valid left at 0.
  rc = InternalCheckSelfSigned(signer, &isSelf);
  if (rc == SIGIL_OK && isSelf == 1) {
    rc = CopyRevokedSerials(crl, record);
  }
  const SigilAsnOcts *serial = &signer->tbs.serialNumber;
  // A longer serial is left out rather than cut; its length stays 0 in the zeroed record.
  if (rc == SIGIL_OK && serial->length <= SIGIL_SERIAL_MAX) {
    if (memcpy_s(record->issuerCertSerial, SIGIL_SERIAL_MAX, serial->data, serial->length) != EOK) {
      rc = SIGIL_ERR_GENERIC;
    } else {
      record->issuerCertSerialLen = serial->length;
    }
  }
  return rc;
}

}  // namespace

uint32_t InternalGetCrlIssuerName(const SigilCrl *crl, SigilCrlInfo *record) {
  char *text = nullptr;
  const uint32_t rc = InternalMallocZero(&text, SIGIL_CRL_ISSUER_TEXT);
  if (rc != SIGIL_OK) {
    return rc;
  }
  // SpellIssuer may give up with some attributes already in text; clearing it keeps a partial name
  // from passing for a whole one.
  if (!SpellIssuer(&crl->tbs.issuer, text)) {
    text[0] = '\0';
  }
  if (strcpy_s(record->issuer, sizeof(record->issuer), text) != EOK) {
    SIGIL_LOG_CODE(SIGIL_LOG_NOTICE, "InternalGetCrlIssuerName", SIGIL_ERR_GENERIC);
  }
  InternalFree(text);
  return SIGIL_OK;
}

void InternalFreeCrlInfo(SigilCrlInfo *record) {
  if (record != nullptr) {
    InternalFree(record->revoked);
    InternalFree(record);
  }
}

uint32_t SigilGetCrlInfo(SigilVerifyCtx *ctx, const SigilCrl *crl, SigilCrlInfoList *list) {
  SigilCrlInfo *record = nullptr;
  uint32_t rc = InternalMallocZero(&record, sizeof(SigilCrlInfo));
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilGetCrlInfo", rc);
    return rc;
  }
  rc = InternalGetCrlIssuerName(crl, record);
  if (rc == SIGIL_OK) {
    rc = InternalAsnTimeToSeconds(&crl->tbs.thisUpdate, &record->thisUpdate);
  }
  if (rc == SIGIL_OK) {
    rc = InternalAsnTimeToSeconds(&crl->tbs.nextUpdate, &record->nextUpdate);
  }
  SigilCert *signer = nullptr;
  if (rc == SIGIL_OK) {
    rc = InternalFindCrlIssuerCert(ctx, crl, &signer);
  }
  // Without a signer the record is still listed, with valid 0 and no serials.
  if (rc == SIGIL_OK && signer != nullptr) {
    rc = DescribeSigner(ctx, crl, signer, record);
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilGetCrlInfo", rc);
    InternalFreeCrlInfo(record);
    // Only a CRL found wanting goes without a record; a description that
    // could not be made fails the whole list.
    return SigilResultIsVerdict(rc) ? SIGIL_OK : rc;
  }
  list->items[list->count] = record;
  list->count++;
  return SIGIL_OK;
}

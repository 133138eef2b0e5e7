/*
 * Decides which of two described CRL sets is newer, and whether the newer one can stand in for the
 * other. Records are paired by issuer text, and the thisUpdate times of the pairs give a first
 * state, which the record counts settle when no time differs. The state is handed out only after
 * neither list shows a duplicate issuer and the coverage check has passed.
 */
#include "sigil/pki/crl_compare.h"

#include "sigil/asn1/aoid.h"
#include "sigil/log.h"
#include "sigil/result.h"

namespace {

const SigilCrlInfo *FindIssuer(const SigilCrlInfoList *list, const char *issuer) {
  for (uint32_t i = 0; i < list->count && i < SIGIL_CRL_INFO_MAX; i++) {
    const SigilCrlInfo *record = list->items[i];
    if (record != nullptr && InternalStrEqual(record->issuer, issuer) == 0) {
      return record;
    }
  }
  return nullptr;
}

// The newness state over issuers both lists know.
uint32_t NewerState(const SigilCrlInfoList *list1, const SigilCrlInfoList *list2) {
  // With A=100, B=200 in list1 and A=150, B=200 in list2, the state is SIGIL_CRL_SECOND_NEWER;
  // were B 180 in list2, the two pairs would disagree and give SIGIL_CRL_EACH_NEWER.
  uint32_t state = SIGIL_CRL_SAME;
  for (uint32_t i = 0; i < list2->count && i < SIGIL_CRL_INFO_MAX; i++) {
    const SigilCrlInfo *r2 = list2->items[i];
    const SigilCrlInfo *r1 = FindIssuer(list1, r2->issuer);
    if (r1 == nullptr || r1->thisUpdate == r2->thisUpdate) {
      continue;
    }
    const uint32_t newer = r2->thisUpdate > r1->thisUpdate ? SIGIL_CRL_SECOND_NEWER : SIGIL_CRL_FIRST_NEWER;
    if (state == SIGIL_CRL_SAME) {
      state = newer;
    } else if (state != newer) {
      return SIGIL_CRL_EACH_NEWER;
    }
  }
  return state;
}

bool ListsIssuerSerial(const SigilCrlInfo *revoking, const SigilCrlInfo *record) {
  for (uint32_t i = 0; i < revoking->revokedCount; i++) {
    const SigilRevokedSerial *serial = &revoking->revoked[i];
    // Lengths are compared first, so the byte compare runs only over serials of equal length.
    if (serial->length == record->issuerCertSerialLen &&
        InternalMemCmp(serial->serial, record->issuerCertSerial, serial->length) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t InternalStrEqual(const char *a, const char *b) {
  // NULL matches nothing, not even another NULL.
  if (a == nullptr || b == nullptr) {
    return -1;
  }
  if (a == b) {
    return 0;
  }
  // One pass: equal lengths and bytes end at the same NUL.
  uint32_t i = 0;
  while (a[i] == b[i] && a[i] != '\0') {
    i++;
  }
  return a[i] == b[i] ? 0 : 1;
}

uint32_t InternalCrlInfoHasDupIssuer(const SigilCrlInfoList *list) {
  for (uint32_t i = 0; i < list->count && i < SIGIL_CRL_INFO_MAX; i++) {
    for (uint32_t j = i + 1; j < list->count && j < SIGIL_CRL_INFO_MAX; j++) {
      if (InternalStrEqual(list->items[i]->issuer, list->items[j]->issuer) == 0) {
        return 1;
      }
    }
  }
  return 0;
}

int32_t InternalCrlInfoListCovers(const SigilCrlInfoList *a, const SigilCrlInfoList *b) {
  // Only the first record with revoked serials is consulted; CopyRevokedSerials fills them just
  // for CRLs whose signer is self-signed.
  const SigilCrlInfo *revoking = nullptr;
  for (uint32_t i = 0; i < a->count && i < SIGIL_CRL_INFO_MAX && revoking == nullptr; i++) {
    if (a->items[i] != nullptr && a->items[i]->revokedCount != 0) {
      revoking = a->items[i];
    }
  }
  for (uint32_t i = 0; i < b->count && i < SIGIL_CRL_INFO_MAX; i++) {
    const SigilCrlInfo *record = b->items[i];
    if (record == nullptr) {
      return -1;
    }
    if (FindIssuer(a, record->issuer) != nullptr) {
      continue;
    }
    // An issuer a lacks is covered when a's root CRL revokes its certificate.
    if (revoking == nullptr || !ListsIssuerSerial(revoking, record)) {
      return -1;
    }
  }
  return 0;
}

uint32_t InternalCrlInfoCompare(const SigilCrlInfoList *list1, const SigilCrlInfoList *list2, uint32_t *state) {
  uint32_t s = NewerState(list1, list2);
  // FindIssuer stops at its first match, so a repeated issuer would make the pairing depend on
  // list order; the state found above is dropped then.
  if (InternalCrlInfoHasDupIssuer(list2) == 1 || InternalCrlInfoHasDupIssuer(list1) == 1) {
    return SIGIL_ERR_CRL_DUP_ISSUER;
  }
  // With equal times the longer list counts as newer: {A} against {A, B} gives
  // SIGIL_CRL_SECOND_NEWER.
  if (s == SIGIL_CRL_SAME && list2->count > list1->count) {
    s = SIGIL_CRL_SECOND_NEWER;
  } else if (s == SIGIL_CRL_SAME && list2->count < list1->count) {
    s = SIGIL_CRL_FIRST_NEWER;
  }
  // The newer list has to cover the older one. For SIGIL_CRL_SAME and SIGIL_CRL_EACH_NEWER it is
  // list1 that has to cover list2.
  const int32_t covered =
      s == SIGIL_CRL_SECOND_NEWER ? InternalCrlInfoListCovers(list2, list1) : InternalCrlInfoListCovers(list1, list2);
  if (covered != 0) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilCrlCompare", SIGIL_ERR_CRL_NOT_COVERED);
    return SIGIL_ERR_CRL_NOT_COVERED;
  }
  *state = s;
  return SIGIL_OK;
}

// The certificates and CRLs a verification context knows. The store holds
// one reference of each stored object, in the order added.
#ifndef TESSARIN_SIGIL_PKI_STORE_H
#define TESSARIN_SIGIL_PKI_STORE_H

#include <stdint.h>

#include "sigil/asn1/records.h"
#include "sigil/list.h"

struct SigilVerifyCtx;

struct SigilPkiStore {
  SigilList certs;  // SigilCert
  SigilList crls;   // SigilCrl
};

// Stores the certificates of list (NULL entries skipped). Without allowRoot a
// self-signed certificate is refused with a notice and skipped (a failing
// self-signed check is returned). A certificate already stored (same signature
// value and TBS) is skipped; same signature value with other TBS:
// SIGIL_ERR_CERT_CONFLICT; full store: SIGIL_ERR_LIST_FULL; empty list:
// SIGIL_ERR_GENERIC. Certificates stored before a failure stay.
[[nodiscard]] uint32_t InternalAddCertToStore(SigilVerifyCtx *ctx, const SigilList *list, uint32_t allowRoot);
// Stores the CRLs of list, skipping those whose signature value is already
// stored; full store: SIGIL_ERR_LIST_FULL. An empty list is 0.
[[nodiscard]] uint32_t InternalAddCrlToStore(SigilVerifyCtx *ctx, const SigilList *list);
// The certificates (roots refused) and then the CRLs a signed data carries.
[[nodiscard]] uint32_t InternalAddCmsCertsAndCrls(SigilVerifyCtx *ctx, const SigilPkcs7Signed *signedData);
// Releases everything stored and empties both lists. NULL is ignored.
void InternalStoreClear(SigilPkiStore *store);

#endif

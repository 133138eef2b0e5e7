// Decoded CMS ContentInfo holding SignedData (record: SigilPkcs7Signed in
// sigil/asn1/records.h) with its embedded certificates and CRLs as objects.
#ifndef TESSARIN_SIGIL_CMS_SIGNED_DATA_H
#define TESSARIN_SIGIL_CMS_SIGNED_DATA_H

#include <stdint.h>

#include "sigil/asn1/records.h"

// Decodes der[0..length): content type signedData, SignedData and SignerInfo
// versions 1 or 3, every embedded certificate and CRL decoded into
// signedData.certList / crlList (which hold their first reference).
// *used: the bytes the ContentInfo took. The input is not copied and must
// outlive the record and its objects. NULL der / out / used or length 0:
// SIGIL_ERR_PARAM; a decoder that could not run (no memory, say): its own
// code; anything else wrong: SIGIL_ERR_SIGNED_DATA. On failure no
// record or object survives and *out is untouched.
[[nodiscard]] uint32_t SigilPkcs7DecodeSigned(const uint8_t *der, uint32_t length, SigilPkcs7Signed **out,
                                              uint32_t *used);
// Releases the objects of both lists, then the record. NULL does nothing.
void SigilPkcs7FreeSigned(SigilPkcs7Signed *signedData);

#endif

// What one signature check needs (key kind, digest, public key, algorithm
// parameters), filled from a certificate's key and a signature algorithm,
// and the check of a certificate's or CRL's signature with an issuer's key.
//
// A path verifier checks one signed object (certificate or CRL) against an
// issuer key with InternalVerifyTbsSignature(&obj->tbsRaw, &obj->signatureValue,
// &issuer->tbs.subjectPublicKeyInfo, &obj->signatureAlgorithm, &valid) and the
// RSASSA-PSS consistency with InternalCheckPssParams(&issuerSpki.algorithm,
// &obj->signatureAlgorithm).
#ifndef TESSARIN_SIGIL_CMS_VERIFY_INFO_H
#define TESSARIN_SIGIL_CMS_VERIFY_INFO_H

#include <stdint.h>

#include "sigil/asn1/records.h"
#include "sigil/cms/bigint.h"

#define SIGIL_PSS_DEFAULT_SALT 20u
#define SIGIL_PSS_DEFAULT_TRAILER 1u
#define SIGIL_NOT_PSS 0xFFFFFFFFu

struct SigilVerifyInfo {
  SigilBigInt *n;        // RSA modulus; ECDSA: r
  SigilBigInt *e;        // RSA public exponent; ECDSA: s
  SigilBigInt *ecPoint;  // EC public key bits (key kind AOID_ECDSA)
  uint32_t digestAoid;   // AOID_SHA256/384/512
  uint32_t keyKind;      // AOID_RSA, AOID_RSASSAPSS or AOID_ECDSA
  uint32_t mgfDigestAoid;
  uint32_t saltLength;    // SIGIL_NOT_PSS unless RSASSA-PSS
  uint32_t trailerField;  // SIGIL_NOT_PSS unless RSASSA-PSS
  uint32_t curveAoid;     // ECDSA: the named curve
};

// A new info with its three big integers (not cleared) in one area; kinds 0,
// salt 20, trailer 1. SIGIL_ERR_NO_MEMORY (logged) with nothing left allocated.
[[nodiscard]] uint32_t SigilCreateVerifyInfo(SigilVerifyInfo **out);
// Frees the area and the record; NULL ignored.
void SigilFreeVerifyInfo(SigilVerifyInfo *info);
// Stores keyKind and the parameters of the signature algorithm: the MGF1
// digest, salt and trailer for RSASSA-PSS (unknown MGF1 digest:
// SIGIL_ERR_UNSUPPORTED_ALG), the key's named curve for ECDSA (unknown:
// SIGIL_ERR_UNKNOWN_CURVE). NULL sigAlg or info (or keyAlg for ECDSA): SIGIL_ERR_PARAM.
[[nodiscard]] uint32_t SigilVerifyInfoInit(const SigilAlgId *keyAlg, uint32_t keyKind, const SigilAlgId *sigAlg,
                                           SigilVerifyInfo *info);
// ECDSA: the key bits into ecPoint; otherwise the exponent into e, then the
// modulus into n. The first failing copy's code.
[[nodiscard]] uint32_t InternalGetPubKeyFromCert(const SigilPubKeyInfo *key, SigilVerifyInfo *info);
// An ECDSA-Sig-Value: r into n, s into e. The decoder's code on failure.
[[nodiscard]] uint32_t InternalDecEcdsaSig(const SigilAsnOcts *signature, SigilVerifyInfo *info);
// For an RSASSA-PSS key with parameters: hash, MGF hash and trailer must equal
// the signature's and the key's salt must not exceed the signature's, else
// SIGIL_ERR_PSS_MISMATCH. Any other key: 0.
[[nodiscard]] uint32_t InternalCheckPssParams(const SigilAlgId *keyAlg, const SigilAlgId *sigAlg);
// A CMS signer's info: kind from its signatureAlgorithm, digest from its
// digestAlgorithm (also for RSASSA-PSS), key from the signer's certificate.
[[nodiscard]] uint32_t SigilGetCmsVerifyInfo(const SigilSignerInfo *signer, const SigilCert *cert,
                                             SigilVerifyInfo *info);
// Checks signature over the signed bytes (a tbsRaw, header included) with
// the issuer's key: 0 with *result 1 (valid) or 0 (not valid), else an error
// and *result untouched. Nothing stays allocated.
[[nodiscard]] uint32_t InternalVerifyTbsSignature(const SigilAsnOcts *signedBytes, const SigilAsnOcts *signature,
                                                  const SigilPubKeyInfo *issuerKey, const SigilAlgId *sigAlg,
                                                  uint32_t *result);

#endif

// The records that the templates decode into. Field order follows the items
// of each template (parse-only items have no field). Views point into the
// decoded DER; a field the decoder never reached stays zero. Every list is
// {u32 count; array of the stated capacity}; the capacities are the limits
// of the library: beyond one, the whole object fails to decode.
#ifndef TESSARIN_SIGIL_ASN1_RECORDS_H
#define TESSARIN_SIGIL_ASN1_RECORDS_H

#include <stdint.h>

#include "sigil/asn1/types.h"
#include "sigil/list.h"

#define SIGIL_MAX_RDNS 10u
#define SIGIL_MAX_RDN_ATTRS 10u
#define SIGIL_MAX_REVOKED 20u
#define SIGIL_MAX_CMS_CERTS 5u
#define SIGIL_MAX_CMS_CRLS 5u
#define SIGIL_MAX_DIGEST_ALGS 1u
#define SIGIL_MAX_SIGNERS 1u
#define SIGIL_MAX_KEY_PURPOSES 10u

struct SigilAttrTypeValue {
  SigilAsnOcts type;   // the attribute's OID content
  SigilAsnOcts value;  // any string type, not checked
};

struct SigilRdn {
  uint32_t count;
  SigilAttrTypeValue attr[SIGIL_MAX_RDN_ATTRS];
};

struct SigilName {
  uint32_t count;
  SigilRdn rdn[SIGIL_MAX_RDNS];
};

struct SigilValidity {
  SigilAsnOcts notBefore;  // UTCTime or GeneralizedTime
  SigilAsnOcts notAfter;
};

struct SigilDigestAlgId {
  SigilAsnOcts algorithm;
  SigilAsnOcts parameters;  // absent when missing; empty for NULL
};

struct SigilMgfAlgId {
  SigilAsnOcts algorithm;
  SigilDigestAlgId hash;
};

// RSASSA-PSS-params without their DEFAULTs: absent values stay 0.
struct SigilPssParams {
  SigilDigestAlgId hashAlgorithm;
  SigilMgfAlgId maskGenAlgorithm;
  uint32_t saltLength;
  uint32_t trailerField;
};

struct SigilAlgId {
  SigilAsnOcts algorithm;
  SigilAsnOcts parameters;  // the whole parameters element, header included
  SigilPssParams pss;       // all zero unless the parameters are RSASSA-PSS-params
  SigilAsnOcts curve;       // parameters' content otherwise (named curve; empty for NULL)
};

struct SigilRsaPubKey {
  SigilAsnOcts modulus;  // no leading zero byte
  SigilAsnOcts publicExponent;
};

struct SigilPubKeyInfo {
  SigilAlgId algorithm;
  SigilRsaPubKey rsaKey;  // zero unless the key bits hold an RSAPublicKey
  SigilAsnOcts keyBits;   // the key bits otherwise (an EC point)
};

struct SigilCertExtensions {
  uint32_t cA;        // basicConstraints cA, 1 true
  uint32_t keyUsage;  // b0, or b0 << 8 | b1 for two value bytes
  uint32_t ekuFlags;  // SIGIL_EKU_* of the first key purpose
};

struct SigilTbsCert {
  SigilAsnOcts serialNumber;
  SigilName issuer;
  SigilValidity validity;
  SigilName subject;
  SigilPubKeyInfo subjectPublicKeyInfo;
  SigilCertExtensions extensions;
};

struct SigilIdp {
  SigilAsnOcts distributionPoint;
  uint32_t onlyContainsUserCerts;
  uint32_t onlyContainsCACerts;
  SigilAsnOcts onlySomeReasons;
  uint32_t indirectCRL;
  uint32_t onlyContainsAttributeCerts;
};

struct SigilCrlExtensions {
  SigilIdp idp;
  uint32_t crlNumber;
};

struct SigilRevokedEntry {
  SigilAsnOcts serialNumber;
  SigilAsnOcts revocationDate;
  uint32_t reason;  // CRLReason, 0 when absent
};

struct SigilRevokedList {
  uint32_t count;
  SigilRevokedEntry entry[SIGIL_MAX_REVOKED];
};

struct SigilTbsCrl {
  uint32_t version;
  SigilName issuer;
  SigilAsnOcts thisUpdate;
  SigilAsnOcts nextUpdate;  // whatever element follows thisUpdate
  SigilRevokedList revoked;
  SigilCrlExtensions extensions;
};

// Whole DER elements (header included) of a CMS certificate or CRL set.
struct SigilDerSet {
  uint32_t count;
  SigilAsnOcts der[SIGIL_MAX_CMS_CERTS];
};

struct SigilEncapContent {
  SigilAsnOcts eContentType;
  SigilAsnOcts eContent;  // the OCTET STRING element inside [0]; absent when detached
};

struct SigilIssuerSerial {
  SigilName issuer;
  SigilAsnOcts serialNumber;
};

struct SigilSignedAttrs {
  SigilAsnOcts contentType;    // content of the first value: the OID bytes
  SigilAsnOcts messageDigest;  // content of the first value: the digest bytes
};

struct SigilSignerInfo {
  uint32_t version;
  SigilIssuerSerial sid;
  SigilDigestAlgId digestAlgorithm;
  SigilAsnOcts signedAttrsRaw;  // whole [0] element, reported as universal SET
  SigilSignedAttrs signedAttrs;
  SigilAlgId signatureAlgorithm;
  SigilAsnOcts signature;
  SigilAsnOcts timeStampToken;  // whole token element, header included
};

struct SigilDigestAlgList {
  uint32_t count;
  SigilDigestAlgId alg[SIGIL_MAX_DIGEST_ALGS];
};

struct SigilSignerInfoList {
  uint32_t count;
  SigilSignerInfo info[SIGIL_MAX_SIGNERS];
};

struct SigilSignedData {
  uint32_t version;
  SigilDigestAlgList digestAlgorithms;
  SigilEncapContent encapContentInfo;
  SigilDerSet certificates;
  SigilList certList;  // SigilCert objects decoded from certificates
  SigilDerSet crls;
  SigilList crlList;  // SigilCrl objects decoded from crls
  SigilSignerInfoList signerInfos;
};

struct SigilPkcs7Signed {
  SigilAsnOcts contentType;
  SigilSignedData signedData;
};

// A decoded X.509 certificate, reference-counted (sigil/pki/cert.h).
struct SigilCert {
  SigilAsnOcts tbsRaw;  // the whole TBSCertificate element
  SigilTbsCert tbs;
  SigilAlgId signatureAlgorithm;
  SigilAsnOcts signatureValue;
  SigilCert *issuerLink;  // verified issuer (itself when self-signed); not counted
  const uint8_t *derStart;
  uint32_t derLength;
  int32_t refCount;
};

// A decoded X.509 CRL, reference-counted (sigil/pki/crl.h).
struct SigilCrl {
  SigilAsnOcts tbsRaw;  // the whole TBSCertList element
  SigilTbsCrl tbs;
  SigilAlgId signatureAlgorithm;
  SigilAsnOcts signatureValue;
  const uint8_t *derStart;
  uint32_t derLength;
  int32_t refCount;
};

struct SigilMessageImprint {
  SigilDigestAlgId hashAlgorithm;
  SigilAsnOcts hashedMessage;
};

struct SigilTstInfo {
  SigilMessageImprint messageImprint;
  SigilAsnOcts genTime;
};

struct SigilEcdsaSig {
  SigilAsnOcts r;
  SigilAsnOcts s;
};

struct SigilExtEntry {
  SigilAsnOcts id;
  uint32_t critical;
  SigilAsnOcts value;
};

struct SigilKeyPurposes {
  uint32_t count;
  SigilAsnOcts purpose[SIGIL_MAX_KEY_PURPOSES];
};

#endif

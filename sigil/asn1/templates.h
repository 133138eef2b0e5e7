// The constant templates of X.509 (RFC 5280), CMS (RFC 5652), RSASSA-PSS
// (RFC 4055), ECDSA (RFC 5480) and timestamping (RFC 3161) that the decoder
// walks. Only what verification needs is stored; much is checked and skipped.
//
// Top-level templates for InternalDecodeByTemplate and their records:
//   SigilTplCertificate -> SigilCert, SigilTplCertificateList -> SigilCrl,
//   SigilTplContentInfo -> SigilPkcs7Signed, SigilTplTstInfo -> SigilTstInfo,
//   SigilTplEcdsaSigValue -> SigilEcdsaSig, SigilTplAny -> SigilAsnOcts.
#ifndef TESSARIN_SIGIL_ASN1_TEMPLATES_H
#define TESSARIN_SIGIL_ASN1_TEMPLATES_H

#include "sigil/asn1/types.h"

// Primitive templates.
extern const SigilAsnTemplate SigilTplIntegerView;   // INTEGER as a view
extern const SigilAsnTemplate SigilTplBitString;     // BIT STRING value bytes as a view
extern const SigilAsnTemplate SigilTplKeyUsageBits;  // BIT STRING as a u32
extern const SigilAsnTemplate SigilTplBoolean;       // u32
extern const SigilAsnTemplate SigilTplEnumerated;    // u32
extern const SigilAsnTemplate SigilTplExtKeyUsage;   // u32 SIGIL_EKU_* flags
extern const SigilAsnTemplate SigilTplIntegerU32;    // u32
extern const SigilAsnTemplate SigilTplAny;           // any element as a view
extern const SigilAsnTemplate SigilTplSequenceTlv;   // a SEQUENCE as a view
extern const SigilAsnTemplate SigilTplSetTlv;        // a SET as a view

// X.509 certificates.
extern const SigilAsnTemplate SigilTplCertificate;
extern const SigilAsnTemplate SigilTplTbsCertificate;
extern const SigilAsnTemplate SigilTplCertExtensions;
extern const SigilAsnTemplate SigilTplBasicConstraints;
extern const SigilAsnTemplate SigilTplValidity;
extern const SigilAsnTemplate SigilTplName;
extern const SigilAsnTemplate SigilTplRdn;
extern const SigilAsnTemplate SigilTplAttrTypeValue;
extern const SigilAsnTemplate SigilTplSubjectPublicKeyInfo;
extern const SigilAsnTemplate SigilTplRsaKeyBits;
extern const SigilAsnTemplate SigilTplRsaPublicKey;
extern const SigilAsnTemplate SigilTplAlgId;
extern const SigilAsnTemplate SigilTplPssParams;
extern const SigilAsnTemplate SigilTplMaskGenAlg;
extern const SigilAsnTemplate SigilTplDigestAlgId;
extern const SigilAsnTemplate SigilTplExtension;
extern const SigilAsnTemplate SigilTplKeyPurposes;

// X.509 CRLs.
extern const SigilAsnTemplate SigilTplCertificateList;
extern const SigilAsnTemplate SigilTplTbsCertList;
extern const SigilAsnTemplate SigilTplRevokedList;
extern const SigilAsnTemplate SigilTplRevokedEntry;
extern const SigilAsnTemplate SigilTplCrlEntryExtensions;
extern const SigilAsnTemplate SigilTplCrlExtensions;
extern const SigilAsnTemplate SigilTplIssuingDistPoint;

// CMS, timestamps, ECDSA.
extern const SigilAsnTemplate SigilTplContentInfo;
extern const SigilAsnTemplate SigilTplSignedData;
extern const SigilAsnTemplate SigilTplDigestAlgorithms;
extern const SigilAsnTemplate SigilTplEncapContentInfo;
extern const SigilAsnTemplate SigilTplDerSet;
extern const SigilAsnTemplate SigilTplSignerInfos;
extern const SigilAsnTemplate SigilTplSignerInfo;
extern const SigilAsnTemplate SigilTplIssuerAndSerial;
extern const SigilAsnTemplate SigilTplSignedAttrs;
extern const SigilAsnTemplate SigilTplUnsignedAttrs;
extern const SigilAsnTemplate SigilTplTstInfo;
extern const SigilAsnTemplate SigilTplMessageImprint;
extern const SigilAsnTemplate SigilTplEcdsaSigValue;

#endif

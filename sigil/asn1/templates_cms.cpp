// CMS signed data (RFC 5652), timestamp info (RFC 3161) and ECDSA values (RFC 5480).
#include "sigil/asn1/aoid.h"
#include "sigil/asn1/template_defs.h"

namespace {

// Describes CMS signed data, timestamp info and ECDSA signature values as nested tables:
// ContentInfo holds SignedData, which holds the digest, certificate, CRL and signer lists, and
// each signer info holds its attributes. SEQUENCE tables follow the input order, while the two
// attribute tables select by AOID. Embedded certificates, CRLs and the timestamp token are not
// decoded on the way; they stay views with their headers, so that each can be decoded by itself
// later.
const SigilAsnTemplateItem kIssuerAndSerialItems[] = {
    SIGIL_FIELD(SigilTplName, SigilIssuerSerial, issuer, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplIntegerView, SigilIssuerSerial, serialNumber, SIGIL_TAGGING_NONE, 0, 0),
};

// Attributes are picked by identifier because their place in a SET carries no meaning. Both are
// optional, so a successful decode does not prove that messageDigest is there; its view has data
// NULL when absent.
const SigilAsnTemplateItem kSignedAttrsItems[] = {
    SIGIL_BY_AOID(SigilTplAny, AODI_PKCS9_AT_CONTENTTYPE, SigilSignedAttrs, contentType, SIGIL_OPT),
    SIGIL_BY_AOID(SigilTplAny, AOID_PKCS9_AT_MESSAGEDIGEST, SigilSignedAttrs, messageDigest, SIGIL_OPT),
};

// Written out in braces because the destination is the timeStampToken view itself, at offset 0,
// and not a field of a wrapper record. The header is kept since a token is a complete ContentInfo,
// which a top-level decode has to see from its first octet.
const SigilAsnTemplateItem kUnsignedAttrsItems[] = {
    {&SigilTplAny, AOID_PKCS9_AT_TIMESTAMP_TOKEN, SIGIL_TAGGING_NONE, SIGIL_OPT | SIGIL_HDR, 0, 0},
};

// signedAttrs are recorded whole first (reported as a universal SET, ready
// for hashing), then decoded.
const SigilAsnTemplateItem kSignerInfoItems[] = {
    SIGIL_FIELD(SigilTplIntegerU32, SigilSignerInfo, version, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplIssuerAndSerial, SigilSignerInfo, sid, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplDigestAlgId, SigilSignerInfo, digestAlgorithm, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplSetTlv, SigilSignerInfo, signedAttrsRaw, SIGIL_TAGGING_IMPLICIT, 0,
                SIGIL_OPT | SIGIL_PEEK | SIGIL_HDR),
    SIGIL_FIELD(SigilTplSignedAttrs, SigilSignerInfo, signedAttrs, SIGIL_TAGGING_IMPLICIT, 0, SIGIL_OPT),
    SIGIL_FIELD(SigilTplAlgId, SigilSignerInfo, signatureAlgorithm, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilSignerInfo, signature, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplUnsignedAttrs, SigilSignerInfo, timeStampToken, SIGIL_TAGGING_IMPLICIT, 1, SIGIL_OPT),
};

SIGIL_CHECK_LIST(SigilSignerInfoList, info);
const SigilAsnTemplateItem kSignerInfosItems[] = {SIGIL_ELEMENT(SigilTplSignerInfo, 0, SIGIL_MAX_SIGNERS)};

SIGIL_CHECK_LIST(SigilDerSet, der);
// Serves both certificates and crls, so SIGIL_MAX_CMS_CERTS limits each of them. The header stays
// in the view because a certificate or CRL is decoded from its outer SEQUENCE.
const SigilAsnTemplateItem kDerSetItems[] = {SIGIL_ELEMENT(SigilTplAny, SIGIL_HDR, SIGIL_MAX_CMS_CERTS)};

SIGIL_CHECK_LIST(SigilDigestAlgList, alg);
const SigilAsnTemplateItem kDigestAlgorithmsItems[] = {SIGIL_ELEMENT(SigilTplDigestAlgId, 0, SIGIL_MAX_DIGEST_ALGS)};

// eContent is absent in a detached signature. It is read without tagging, so the view describes
// the [0] wrapper and still contains the inner OCTET STRING header: for A0 05 04 03 61 62 63 it
// has cls 2, tag 0 and length 5, and data points at the 04.
const SigilAsnTemplateItem kEncapContentInfoItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilEncapContent, eContentType, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilEncapContent, eContent, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
};

// certificates and crls are told apart by their context tags. When [0] is missing, its item is
// skipped with the reader unmoved, and the [1] item tries the same element.
const SigilAsnTemplateItem kSignedDataItems[] = {
    SIGIL_FIELD(SigilTplIntegerU32, SigilSignedData, version, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
    SIGIL_FIELD(SigilTplDigestAlgorithms, SigilSignedData, digestAlgorithms, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplEncapContentInfo, SigilSignedData, encapContentInfo, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplDerSet, SigilSignedData, certificates, SIGIL_TAGGING_IMPLICIT, 0, SIGIL_OPT),
    SIGIL_FIELD(SigilTplDerSet, SigilSignedData, crls, SIGIL_TAGGING_IMPLICIT, 1, SIGIL_OPT),
    SIGIL_FIELD(SigilTplSignerInfos, SigilSignedData, signerInfos, SIGIL_TAGGING_NONE, 0, 0),
};

// contentType is only recorded here, not compared with the signed-data OID; a successful decode
// shows the structure alone.
const SigilAsnTemplateItem kContentInfoItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilPkcs7Signed, contentType, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplSignedData, SigilPkcs7Signed, signedData, SIGIL_TAGGING_EXPLICIT, 0, 0),
};

const SigilAsnTemplateItem kMessageImprintItems[] = {
    SIGIL_FIELD(SigilTplDigestAlgId, SigilMessageImprint, hashAlgorithm, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilMessageImprint, hashedMessage, SIGIL_TAGGING_NONE, 0, 0),
};

// Unstored components still need their items, since the walk goes by position. With accuracy and
// ordering left out, a nonce fails the SEQUENCE and BOOLEAN items and is taken by the INTEGER one.
// The nonce is a view because it may exceed 32 bits.
const SigilAsnTemplateItem kTstInfoItems[] = {
    SIGIL_SKIPPED(SigilTplIntegerU32, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_SKIPPED(SigilTplAny, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplMessageImprint, SigilTstInfo, messageImprint, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_SKIPPED(SigilTplIntegerView, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilTstInfo, genTime, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_SKIPPED(SigilTplSequenceTlv, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
    SIGIL_SKIPPED(SigilTplBoolean, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
    SIGIL_SKIPPED(SigilTplIntegerView, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
    SIGIL_SKIPPED(SigilTplSequenceTlv, SIGIL_TAGGING_IMPLICIT, 0, SIGIL_OPT),
    SIGIL_SKIPPED(SigilTplSequenceTlv, SIGIL_TAGGING_IMPLICIT, 1, SIGIL_OPT),
};

// Both items are optional, so users of the record must test both views: a SEQUENCE with a single
// INTEGER fills r and leaves s empty.
const SigilAsnTemplateItem kEcdsaSigValueItems[] = {
    SIGIL_FIELD(SigilTplIntegerView, SigilEcdsaSig, r, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
    SIGIL_FIELD(SigilTplIntegerView, SigilEcdsaSig, s, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
};

}  // namespace

const SigilAsnTemplate SigilTplIssuerAndSerial = SIGIL_SEQUENCE_TPL(kIssuerAndSerialItems, SigilIssuerSerial);
const SigilAsnTemplate SigilTplSignedAttrs = SIGIL_BY_AOID_TPL(kSignedAttrsItems, SIGIL_TAG_SET, SigilSignedAttrs);
const SigilAsnTemplate SigilTplUnsignedAttrs = SIGIL_BY_AOID_TPL(kUnsignedAttrsItems, SIGIL_TAG_SET, SigilAsnOcts);
// sid has only the issuer and serial form; a signer named by a [0] subject key identifier does not
// match this template.
const SigilAsnTemplate SigilTplSignerInfo = SIGIL_SEQUENCE_TPL(kSignerInfoItems, SigilSignerInfo);
const SigilAsnTemplate SigilTplSignerInfos = SIGIL_LIST_TPL(kSignerInfosItems, SIGIL_TAG_SET, SigilSignerInfoList);
// The SEQUENCE tag does not matter in SignedData, where both uses are IMPLICIT and the context tag
// replaces it.
const SigilAsnTemplate SigilTplDerSet = SIGIL_LIST_TPL(kDerSetItems, SIGIL_TAG_SEQUENCE, SigilDerSet);
const SigilAsnTemplate SigilTplDigestAlgorithms =
    SIGIL_LIST_TPL(kDigestAlgorithmsItems, SIGIL_TAG_SET, SigilDigestAlgList);
const SigilAsnTemplate SigilTplEncapContentInfo = SIGIL_SEQUENCE_TPL(kEncapContentInfoItems, SigilEncapContent);
const SigilAsnTemplate SigilTplSignedData = SIGIL_SEQUENCE_TPL(kSignedDataItems, SigilSignedData);
const SigilAsnTemplate SigilTplContentInfo = SIGIL_SEQUENCE_TPL(kContentInfoItems, SigilPkcs7Signed);
const SigilAsnTemplate SigilTplMessageImprint = SIGIL_SEQUENCE_TPL(kMessageImprintItems, SigilMessageImprint);
const SigilAsnTemplate SigilTplTstInfo = SIGIL_SEQUENCE_TPL(kTstInfoItems, SigilTstInfo);
const SigilAsnTemplate SigilTplEcdsaSigValue = SIGIL_SEQUENCE_TPL(kEcdsaSigValueItems, SigilEcdsaSig);

// X.509 certificate templates (RFC 5280).
#include "sigil/asn1/aoid.h"
#include "sigil/asn1/template_defs.h"

namespace {

// Describes a certificate from single name attributes up to the outer SEQUENCE, with the public
// key and the extensions that verification reads. The table for the signed part goes by position,
// and the extension table selects by AOID. SigilTplName is shared with the CRL and CMS tables, so
// a change to its record or limits reaches issuer names there too.
const SigilAsnTemplateItem kAttrTypeValueItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilAttrTypeValue, type, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilAttrTypeValue, value, SIGIL_TAGGING_NONE, 0, 0),
};

SIGIL_CHECK_LIST(SigilRdn, attr);
// An RDN is a SET because it may join several attributes; the usual case has one.
const SigilAsnTemplateItem kRdnItems[] = {SIGIL_ELEMENT(SigilTplAttrTypeValue, 0, SIGIL_MAX_RDN_ATTRS)};

SIGIL_CHECK_LIST(SigilName, rdn);
// Lists nest here: a name of O=b followed by CN=a gives two rdn elements with one attr each. Every
// element reserves room for SIGIL_MAX_RDN_ATTRS attributes, so the two limits multiply in the size
// of each name.
const SigilAsnTemplateItem kNameItems[] = {SIGIL_ELEMENT(SigilTplRdn, 0, SIGIL_MAX_RDNS)};

// Accepts either time type. RFC 5280 uses UTCTime through 2049 and GeneralizedTime from 2050, so
// the tag in the view must be consulted before the digits are read.
const SigilAsnTemplateItem kValidityItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilValidity, notBefore, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilValidity, notAfter, SIGIL_TAGGING_NONE, 0, 0),
};

const SigilAsnTemplateItem kRsaPublicKeyItems[] = {
    SIGIL_FIELD(SigilTplIntegerView, SigilRsaPubKey, modulus, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplIntegerView, SigilRsaPubKey, publicExponent, SIGIL_TAGGING_NONE, 0, 0),
};

// The key is the only content of the BIT STRING and fills the parent's record directly, so rsaKey
// is a SigilRsaPubKey with no level between.
const SigilAsnTemplateItem kRsaKeyBitsItems[] = {SIGIL_WHOLE(SigilTplRsaPublicKey, SIGIL_TAGGING_NONE, 0, 0)};

// An RSA key fills rsaKey and uses up the BIT STRING; any other key fails
// there and is taken as plain bits.
const SigilAsnTemplateItem kSubjectPublicKeyInfoItems[] = {
    SIGIL_FIELD(SigilTplAlgId, SigilPubKeyInfo, algorithm, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplRsaKeyBits, SigilPubKeyInfo, rsaKey, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
    SIGIL_FIELD(SigilTplBitString, SigilPubKeyInfo, keyBits, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
};

// An empty SEQUENCE is valid and means that cA is FALSE: the default item leaves the value 0. A
// path length is stepped over and not stored, so it cannot be had from the decoded record.
const SigilAsnTemplateItem kBasicConstraintsItems[] = {
    SIGIL_WHOLE(SigilTplBoolean, SIGIL_TAGGING_NONE, 0, SIGIL_DEF),
    SIGIL_SKIPPED(SigilTplAny, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
};

// Each extension decodes into its own field whatever the order in the certificate. The AOID and
// the template must be changed together, since the template fixes what is written to the field.
const SigilAsnTemplateItem kCertExtensionsItems[] = {
    SIGIL_BY_AOID(SigilTplBasicConstraints, AOID_CE_BASICCONSTRAINTS, SigilCertExtensions, cA, SIGIL_OPT),
    SIGIL_BY_AOID(SigilTplKeyUsageBits, AOID_CE_KEYUSAGE, SigilCertExtensions, keyUsage, SIGIL_OPT),
    SIGIL_BY_AOID(SigilTplExtKeyUsage, AOID_CE_EXTKEYUSAGE, SigilCertExtensions, ekuFlags, SIGIL_OPT),
};

// The [0] version is required: X.509 v1 certificates do not decode.
const SigilAsnTemplateItem kTbsCertificateItems[] = {
    SIGIL_SKIPPED(SigilTplIntegerU32, SIGIL_TAGGING_EXPLICIT, 0, 0),
    SIGIL_FIELD(SigilTplIntegerView, SigilTbsCert, serialNumber, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_SKIPPED(SigilTplSequenceTlv, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplName, SigilTbsCert, issuer, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplValidity, SigilTbsCert, validity, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplName, SigilTbsCert, subject, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplSubjectPublicKeyInfo, SigilTbsCert, subjectPublicKeyInfo, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_SKIPPED(SigilTplBitString, SIGIL_TAGGING_IMPLICIT, 1, SIGIL_OPT),
    SIGIL_SKIPPED(SigilTplBitString, SIGIL_TAGGING_IMPLICIT, 2, SIGIL_OPT),
    SIGIL_FIELD(SigilTplCertExtensions, SigilTbsCert, extensions, SIGIL_TAGGING_EXPLICIT, 3, SIGIL_OPT),
};

// tbsRaw peeks at the element that tbs then decodes, so the signed bytes are kept with their
// header as they stood in the input. The signatureAlgorithm stored is the outer one; the copy
// inside tbs is skipped.
const SigilAsnTemplateItem kCertificateItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilCert, tbsRaw, SIGIL_TAGGING_NONE, 0, SIGIL_PEEK | SIGIL_HDR),
    SIGIL_FIELD(SigilTplTbsCertificate, SigilCert, tbs, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAlgId, SigilCert, signatureAlgorithm, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplBitString, SigilCert, signatureValue, SIGIL_TAGGING_NONE, 0, 0),
};

}  // namespace

const SigilAsnTemplate SigilTplAttrTypeValue = SIGIL_SEQUENCE_TPL(kAttrTypeValueItems, SigilAttrTypeValue);
const SigilAsnTemplate SigilTplRdn = SIGIL_LIST_TPL(kRdnItems, SIGIL_TAG_SET, SigilRdn);
const SigilAsnTemplate SigilTplName = SIGIL_LIST_TPL(kNameItems, SIGIL_TAG_SEQUENCE, SigilName);
const SigilAsnTemplate SigilTplValidity = SIGIL_SEQUENCE_TPL(kValidityItems, SigilValidity);
const SigilAsnTemplate SigilTplRsaPublicKey = SIGIL_SEQUENCE_TPL(kRsaPublicKeyItems, SigilRsaPubKey);
// Walked by the SEQUENCE codec, but its own tag 3 makes it read a BIT STRING.
const SigilAsnTemplate SigilTplRsaKeyBits = {kRsaKeyBitsItems,
                                             SIGIL_CODEC(SIGIL_CODEC_SEQUENCE),
                                             0,
                                             0,
                                             SIGIL_TAG_BIT_STRING,
                                             SIGIL_COUNT_OF(kRsaKeyBitsItems),
                                             sizeof(SigilRsaPubKey)};
// The shape of the bits decides, not the algorithm field. An uncompressed EC point starts with 04,
// which is no SEQUENCE, so rsaKey is cleared and keyBits takes the BIT STRING. For an RSA key
// keyBits stays empty.
const SigilAsnTemplate SigilTplSubjectPublicKeyInfo = SIGIL_SEQUENCE_TPL(kSubjectPublicKeyInfoItems, SigilPubKeyInfo);
// The record is a single uint32_t, the cA value, and so can be decoded straight into that field of
// SigilCertExtensions.
const SigilAsnTemplate SigilTplBasicConstraints = SIGIL_SEQUENCE_TPL(kBasicConstraintsItems, uint32_t);
const SigilAsnTemplate SigilTplCertExtensions =
    SIGIL_BY_AOID_TPL(kCertExtensionsItems, SIGIL_TAG_SEQUENCE, SigilCertExtensions);
const SigilAsnTemplate SigilTplTbsCertificate = SIGIL_SEQUENCE_TPL(kTbsCertificateItems, SigilTbsCert);
const SigilAsnTemplate SigilTplCertificate = SIGIL_SEQUENCE_TPL(kCertificateItems, SigilCert);

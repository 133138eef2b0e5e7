// X.509 CRL templates (RFC 5280).
#include "sigil/asn1/aoid.h"
#include "sigil/asn1/template_defs.h"

namespace {

// Describes a CRL from the outer SEQUENCE down to single revoked entries, together with the
// extensions that are read from it. Most tables go by position, but the two extension tables
// select by AOID. In the issuing distribution point every component is optional and has its own
// context tag, so a later one is still recognised when earlier ones are missing.
const SigilAsnTemplateItem kIssuingDistPointItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilIdp, distributionPoint, SIGIL_TAGGING_IMPLICIT, 0, SIGIL_OPT),
    SIGIL_FIELD(SigilTplBoolean, SigilIdp, onlyContainsUserCerts, SIGIL_TAGGING_IMPLICIT, 1, SIGIL_OPT),
    SIGIL_FIELD(SigilTplBoolean, SigilIdp, onlyContainsCACerts, SIGIL_TAGGING_IMPLICIT, 2, SIGIL_OPT),
    SIGIL_FIELD(SigilTplBitString, SigilIdp, onlySomeReasons, SIGIL_TAGGING_IMPLICIT, 3, SIGIL_OPT),
    SIGIL_FIELD(SigilTplBoolean, SigilIdp, indirectCRL, SIGIL_TAGGING_IMPLICIT, 4, SIGIL_OPT),
    SIGIL_FIELD(SigilTplBoolean, SigilIdp, onlyContainsAttributeCerts, SIGIL_TAGGING_IMPLICIT, 5, SIGIL_OPT),
};

const SigilAsnTemplateItem kCrlExtensionsItems[] = {
    SIGIL_BY_AOID(SigilTplIssuingDistPoint, AOID_CE_ISSUINGDISTRIBUTIONPOINT, SigilCrlExtensions, idp, SIGIL_OPT),
    SIGIL_BY_AOID(SigilTplIntegerU32, AOID_CE_CRLNUMBER, SigilCrlExtensions, crlNumber, SIGIL_OPT),
};

// The destination is the reason field itself, a bare uint32_t at offset 0, which is why no record
// or field is named. An entry without extensions leaves reason 0, the number RFC 5280 gives to
// unspecified.
const SigilAsnTemplateItem kCrlEntryExtensionsItems[] = {
    {&SigilTplEnumerated, AOID_CE_CRLREASONS, SIGIL_TAGGING_NONE, SIGIL_OPT, 0, 0},
};

// The date may be UTCTime or GeneralizedTime; the tag in the view tells a reader which format to
// parse.
const SigilAsnTemplateItem kRevokedEntryItems[] = {
    SIGIL_FIELD(SigilTplIntegerView, SigilRevokedEntry, serialNumber, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilRevokedEntry, revocationDate, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplCrlEntryExtensions, SigilRevokedEntry, reason, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
};

SIGIL_CHECK_LIST(SigilRevokedList, entry);
// Entries are stored inside the list record, so SIGIL_MAX_REVOKED sets both the capacity and much
// of the size of a decoded SigilCrl. It must not exceed the length of the entry array.
const SigilAsnTemplateItem kRevokedListItems[] = {SIGIL_ELEMENT(SigilTplRevokedEntry, 0, SIGIL_MAX_REVOKED)};

// version and nextUpdate are required by position: a v1 CRL does not decode,
// and without nextUpdate the next element is taken in its place.
const SigilAsnTemplateItem kTbsCertListItems[] = {
    SIGIL_FIELD(SigilTplIntegerU32, SigilTbsCrl, version, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_SKIPPED(SigilTplSequenceTlv, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplName, SigilTbsCrl, issuer, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilTbsCrl, thisUpdate, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilTbsCrl, nextUpdate, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplRevokedList, SigilTbsCrl, revoked, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
    SIGIL_FIELD(SigilTplCrlExtensions, SigilTbsCrl, extensions, SIGIL_TAGGING_EXPLICIT, 0, SIGIL_OPT),
};

// tbsRaw keeps the exact encoding that the signature covers, header included. It has to be a peek
// placed before tbs: otherwise the reader would already stand at signatureAlgorithm when tbs is
// decoded.
const SigilAsnTemplateItem kCertificateListItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilCrl, tbsRaw, SIGIL_TAGGING_NONE, 0, SIGIL_PEEK | SIGIL_HDR),
    SIGIL_FIELD(SigilTplTbsCertList, SigilCrl, tbs, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAlgId, SigilCrl, signatureAlgorithm, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplBitString, SigilCrl, signatureValue, SIGIL_TAGGING_NONE, 0, 0),
};

}  // namespace

const SigilAsnTemplate SigilTplIssuingDistPoint = SIGIL_SEQUENCE_TPL(kIssuingDistPointItems, SigilIdp);
const SigilAsnTemplate SigilTplCrlExtensions =
    SIGIL_BY_AOID_TPL(kCrlExtensionsItems, SIGIL_TAG_SEQUENCE, SigilCrlExtensions);
// The record size is that of a uint32_t because the whole extension list decodes to one reason
// code.
const SigilAsnTemplate SigilTplCrlEntryExtensions =
    SIGIL_BY_AOID_TPL(kCrlEntryExtensionsItems, SIGIL_TAG_SEQUENCE, uint32_t);
const SigilAsnTemplate SigilTplRevokedEntry = SIGIL_SEQUENCE_TPL(kRevokedEntryItems, SigilRevokedEntry);
const SigilAsnTemplate SigilTplRevokedList = SIGIL_LIST_TPL(kRevokedListItems, SIGIL_TAG_SEQUENCE, SigilRevokedList);
const SigilAsnTemplate SigilTplTbsCertList = SIGIL_SEQUENCE_TPL(kTbsCertListItems, SigilTbsCrl);
const SigilAsnTemplate SigilTplCertificateList = SIGIL_SEQUENCE_TPL(kCertificateListItems, SigilCrl);

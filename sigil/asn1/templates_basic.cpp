// Primitive templates and the algorithm identifiers every other type uses.
#include "sigil/asn1/aoid.h"
#include "sigil/asn1/template_defs.h"

// Supplies the leaf templates, which carry no item table and differ in codec, expected tag and
// destination size, and the SEQUENCE and list tables built from them for algorithm identifiers,
// extensions and key purposes. An item refers to its component's template by address, so a table
// may name a template that is defined further down or in another file. In a SEQUENCE table the
// item order is the order expected in the input, while the named field decides where the value
// lands.
#define SIGIL_VIEW_SIZE static_cast<uint32_t>(sizeof(SigilAsnOcts))
#define SIGIL_U32_SIZE static_cast<uint32_t>(sizeof(uint32_t))

// Kept as a view because serial numbers, RSA moduli and nonces can be longer than the 32 bits that
// SigilTplIntegerU32 stores.
const SigilAsnTemplate SigilTplIntegerView = {nullptr,        SIGIL_CODEC(SIGIL_CODEC_TLV), 0, 0, SIGIL_TAG_INTEGER, 0,
                                              SIGIL_VIEW_SIZE};
const SigilAsnTemplate SigilTplBitString = {
    nullptr, SIGIL_CODEC(SIGIL_CODEC_BIT_STRING), 0, 0, SIGIL_TAG_BIT_STRING, 0, SIGIL_VIEW_SIZE};
// Expects the same tag as SigilTplBitString but writes a uint32_t. The field must match the
// template: a view is four u32 and a pointer, 24 bytes with 8-byte pointers, and would overrun a
// 4-byte field.
const SigilAsnTemplate SigilTplKeyUsageBits = {
    nullptr, SIGIL_CODEC(SIGIL_CODEC_BITS_TO_INT), 0, 0, SIGIL_TAG_BIT_STRING, 0, SIGIL_U32_SIZE};
const SigilAsnTemplate SigilTplBoolean = {nullptr,       SIGIL_CODEC(SIGIL_CODEC_SMALL_INT), 0, 0, SIGIL_TAG_BOOLEAN, 0,
                                          SIGIL_U32_SIZE};
const SigilAsnTemplate SigilTplEnumerated = {
    nullptr, SIGIL_CODEC(SIGIL_CODEC_SMALL_INT), 0, 0, SIGIL_TAG_ENUMERATED, 0, SIGIL_U32_SIZE};
// Its own tag is not consulted: the codec reads a SEQUENCE OF key purposes.
const SigilAsnTemplate SigilTplExtKeyUsage = {
    nullptr, SIGIL_CODEC(SIGIL_CODEC_EXT_KEY_USAGE), 0, 0, SIGIL_TAG_OID, 0, SIGIL_U32_SIZE};
const SigilAsnTemplate SigilTplIntegerU32 = {
    nullptr, SIGIL_CODEC(SIGIL_CODEC_SMALL_INT), 0, 0, SIGIL_TAG_INTEGER, 0, SIGIL_U32_SIZE};
// Matches whatever element comes next, so code that needs a certain type has to look at the cls
// and tag recorded in the view.
const SigilAsnTemplate SigilTplAny = {
    nullptr, SIGIL_CODEC(SIGIL_CODEC_TLV), SIGIL_ASN_ANY, SIGIL_ASN_ANY, SIGIL_ASN_ANY_TAG, 0, SIGIL_VIEW_SIZE};
const SigilAsnTemplate SigilTplSequenceTlv = {nullptr,        SIGIL_CODEC(SIGIL_CODEC_TLV), 0, 1, SIGIL_TAG_SEQUENCE, 0,
                                              SIGIL_VIEW_SIZE};
const SigilAsnTemplate SigilTplSetTlv = {nullptr,        SIGIL_CODEC(SIGIL_CODEC_TLV), 0, 1, SIGIL_TAG_SET, 0,
                                         SIGIL_VIEW_SIZE};

namespace {

// parameters is optional because digest identifiers occur both with a NULL and with nothing after
// the OID.
const SigilAsnTemplateItem kDigestAlgIdItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilDigestAlgId, algorithm, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilDigestAlgId, parameters, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
};

const SigilAsnTemplateItem kMaskGenAlgItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilMgfAlgId, algorithm, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplDigestAlgId, SigilMgfAlgId, hash, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
};

// RFC 4055 DEFAULTs are not filled in here: absent values stay 0.
const SigilAsnTemplateItem kPssParamsItems[] = {
    SIGIL_FIELD(SigilTplDigestAlgId, SigilPssParams, hashAlgorithm, SIGIL_TAGGING_EXPLICIT, 0, 0),
    SIGIL_FIELD(SigilTplMaskGenAlg, SigilPssParams, maskGenAlgorithm, SIGIL_TAGGING_EXPLICIT, 1, 0),
    SIGIL_FIELD(SigilTplIntegerU32, SigilPssParams, saltLength, SIGIL_TAGGING_EXPLICIT, 2, SIGIL_OPT),
    SIGIL_FIELD(SigilTplIntegerU32, SigilPssParams, trailerField, SIGIL_TAGGING_EXPLICIT, 3, SIGIL_OPT),
};

// The parameters are recorded whole, then tried as PSS parameters, else taken
// as a plain element (a named curve, or the empty NULL of RSA).
const SigilAsnTemplateItem kAlgIdItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilAlgId, algorithm, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplAny, SigilAlgId, parameters, SIGIL_TAGGING_NONE, 0, SIGIL_OPT | SIGIL_PEEK | SIGIL_HDR),
    SIGIL_FIELD(SigilTplPssParams, SigilAlgId, pss, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
    SIGIL_FIELD(SigilTplAny, SigilAlgId, curve, SIGIL_TAGGING_NONE, 0, SIGIL_OPT),
};

// DER leaves out a critical flag that is FALSE. The BOOLEAN item then fails on the OCTET STRING,
// critical stays 0, and the value item reads that same OCTET STRING.
const SigilAsnTemplateItem kExtensionItems[] = {
    SIGIL_FIELD(SigilTplAny, SigilExtEntry, id, SIGIL_TAGGING_NONE, 0, 0),
    SIGIL_FIELD(SigilTplBoolean, SigilExtEntry, critical, SIGIL_TAGGING_NONE, 0, SIGIL_DEF),
    SIGIL_FIELD(SigilTplAny, SigilExtEntry, value, SIGIL_TAGGING_NONE, 0, 0),
};

// List elements are located by SIGIL_SEQOF_ITEMS_OFFSET, so the array has to start at byte 8,
// after the u32 count and its padding.
SIGIL_CHECK_LIST(SigilKeyPurposes, purpose);
const SigilAsnTemplateItem kKeyPurposesItems[] = {SIGIL_ELEMENT(SigilTplAny, 0, SIGIL_MAX_KEY_PURPOSES)};

}  // namespace

const SigilAsnTemplate SigilTplDigestAlgId = SIGIL_SEQUENCE_TPL(kDigestAlgIdItems, SigilDigestAlgId);
const SigilAsnTemplate SigilTplMaskGenAlg = SIGIL_SEQUENCE_TPL(kMaskGenAlgItems, SigilMgfAlgId);
const SigilAsnTemplate SigilTplPssParams = SIGIL_SEQUENCE_TPL(kPssParamsItems, SigilPssParams);
// For an EC key the parameter is an OID: pss fails on it and curve takes it. For PSS the SEQUENCE
// is used up by pss, and curve stays empty.
const SigilAsnTemplate SigilTplAlgId = SIGIL_SEQUENCE_TPL(kAlgIdItems, SigilAlgId);
const SigilAsnTemplate SigilTplExtension = SIGIL_SEQUENCE_TPL(kExtensionItems, SigilExtEntry);
const SigilAsnTemplate SigilTplKeyPurposes = SIGIL_LIST_TPL(kKeyPurposesItems, SIGIL_TAG_SEQUENCE, SigilKeyPurposes);

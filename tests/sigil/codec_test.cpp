// The codecs one by one, and the generic rules of the template walk.
#include "sigil/asn1/decoder.h"
#include "sigil/asn1/records.h"
#include "sigil/asn1/templates.h"
#include "sigil/memory.h"
#include "sigil/result.h"
#include "tests/sigil/der_builder.h"
#include "tests/sigil/fixtures.h"
#include "tests/sigil/sigil_test_env.h"

namespace sigil_test {
namespace {

using CodecTest = SigilTest;

// Decodes b with tpl; on success *out holds a copy of the record.
template <typename Record>
uint32_t Decode(const Bytes &b, const SigilAsnTemplate &tpl, Record *out, uint32_t *used = nullptr) {
  // The decoder allocates the record and hands it over here. The copy made below is shallow, but
  // views inside it outlive the free because they point outside the record. Tests that read view
  // bytes keep their input in a variable for that reason.
  void *record = nullptr;
  uint32_t dummy = 0;
  // Most tests do not care how much was read, but the decoder is still given a place to report it.
  const uint32_t rc = InternalDecodeByTemplate(b.data(), static_cast<uint32_t>(b.size()), &tpl, &record,
                                               used != nullptr ? used : &dummy);
  // Only success yields a record to copy and free. After a failure the caller's record keeps its
  // former contents, which several tests rely on when they reuse one variable.
  if (rc == SIGIL_OK) {
    *out = *static_cast<Record *>(record);
    InternalFree(record);
  }
  return rc;
}

Bytes View(const SigilAsnOcts &v) {
  // Empty elements have null data, so they are turned into an empty vector without forming a range
  // from the pointer.
  return v.data == nullptr ? Bytes{} : Bytes(v.data, v.data + v.length);
}

TEST_F(CodecTest, SmallIntegersAndBooleans) {
  struct Case {
    const SigilAsnTemplate *tpl;
    Bytes der;
    uint32_t rc;
    uint32_t value;
  };
  // Integers of up to four bytes are widened with their sign, so FF 00 becomes 0xFFFFFF00. A
  // boolean is true for FF, while 01 is read as false. Key usage joins one or two value bytes,
  // high byte first, without shifting out the unused bits: 86 00 gives 0x8600 although 7 bits are
  // marked unused.
  const Case cases[] = {
      {&SigilTplIntegerU32, {0x02, 0x01, 0x05}, SIGIL_OK, 5},
      {&SigilTplIntegerU32, {0x02, 0x01, 0xFF}, SIGIL_OK, 0xFFFFFFFF},  // sign-extended
      {&SigilTplIntegerU32, {0x02, 0x02, 0xFF, 0x00}, SIGIL_OK, 0xFFFFFF00},
      {&SigilTplIntegerU32, {0x02, 0x04, 0x80, 0x00, 0x00, 0x01}, SIGIL_OK, 0x80000001},
      {&SigilTplIntegerU32, {0x02, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05}, SIGIL_ERR_DER_SMALL_INT, 0},
      {&SigilTplIntegerU32, {0x02, 0x00, 0x05}, SIGIL_ERR_DER_SMALL_INT, 0},  // never the next byte
      {&SigilTplIntegerU32, {0x0A, 0x01, 0x01}, SIGIL_ERR_DER_TAG, 0},
      {&SigilTplEnumerated, {0x0A, 0x01, 0x04}, SIGIL_OK, 4},
      {&SigilTplBoolean, {0x01, 0x01, 0x01}, SIGIL_OK, 0},
      {&SigilTplBoolean, {0x01, 0x01, 0xFF}, SIGIL_OK, 1},
      {&SigilTplBoolean, {0x01, 0x02, 0xFF, 0xFF}, SIGIL_ERR_DER_BOOLEAN, 0},
      {&SigilTplKeyUsageBits, {0x03, 0x02, 0x07, 0x80}, SIGIL_OK, 0x80},
      {&SigilTplKeyUsageBits, {0x03, 0x03, 0x07, 0x86, 0x00}, SIGIL_OK, 0x8600},
      {&SigilTplKeyUsageBits, {0x03, 0x04, 0x00, 0x01, 0x02, 0x03}, SIGIL_ERR_DER_BIT_STRING, 0},
      {&SigilTplKeyUsageBits, {0x03, 0x01, 0x00}, SIGIL_ERR_DER_BIT_STRING, 0},  // no value byte
      {&SigilTplKeyUsageBits, {0x03, 0x00}, SIGIL_ERR_DER_BIT_STRING, 0},
  };
  for (const Case &c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(Decode(c.der, *c.tpl, &value), c.rc) << ::testing::PrintToString(c.der);
    // The value column means nothing in the refused rows, where it is just 0.
    if (c.rc == SIGIL_OK) {
      EXPECT_EQ(value, c.value) << ::testing::PrintToString(c.der);
    }
  }
  // The log has collected the messages of the whole table, so these two checks ask only that each
  // text appeared at least once. The spelling is compared exactly as the library writes it.
  EXPECT_TRUE(LogHas("[ERROR] unsupported length count\r\n"));
  EXPECT_TRUE(LogHas("[ERROR] Decode bits to intger failed.\r\n"));
}

TEST_F(CodecTest, IntegerViewsDropOneLeadingZero) {
  struct Case {
    Bytes der;
    Bytes value;
  };
  // Only a single zero goes, the one that keeps a positive number from looking negative. With 00
  // 00 01 the second zero stays, so a view is not the shortest form of its number in every case.
  const Case cases[] = {
      {{0x02, 0x02, 0x00, 0x80}, {0x80}},
      {{0x02, 0x03, 0x00, 0x00, 0x01}, {0x00, 0x01}},
      {{0x02, 0x01, 0x7F}, {0x7F}},
  };
  for (const Case &c : cases) {
    SigilAsnOcts view = {};
    ASSERT_EQ(Decode(c.der, SigilTplIntegerView, &view), SIGIL_OK);
    EXPECT_EQ(View(view), c.value);
    EXPECT_EQ(view.tag, 2u);
  }
}

TEST_F(CodecTest, BitStringViewsStartAfterTheUnusedBitsOctet) {
  SigilAsnOcts view = {};
  // The 3 is the number of unused bits in the last byte. It goes into the octet before the value,
  // which the view must leave out.
  const Bytes der = Bits({0xAB, 0xCD}, 3);
  ASSERT_EQ(Decode(der, SigilTplBitString, &view), SIGIL_OK);
  // The unused bits are not cleared either: CD still ends in the bits 101. Whoever needs them
  // masked has to do it separately.
  EXPECT_EQ(View(view), (Bytes{0xAB, 0xCD}));
  // Without any content there is no unused-bits octet to skip, so this must be an error and not an
  // empty view.
  EXPECT_EQ(Decode(Bytes{0x03, 0x00}, SigilTplBitString, &view), SIGIL_ERR_DER_BIT_STRING);
}

TEST_F(CodecTest, RawElementsOfEmptyContentHaveNoData) {
  SigilAsnOcts view = {};
  ASSERT_EQ(Decode(Null(), SigilTplAny, &view), SIGIL_OK);
  // The pointer is null rather than the address just after the header, so code using a view can
  // test the data for presence.
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(view.length, 0u);
  // A raw element with a fixed tag reports a mismatch with its own code, not with the
  // SIGIL_ERR_DER_TAG of the integer codec.
  EXPECT_EQ(Decode(Bytes{0x02, 0x01, 0x01}, SigilTplSequenceTlv, &view), SIGIL_ERR_DER_RAW_TAG);
}

TEST_F(CodecTest, FailingCodecsLeaveTheReaderWhereTheyBegan) {
  // A NULL element fills the first two bytes, and from offset 2 stands an INTEGER of five bytes.
  // That is too long for the 32-bit integer codec and has the wrong tag for the other codecs
  // listed.
  const Bytes bad = {0x05, 0x00, 0x02, 0x05, 1, 2, 3, 4, 5};
  const SigilAsnTemplate *tpls[] = {&SigilTplIntegerU32,     &SigilTplBitString,  &SigilTplKeyUsageBits,
                                    &SigilTplSequenceTlv,    &SigilTplValidity,   &SigilTplName,
                                    &SigilTplCertExtensions, &SigilTplExtKeyUsage};
  for (const SigilAsnTemplate *tpl : tpls) {
    // Starting at 2 and not at 0 catches both mistakes: a codec that leaves the reader advanced,
    // and one that rewinds to the start of the buffer instead of to its own start.
    SigilAsnReader r = {bad.data(), static_cast<uint32_t>(bad.size()), 2};
    const SigilAsnTemplateItem item = {tpl, 0, SIGIL_TAGGING_NONE, 0, 0, 0};
    // The codecs are called directly here, so nothing allocates a record for them. This block has
    // to be large enough and suitably aligned for the biggest record among the templates above.
    alignas(8) uint8_t record[16384] = {};
    uint32_t used = 0;
    EXPECT_NE(tpl->codec->decode(&r, record, &used, &item), SIGIL_OK);
    // The walk relies on this when it skips an optional component: the next one is tried at the
    // same place.
    EXPECT_EQ(r.pos, 2u);
  }
}

TEST_F(CodecTest, SequenceRefusesTrailingContentAndMissingComponents) {
  SigilValidity validity = {};
  const Bytes good = Seq({Utc("220101000000Z"), Utc("230101000000Z")});
  EXPECT_EQ(Decode(good, SigilTplValidity, &validity), SIGIL_OK);
  EXPECT_EQ(validity.notAfter.tag, 23u);
  // The extra zero byte lies inside the SEQUENCE's own length. Bytes after the whole element are
  // treated differently, as InputAfterTheTopLevelElementIsNotRead shows.
  const Bytes extra = Seq({Utc("220101000000Z"), Utc("230101000000Z"), Bytes{0x00}});
  EXPECT_EQ(Decode(extra, SigilTplValidity, &validity), SIGIL_ERR_DER_SEQUENCE);
  EXPECT_EQ(Decode(Seq({Utc("220101000000Z")}), SigilTplValidity, &validity), SIGIL_ERR_DER_SEQUENCE);

  // A malformed optional last component is skipped, and then its bytes remain.
  SigilEcdsaSig sig = {};
  EXPECT_EQ(Decode(Seq({SmallInt(1), SmallInt(2)}), SigilTplEcdsaSigValue, &sig), SIGIL_OK);
  // The octet string does not fit the second integer, which is optional and so is passed over. Its
  // bytes 04 01 02 are then unread content, and the error names the SEQUENCE instead of the tag.
  EXPECT_EQ(Decode(Seq({SmallInt(1), Octets({2})}), SigilTplEcdsaSigValue, &sig), SIGIL_ERR_DER_SEQUENCE);
}

TEST_F(CodecTest, ExplicitWrapperMustBeItsContextTag) {
  const Bytes inner = Seq({SmallInt(1)});
  struct Case {
    const char *what;
    uint8_t wrapper;
  };
  // The expected byte is A0: context class, constructed, number 0. A1 differs in the number, 80
  // lacks the constructed bit, 30 has the universal class, and BF announces a tag number in the
  // bytes that follow.
  const Case cases[] = {
      {"another context tag", 0xA1},
      {"primitive", 0x80},
      {"universal", 0x30},
      {"high-tag-number form", 0xBF},
  };
  for (const Case &c : cases) {
    SigilPkcs7Signed p7 = {};
    EXPECT_EQ(Decode(Seq({Oid(oids::kSignedData), Tlv(c.wrapper, inner)}), SigilTplContentInfo, &p7),
              SIGIL_ERR_DER_SEQUENCE)
        << c.what;
  }
}

TEST_F(CodecTest, InputAfterTheTopLevelElementIsNotRead) {
  const Bytes b = Cat({Seq({Utc("220101000000Z"), Utc("230101000000Z")}), Bytes{0xDE, 0xAD}});
  SigilValidity validity = {};
  uint32_t used = 0;
  ASSERT_EQ(Decode(b, SigilTplValidity, &validity, &used), SIGIL_OK);
  // The count covers the element with its header but not DE AD, so a caller can find the next
  // element of a stream by advancing that far.
  EXPECT_EQ(used, b.size() - 2);
}

TEST_F(CodecTest, SequenceOfHoldsExactlyItsCapacity) {
  SigilKeyPurposes purposes = {};
  const Bytes one = Oid(oids::kCodeSigning);
  EXPECT_EQ(Decode(Tlv(0x30, Repeat(one, 10)), SigilTplKeyPurposes, &purposes), SIGIL_OK);
  EXPECT_EQ(purposes.count, 10u);
  // An eleventh entry fails the whole list; it is not cut down to the ten that fit.
  EXPECT_EQ(Decode(Tlv(0x30, Repeat(one, 11)), SigilTplKeyPurposes, &purposes), SIGIL_ERR_DER_SEQ_OF);
  // An empty list decodes. Code that needs at least one purpose has to check the count.
  EXPECT_EQ(Decode(Tlv(0x30, {}), SigilTplKeyPurposes, &purposes), SIGIL_OK);
  EXPECT_EQ(purposes.count, 0u);
}

TEST_F(CodecTest, ExtendedKeyUsageLooksOnlyAtTheFirstPurpose) {
  struct Case {
    Bytes der;
    uint32_t rc;
    uint32_t flags;
  };
  // The flags are not combined: time stamping followed by code signing gives 0x40, not 0x48, and
  // an unlisted first purpose gives 0 whatever follows. The later entries must still fit, since
  // eleven of them are refused even though the first one is known.
  const Case cases[] = {
      {Seq({Oid(oids::kCodeSigning)}), SIGIL_OK, 0x8},
      {Seq({Oid(oids::kTimeStamping), Oid(oids::kCodeSigning)}), SIGIL_OK, 0x40},
      {Seq({Oid(oids::kServerAuth), Oid(oids::kCodeSigning)}), SIGIL_OK, 0},
      {Seq({Oid("1.3.6.1.4.1.4931.201.1.3.1")}), SIGIL_OK, 0x400},
      {Seq({Oid("1.3.6.1.4.1.4931.201.1.3.2")}), SIGIL_OK, 0x200},
      {Tlv(0x30, Repeat(Oid(oids::kCodeSigning), 11)), SIGIL_ERR_DER_SEQ_OF, 0},
      {Tlv(0x30, {}), SIGIL_OK, 0},
  };
  for (const Case &c : cases) {
    uint32_t flags = 0;
    EXPECT_EQ(Decode(c.der, SigilTplExtKeyUsage, &flags), c.rc);
    // This holds for the refused row too, because Decode leaves the flags at 0 when it fails.
    EXPECT_EQ(flags, c.flags);
  }
}

TEST_F(CodecTest, ExtensionListsRouteByIdentifier) {
  const Bytes known =
      Cat({Extension(oids::kBasicConstraints, Seq({Bool(true)}), true), Extension(oids::kKeyUsage, Bits({0x02}, 1))});
  SigilCertExtensions ext = {};
  // An unknown extension is ignored even when critical.
  const Bytes unknown = Extension("1.2.3.4", Octets({1}), true);
  // The unknown extension stands first, so this also shows that the walk continues past it to the
  // known ones.
  ASSERT_EQ(Decode(Tlv(0x30, Cat({unknown, known})), SigilTplCertExtensions, &ext), SIGIL_OK);
  EXPECT_EQ(ext.cA, 1u);
  EXPECT_EQ(ext.keyUsage, 0x02u);
  // Empty basicConstraints: cA keeps its DEFAULT FALSE.
  ASSERT_EQ(Decode(Seq({Extension(oids::kBasicConstraints, Seq({}))}), SigilTplCertExtensions, &ext), SIGIL_OK);
  // The previous decode had set cA to 1. Decode overwrites the whole record on success, so the 0
  // comes from this input and is not a leftover.
  EXPECT_EQ(ext.cA, 0u);
  // An extension with an empty value, and a known one that does not decode.
  EXPECT_EQ(Decode(Seq({Seq({Oid(oids::kKeyUsage), Octets({})})}), SigilTplCertExtensions, &ext), SIGIL_ERR_DER_SEQ_OF);
  // The error of the inner decoder comes through unchanged, unlike the missing value above, which
  // is reported by the list.
  EXPECT_EQ(Decode(Seq({Extension(oids::kKeyUsage, SmallInt(1))}), SigilTplCertExtensions, &ext), SIGIL_ERR_DER_TAG);
}

TEST_F(CodecTest, EntryPointRefusesMissingArgumentsAndCodecs) {
  const Bytes b = {0x05, 0x00};
  void *record = nullptr;
  uint32_t used = 0;
  EXPECT_EQ(InternalDecodeByTemplate(nullptr, 2, &SigilTplAny, &record, &used), SIGIL_ERR_PARAM);
  EXPECT_EQ(InternalDecodeByTemplate(b.data(), 0, &SigilTplAny, &record, &used), SIGIL_ERR_PARAM);
  EXPECT_EQ(InternalDecodeByTemplate(b.data(), 2, nullptr, &record, &used), SIGIL_ERR_PARAM);
  // There are two ways to have no codec: no codec table at all, as here, and a table whose decode
  // entry is null, as below. Both must be found before the call is made.
  const SigilAsnTemplate noCodec = {nullptr, nullptr, 0, 0, 5, 0, 8};
  EXPECT_EQ(InternalDecodeByTemplate(b.data(), 2, &noCodec, &record, &used), SIGIL_ERR_DER_NO_CODEC);
  const SigilAsnCodec empty = {nullptr};
  const SigilAsnTemplate emptyCodec = {nullptr, &empty, 0, 0, 5, 0, 8};
  EXPECT_EQ(InternalDecodeByTemplate(b.data(), 2, &emptyCodec, &record, &used), SIGIL_ERR_DER_NO_CODEC);
  // None of the refused calls stored a record, so the caller has nothing to free.
  EXPECT_EQ(record, nullptr);
}

TEST_F(CodecTest, PeekNeedsADestinationAndImplicitPeekATypeForItsIdentity) {
  const Bytes b = {0xA0, 0x03, 0x02, 0x01, 0x01};
  SigilAsnReader r = {b.data(), static_cast<uint32_t>(b.size()), 0};
  // The 99 makes it visible that a successful peek writes 0 itself.
  uint32_t used = 99;
  const SigilAsnTemplateItem skipPeek = {
      &SigilTplAny, 0, SIGIL_TAGGING_NONE, SIGIL_ITEM_PEEK | SIGIL_ITEM_PARSE_ONLY, 0, 0};
  // A peek moves nothing forward, so without a destination it would have no effect at all; the
  // combination is refused.
  EXPECT_EQ(InternalDecTlv(&r, nullptr, &used, &skipPeek), SIGIL_ERR_DER_PEEK);
  const SigilAsnTemplateItem implicitPeek = {
      &SigilTplSetTlv, 0, SIGIL_TAGGING_IMPLICIT, SIGIL_ITEM_PEEK | SIGIL_ITEM_KEEP_HEADER, 0, 0};
  SigilAsnOcts view = {};
  ASSERT_EQ(InternalDecTlv(&r, &view, &used, &implicitPeek), SIGIL_OK);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(r.pos, 0u);
  // The view covers all five bytes with the original A0 in front, while its identity fields below
  // describe the universal SET, number 17, that the template stands for. Bytes and identity differ
  // on purpose under implicit tagging.
  EXPECT_EQ(View(view), b);
  EXPECT_EQ(view.cls, 0u);
  EXPECT_EQ(view.constructed, 1u);
  EXPECT_EQ(view.tag, 17u);
}

// Fault mended: an empty BIT STRING around an RSA key was walked as if it had
// an unused-bits octet, reading the next element's byte and wrapping the length.
TEST_F(CodecTest, EmptyBitStringAroundAnRsaKeyIsRefused) {
  // The key right behind the empty BIT STRING is well formed, so a walk that strayed past the
  // empty content would find plausible bytes there.
  const Bytes b = Cat({Bytes{0x03, 0x00}, Seq({SmallInt(5), SmallInt(3)})});
  SigilRsaPubKey key = {};
  EXPECT_EQ(Decode(b, SigilTplRsaKeyBits, &key), SIGIL_ERR_DER_BIT_STRING);
  const Bytes spki = Seq({Seq({Oid(oids::kRsa), Null()}), Bytes{0x03, 0x00}});
  SigilPubKeyInfo info = {};
  // Which layer reports the problem is left open here; what matters is that the surrounding key
  // structure does not accept it.
  EXPECT_NE(Decode(spki, SigilTplSubjectPublicKeyInfo, &info), SIGIL_OK);
}

// Fault mended: an optional component that failed half-way kept what it had
// decoded beside the alternative that then decoded.
TEST_F(CodecTest, SkippedOptionalComponentsLeaveNoHalfDecodedRecord) {
  // PSS-looking parameters whose hashAlgorithm decodes but maskGen does not.
  const Bytes params = Seq({Explicit(0, Seq({Oid(oids::kSha256)})), Oid(oids::kSha256)});
  SigilAlgId alg = {};
  ASSERT_EQ(Decode(Seq({Oid(oids::kPss), params}), SigilTplAlgId, &alg), SIGIL_OK);
  // The hash algorithm had already been decoded when the next element failed, so the skipped
  // component must be zeroed again. Null data is how a reader can tell that there are no PSS
  // parameters.
  EXPECT_EQ(alg.pss.hashAlgorithm.algorithm.data, nullptr);
  EXPECT_EQ(alg.pss.hashAlgorithm.algorithm.length, 0u);
  // The alternative then took the same bytes as one raw element, and 16 is the tag number of
  // SEQUENCE.
  EXPECT_EQ(alg.curve.tag, 16u);
  EXPECT_EQ(alg.parameters.length, params.size());

  // An RSAPublicKey whose modulus decodes but whose exponent does not.
  const Bytes key = Seq({Seq({Oid(oids::kRsa), Null()}), Bits(Seq({SmallInt(5), Octets({3})}))});
  SigilPubKeyInfo info = {};
  // The structure decodes although its RSA key does not, because that part is optional. Code that
  // uses the key must look at the modulus first and not rely on the return code.
  ASSERT_EQ(Decode(key, SigilTplSubjectPublicKeyInfo, &info), SIGIL_OK);
  EXPECT_EQ(info.rsaKey.modulus.data, nullptr);
  EXPECT_EQ(info.rsaKey.modulus.length, 0u);
  // The raw key bits are kept in full: the inner SEQUENCE with its header, without the unused-bits
  // octet.
  EXPECT_EQ(info.keyBits.length, Seq({SmallInt(5), Octets({3})}).size());
}

TEST_F(CodecTest, PssParametersDecodeWithoutTheirDefaults) {
  const Bytes mgf = Seq({Oid("1.2.840.113549.1.1.8"), Seq({Oid(oids::kSha256)})});
  const Bytes full = Seq(
      {Explicit(0, Seq({Oid(oids::kSha256)})), Explicit(1, mgf), Explicit(2, SmallInt(32)), Explicit(3, SmallInt(1))});
  SigilAlgId alg = {};
  const Bytes der = Seq({Oid(oids::kPss), full});
  ASSERT_EQ(Decode(der, SigilTplAlgId, &alg), SIGIL_OK);
  EXPECT_EQ(alg.pss.saltLength, 32u);
  EXPECT_EQ(alg.pss.trailerField, 1u);
  EXPECT_EQ(View(alg.pss.maskGenAlgorithm.hash.algorithm), OidBytes(oids::kSha256));
  // The parameters were recognised as PSS, so the alternative reading of the same bytes stays
  // empty.
  EXPECT_EQ(alg.curve.data, nullptr);
  const Bytes bare = Seq({Explicit(0, Seq({Oid(oids::kSha256)})), Explicit(1, mgf)});
  ASSERT_EQ(Decode(Seq({Oid(oids::kPss), bare}), SigilTplAlgId, &alg), SIGIL_OK);
  // The standard's defaults, a salt of 20 bytes and trailer field 1, are not filled in. An absent
  // field reads as 0, and the 32 and 1 of the previous decode are gone because the whole record
  // was replaced.
  EXPECT_EQ(alg.pss.saltLength, 0u);
  EXPECT_EQ(alg.pss.trailerField, 0u);
}

}  // namespace
}  // namespace sigil_test

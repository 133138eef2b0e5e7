// DER reader: bytes, skips, identifiers and the length rules.
#include "sigil/asn1/reader.h"
#include "sigil/result.h"
#include "tests/sigil/der_builder.h"
#include "tests/sigil/sigil_test_env.h"

namespace sigil_test {
namespace {

using ReaderTest = SigilTest;

// The reader borrows the storage of b and starts at position 0, so b has to be a named object that
// outlives it.
SigilAsnReader Over(const Bytes &b) {
  return {b.data(), static_cast<uint32_t>(b.size()), 0};
}

TEST_F(ReaderTest, ReadByteStopsAtTheEnd) {
  const Bytes b = {0x42};
  SigilAsnReader r = Over(b);
  uint8_t v = 0;
  EXPECT_EQ(InternalReadByte(&r, &v), SIGIL_OK);
  EXPECT_EQ(v, 0x42);
  // The failed read leaves pos at 1 instead of stepping past the end.
  EXPECT_EQ(InternalReadByte(&r, &v), SIGIL_ERR_READ_PAST_END);
  EXPECT_EQ(r.pos, 1u);
  EXPECT_EQ(InternalReadByte(nullptr, &v), SIGIL_ERR_PARAM);
}

TEST_F(ReaderTest, SkipStaysInsideTheBuffer) {
  const Bytes b(4, 0);
  SigilAsnReader r = Over(b);
  // Position 4 of a 4-byte buffer is a valid resting place; one step on, or five back to -1, is
  // refused and pos stays at 4.
  EXPECT_EQ(InternalReaderSkip(&r, 4), SIGIL_OK);
  EXPECT_EQ(InternalReaderSkip(&r, 1), SIGIL_ERR_GENERIC);
  EXPECT_EQ(InternalReaderSkip(&r, -5), SIGIL_ERR_GENERIC);
  EXPECT_EQ(r.pos, 4u);
  EXPECT_EQ(InternalReaderSkip(&r, -4), SIGIL_OK);
  EXPECT_EQ(r.pos, 0u);
  EXPECT_EQ(InternalReaderSkip(nullptr, 0), SIGIL_ERR_PARAM);
}

TEST_F(ReaderTest, IdentifierSplitsAndRefusesHighTagNumbers) {
  struct Case {
    uint8_t octet;
    uint32_t rc, cls, constructed, tag;
  };
  // Class is the top two bits, constructed the next one, tag the low five: 0xA3 is 10 1 00011,
  // giving 2, 1 and 3. A low part of 31 announces a longer tag number, which is refused.
  const Case cases[] = {
      {0x30, SIGIL_OK, 0, 1, 16}, {0x02, SIGIL_OK, 0, 0, 2},           {0xA3, SIGIL_OK, 2, 1, 3},
      {0x81, SIGIL_OK, 2, 0, 1},  {0x1F, SIGIL_ERR_DER_TAG, 0, 0, 31}, {0xBF, SIGIL_ERR_DER_TAG, 2, 1, 31},
  };
  for (const Case &c : cases) {
    const Bytes b = {c.octet};
    SigilAsnReader r = Over(b);
    SigilAsnIdent id = {};
    EXPECT_EQ(InternalDecTag(&r, &id), c.rc) << std::hex << int(c.octet);
    // Checked for the refused octets too: the three parts are stored even when the tag error is
    // returned.
    EXPECT_EQ(id.cls, c.cls);
    EXPECT_EQ(id.constructed, c.constructed);
    EXPECT_EQ(id.tag, c.tag);
  }
}

TEST_F(ReaderTest, LengthForms) {
  struct Case {
    Bytes octets;  // length octets followed by the content that is present
    uint32_t rc;
    uint32_t length;
  };
  const Case cases[] = {
      {{0x05, 1, 2, 3, 4, 5}, SIGIL_OK, 5},
      {{0x81, 0x05, 1, 2, 3, 4, 5}, SIGIL_OK, 5},           // long form of a short length
      {{0x84, 0x00, 0x00, 0x00, 0x02, 1, 2}, SIGIL_OK, 2},  // four octets, leading zeros
      {{0x82, 0x01, 0x00}, SIGIL_ERR_DER_LENGTH, 0},        // 256 bytes announced, none there
      {{0x80, 0x00, 0x00}, SIGIL_ERR_DER_LENGTH, 0},        // indefinite
      {{0x85, 0, 0, 0, 0, 1, 9}, SIGIL_ERR_DER_LENGTH, 0},  // five length octets
      {{0x06, 1, 2, 3, 4, 5}, SIGIL_ERR_DER_LENGTH, 0},     // one byte past the rest
      {{0x82, 0x00}, SIGIL_ERR_READ_PAST_END, 0},           // length octets cut short
      {{}, SIGIL_ERR_READ_PAST_END, 0},
  };
  for (const Case &c : cases) {
    SigilAsnReader r = Over(c.octets);
    uint32_t length = 0;
    EXPECT_EQ(InternalDecLen(&r, &length), c.rc) << ::testing::PrintToString(c.octets);
    // On success pos stands on the first content byte: 0x81 0x05 takes two of seven bytes, leaving
    // five.
    if (c.rc == SIGIL_OK) {
      EXPECT_EQ(length, c.length);
      EXPECT_EQ(r.size - r.pos, c.length);
    }
  }
  EXPECT_TRUE(LogHas("indefinit length not supported.\r\n"));
  EXPECT_TRUE(LogHas("[ERROR] overflow length.\r\n"));
}

TEST_F(ReaderTest, ExpectTagLenComparesIdentifierBeforeLength) {
  const Bytes seq = {0x30, 0x7F};  // length far beyond the buffer
  SigilAsnReader r = Over(seq);
  uint32_t length = 0;
  SigilAsnIdent id = {};
  // Tag 17 is wanted and 0x30 carries 16. The length of 127 with no content behind it would fail
  // as well, so the tag error shows which check comes first.
  EXPECT_EQ(InternalDecExpectTagLen(&r, 0, SIGIL_TAGGING_NONE, 1, 17, &length, &id), SIGIL_ERR_DER_TAG);
  const Bytes implicit = {0xA1, 0x00};
  r = Over(implicit);
  // 0xA1 is context class, constructed, number 1, which implicit tagging accepts in place of the
  // universal 16.
  EXPECT_EQ(InternalDecExpectTagLen(&r, 1, SIGIL_TAGGING_IMPLICIT, 1, 16, &length, &id), SIGIL_OK);
  r = Over(implicit);
  EXPECT_EQ(InternalDecExpectTagLen(&r, 1, SIGIL_TAGGING_NONE, 1, 16, &length, &id), SIGIL_ERR_DER_TAG);
}

}  // namespace
}  // namespace sigil_test

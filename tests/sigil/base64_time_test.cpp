// Base64 (RFC 4648) and ASN.1 time conversion.
#include <string>

#include "sigil/asn1/asn_time.h"
#include "sigil/asn1/base64.h"
#include "sigil/memory.h"
#include "sigil/result.h"
#include "tests/sigil/der_builder.h"
#include "tests/sigil/sigil_test_env.h"

namespace sigil_test {
namespace {

using Base64Test = SigilTest;
using TimeTest = SigilTest;

// Runs the decoder on text and moves the result into out. On failure out is left as it was, and
// the decoder's error code is returned unchanged.
uint32_t DecodeText(const std::string &text, Bytes *out) {
  uint8_t *buffer = nullptr;
  int32_t length = 0;
  const uint32_t rc = InternalBase64Decode(text.data(), static_cast<int32_t>(text.size()), &buffer, &length);
  // The decoder allocates the buffer, and on success the caller owns it. It goes back through
  // InternalFree, the library's own release call, once its bytes are copied.
  if (rc == SIGIL_OK) {
    out->assign(buffer, buffer + length);
    InternalFree(buffer);
  }
  return rc;
}

TEST_F(Base64Test, DecodesTextAndRefusesWhatIsNotBase64) {
  struct Case {
    std::string text;
    uint32_t rc;
    Bytes bytes;
  };
  // Line ends are skipped wherever they stand, but blanks and tabs are accepted only at the end.
  // What remains must come in groups of four, so the six characters of TWFuTQ are refused. For
  // +/+/ the values 62, 63, 62, 63 join into the bytes FB FF BF.
  const Case cases[] = {
      {"TWFu", SIGIL_OK, {0x4D, 0x61, 0x6E}},
      {"TWE=", SIGIL_OK, {0x4D, 0x61}},
      {"TQ==", SIGIL_OK, {0x4D}},
      {"TQ=A", SIGIL_OK, {0x4D}},  // the first pad ends it
      {"TW\r\nFu", SIGIL_OK, {0x4D, 0x61, 0x6E}},
      {"T\nW\nF\nu\n", SIGIL_OK, {0x4D, 0x61, 0x6E}},
      {"TWFu\r\n \t", SIGIL_OK, {0x4D, 0x61, 0x6E}},
      {"TWFuTWFu", SIGIL_OK, {0x4D, 0x61, 0x6E, 0x4D, 0x61, 0x6E}},
      {"+/+/", SIGIL_OK, {0xFB, 0xFF, 0xBF}},
      {"TW Fu", SIGIL_ERR_BASE64, {}},
      {"T===", SIGIL_ERR_BASE64, {}},
      {"TWFuTQ", SIGIL_ERR_BASE64, {}},
      {"TW\tu", SIGIL_ERR_BASE64, {}},  // passes the count, refused by the decoder
      {"TW\xC3u", SIGIL_ERR_BASE64, {}},
      {"TW*u", SIGIL_ERR_BASE64, {}},
      {"\r\n", SIGIL_ERR_INPUT_FORMAT, {}},
      {"", SIGIL_ERR_PARAM, {}},
  };
  for (const Case &c : cases) {
    Bytes out;
    EXPECT_EQ(DecodeText(c.text, &out), c.rc) << c.text;
    if (c.rc == SIGIL_OK) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
}

TEST_F(Base64Test, LengthCheckTrimsAndCountsPads) {
  int32_t trimmed = 0;
  int32_t decoded = 0;
  const std::string text = "TWE=\r\n";
  ASSERT_EQ(InternalB64GetDecLen(text.data(), static_cast<int32_t>(text.size()), &trimmed, &decoded), SIGIL_OK);
  // Six characters came in and the trailing CR and LF are not counted. The remaining group of four
  // stands for three bytes, less one for the single pad, which gives the 2 below.
  EXPECT_EQ(trimmed, 4);
  EXPECT_EQ(decoded, 2);
  int32_t pos = 0;
  char c = 0;
  const std::string lines = "\r\nA";
  // The position is carried from call to call. This one steps over CR and LF and then past the A,
  // so the next call finds the text used up, which counts as an error.
  EXPECT_EQ(InternalB64NextChar(lines.data(), 3, &pos, &c), SIGIL_OK);
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(InternalB64NextChar(lines.data(), 3, &pos, &c), SIGIL_ERR_BASE64);
}

int64_t Seconds(const Bytes &element, uint32_t *rc) {
  // Builds the view by hand by skipping one tag byte and one length byte, so the content must be
  // shorter than 128 bytes. The tag byte serves directly as the tag number, which holds for the
  // low universal tags used here. The view points into element and copies nothing.
  const SigilAsnOcts view = {static_cast<uint32_t>(element.size() - 2), 0, 0, element[0], element.data() + 2};
  int64_t seconds = 0;
  *rc = InternalAsnTimeToSeconds(&view, &seconds);
  return seconds;
}

TEST_F(TimeTest, ConvertsToSignedSecondsSince1970) {
  struct Case {
    Bytes element;
    uint32_t rc;
    int64_t seconds;
  };
  // A two-digit year below 50 belongs to the 2000s, otherwise to the 1900s, so 49 gives 2049 and
  // 50 gives 1950. Times before 1970 are negative: one second before it is -1. Fractions, zone
  // offsets, a digit count that does not suit the tag, and other tags are refused.
  const Case cases[] = {
      {Utc("700101000000Z"), SIGIL_OK, 0},
      {Utc("491231235959Z"), SIGIL_OK, 2524607999},  // last UTCTime year
      {Utc("500101000000Z"), SIGIL_OK, -631152000},  // first UTCTime year, before 1970
      {Utc("691231235959Z"), SIGIL_OK, -1},
      {Gen("19000301000000Z"), SIGIL_OK, 57754339200},  // 1900 and below count from 1900: 3800
      {Gen("20220414220125Z"), SIGIL_OK, 1649973685},
      {Gen("20000229120000Z"), SIGIL_OK, 951825600},
      {Gen("19500101000000Z"), SIGIL_OK, -631152000},
      {Gen("16000101000000Z"), SIGIL_OK, 48282134400},  // likewise 3500
      {Gen("20220414220125.5Z"), SIGIL_ERR_TIME_FORMAT, 0},
      {Gen("2022041422012Z"), SIGIL_ERR_TIME_FORMAT, 0},
      {Utc("220414220125+0100"), SIGIL_ERR_TIME_FORMAT, 0},
      {Utc("20220414220125Z"), SIGIL_ERR_TIME_FORMAT, 0},
      {Tlv(0x04, Text("220414220125Z")), SIGIL_ERR_TIME_FORMAT, 0},
  };
  for (const Case &c : cases) {
    uint32_t rc = 0;
    const int64_t seconds = Seconds(c.element, &rc);
    EXPECT_EQ(rc, c.rc) << ::testing::PrintToString(c.element);
    if (c.rc == SIGIL_OK) {
      EXPECT_EQ(seconds, c.seconds) << ::testing::PrintToString(c.element);
    }
  }
}

TEST_F(TimeTest, CalendarFieldsAndMissingViews) {
  const Bytes t = Utc("491231235958Z");
  // The content of a UTCTime is 13 characters and its tag number is 23; the added 2 skips the
  // header.
  const SigilAsnOcts view = {13, 0, 0, 23, t.data() + 2};
  SigilCalendarTime cal = {};
  ASSERT_EQ(SigilConvertFromTime(&view, &cal), SIGIL_OK);
  // The fields are plain calendar values: the year is complete and the month counts from 1, unlike
  // the fields of the C library's struct tm.
  EXPECT_EQ(cal.year, 2049);
  EXPECT_EQ(cal.month, 12);
  EXPECT_EQ(cal.day, 31);
  EXPECT_EQ(cal.hour, 23);
  EXPECT_EQ(cal.minute, 59);
  EXPECT_EQ(cal.second, 58);
  // A zeroed view has no data and is refused as a missing argument, not as a malformed time.
  const SigilAsnOcts empty = {};
  EXPECT_EQ(SigilConvertFromTime(&empty, &cal), SIGIL_ERR_PARAM);
  int64_t seconds = 0;
  EXPECT_EQ(InternalAsnTimeToSeconds(nullptr, &seconds), SIGIL_ERR_PARAM);
}

}  // namespace
}  // namespace sigil_test

// Which failure codes are verdicts about an input and which only say that a
// call could not find out: callers refuse on the latter instead of acting
// on them as facts about a CRL, a certificate or a stream.
#include <gtest/gtest.h>

#include "sigil/result.h"

namespace sigil_test {
namespace {

TEST(ResultClass, VerdictsAndFailuresToFindOut) {
  struct Case {
    uint32_t code;
    bool verdict;
  } cases[] = {
      // Failures to find out: memory, arguments, the library's own faults.
      {SIGIL_ERR_NO_MEMORY, false},
      {SIGIL_ERR_NO_CONTEXT, false},
      {SIGIL_ERR_PARAM, false},
      {SIGIL_ERR_SIZE_WORD, false},
      {SIGIL_ERR_GENERIC, false},
      {SIGIL_ERR_DER_NO_CODEC, false},
      {SIGIL_ERR_DER_PEEK, false},
      {SIGIL_ERR_ATTR_TEXT_CUT, false},
      {0x88400001u, false},  // a group the library does not have
      {0x12345678u, false},
      // Verdicts: encodings, limits, verification, DER.
      {SIGIL_ERR_DIGEST_ATTR_TOO_LONG, true},
      {SIGIL_ERR_READ_PAST_END, true},
      {SIGIL_ERR_INPUT_TOO_LONG, true},
      {SIGIL_ERR_TIME_FORMAT, true},
      {SIGIL_ERR_BASE64, true},
      {SIGIL_ERR_LIST_FULL, true},
      {SIGIL_ERR_CERT_REVOKED, true},
      {SIGIL_ERR_NO_PATH, true},
      {SIGIL_ERR_CRL_DECODE, true},
      {SIGIL_ERR_CRL_INFO_INVALID, true},
      {SIGIL_ERR_CRL_NOT_COVERED, true},
      {SIGIL_ERR_UNSUPPORTED_ALG, true},
      {SIGIL_ERR_TS_CONTENT_TYPE, true},
      {SIGIL_ERR_DER_TAG, true},
      {SIGIL_ERR_DER_SEQUENCE, true},
      {SIGIL_ERR_DER_BOOLEAN, true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(SigilResultIsVerdict(c.code), c.verdict) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace sigil_test

// ASN.1 times: the first byte picks UTCTime, GeneralizedTime or another tag,
// the rest is the text. Where the text is plain digits and a final 'Z' and
// OpenSSL reads it too, both must give the same second.
#include <openssl/asn1.h>

#include <ctime>

#include "fuzz/sigil/view_check.h"
#include "sigil/asn1/asn_time.h"

namespace {

bool plain_digits_and_z(const uint8_t *text, size_t len) {
  if (len == 0 || text[len - 1] != 'Z') return false;
  for (size_t i = 0; i + 1 < len; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

int64_t openssl_seconds(uint32_t tag, const uint8_t *text, size_t len, bool *ok) {
  ASN1_TIME *t = ASN1_TIME_new();
  ASN1_STRING_set(t, text, static_cast<int>(len));
  t->type = tag == 23 ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
  struct tm tm {};
  *ok = ASN1_TIME_to_tm(t, &tm) == 1;
  ASN1_TIME_free(t);
  return *ok ? static_cast<int64_t>(timegm(&tm)) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 64) return 0;
  const uint32_t tags[] = {23, 24, data[0] & 0x1Fu};
  const uint32_t tag = tags[data[0] % 3];
  const uint8_t *text = data + 1;
  const size_t len = size - 1;
  SigilAsnOcts view{static_cast<uint32_t>(len), 0, 0, tag, len != 0 ? text : nullptr};
  int64_t seconds = 0;
  const uint32_t rc = InternalAsnTimeToSeconds(&view, &seconds);
  if (rc == 0 && tag != 23 && tag != 24) sigil_fuzz::fail("a time of another tag read");
  if (rc == 0 && plain_digits_and_z(text, len)) {
    // Years up to 1900 are the library's own reading; OpenSSL knows no such rule.
    const bool early =
        tag == 24 && (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0') <= 1900;
    bool ok = false;
    const int64_t want = openssl_seconds(tag, text, len, &ok);
    if (ok && !early && want != seconds) sigil_fuzz::fail("a second other than OpenSSL's");
  }
  sigil_fuzz::expect_heap_empty();
  return 0;
}

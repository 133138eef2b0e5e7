// OpenSSL's verdict on the same inputs: the checks of
//   openssl cms -verify -binary -attime <genTime> -crl_check_all -purpose any
//   openssl ts -verify (token of the signer, data = the signer's signature value)
// with the trust's roots as CA file and its CRLs, done in process.
#ifndef TESSARIN_TESTS_SIGIL_VERIFY_OPENSSL_ORACLE_H
#define TESSARIN_TESTS_SIGIL_VERIFY_OPENSSL_ORACLE_H

#include <cstdint>

#include "tests/sigil_verify/verify_session.h"

namespace verify {

// The genTime of the first signer's timestamp token; 0 when it has none.
int64_t openssl_gentime(const Bytes &signature);
// CMS_verify of the detached signature over content at attime; on a refusal
// *first_error, when given, is OpenSSL's first error code (0 for none).
bool openssl_cms_verify(const Trust &trust, const Bytes &signature, const Bytes &content, int64_t attime,
                        unsigned long *first_error = nullptr);
// TS_RESP_verify_token of the first signer's token over its signature value
// at attime; false when there is no token.
bool openssl_ts_verify(const Trust &trust, const Bytes &signature, int64_t attime);

}  // namespace verify

#endif

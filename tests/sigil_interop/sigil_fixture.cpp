/*
 * Helpers that bring Sigil's decoded records and OpenSSL's structures to comparable values, so the
 * tests can check one decoder against the other.
 */
#include "tests/sigil_interop/sigil_fixture.h"

#include <openssl/rsa.h>

#include "sigil/asn1/asn_time.h"

namespace interop {

std::string fixture_test_name(const std::string &path) {
  // Without a slash, find gives npos and npos + 1 wraps to 0, so the whole path is kept.
  std::string n = path.substr(path.find('/') + 1);
  for (char &c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

int64_t sigil_seconds(const SigilAsnOcts &time) {
  int64_t seconds = 0;
  if (InternalAsnTimeToSeconds(&time, &seconds) != 0) return INT64_MIN;
  return seconds;
}

// A failed ASSERT here returns from this helper only; the calling test goes on.
void expect_alg_equal(const SigilAlgId &sigil, const X509_ALGOR *ossl) {
  const ASN1_OBJECT *obj = nullptr;
  X509_ALGOR_get0(&obj, nullptr, nullptr, ossl);
  EXPECT_EQ(view_bytes(sigil.algorithm), obj_bytes(obj));
  EXPECT_EQ(view_bytes(sigil.parameters), alg_params_der(ossl));
  if (OBJ_obj2nid(obj) == NID_rsassaPss) {
    RSA_PSS_PARAMS *pss =
        static_cast<RSA_PSS_PARAMS *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(RSA_PSS_PARAMS), ossl->parameter));
    ASSERT_NE(pss, nullptr);
    ASSERT_NE(pss->hashAlgorithm, nullptr);
    EXPECT_EQ(view_bytes(sigil.pss.hashAlgorithm.algorithm), obj_bytes(pss->hashAlgorithm->algorithm));
    ASSERT_NE(pss->maskGenAlgorithm, nullptr);
    EXPECT_EQ(view_bytes(sigil.pss.maskGenAlgorithm.algorithm), obj_bytes(pss->maskGenAlgorithm->algorithm));
    auto *mask_hash = static_cast<X509_ALGOR *>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(X509_ALGOR), pss->maskGenAlgorithm->parameter));
    ASSERT_NE(mask_hash, nullptr);
    EXPECT_EQ(view_bytes(sigil.pss.maskGenAlgorithm.hash.algorithm), obj_bytes(mask_hash->algorithm));
    X509_ALGOR_free(mask_hash);
    // OpenSSL leaves an omitted saltLength or trailerField null. Sigil is expected to report 0 for
    // it, not the standard's default.
    EXPECT_EQ(sigil.pss.saltLength, pss->saltLength ? static_cast<uint32_t>(ASN1_INTEGER_get(pss->saltLength)) : 0u);
    EXPECT_EQ(sigil.pss.trailerField,
              pss->trailerField ? static_cast<uint32_t>(ASN1_INTEGER_get(pss->trailerField)) : 0u);
    EXPECT_EQ(sigil.curve.data, nullptr);
    RSA_PSS_PARAMS_free(pss);
  } else {
    // Outside PSS the pss record must stay empty, and curve holds the content of the parameters;
    // in the PSS branch curve is null instead.
    EXPECT_EQ(sigil.pss.saltLength, 0u);
    EXPECT_EQ(sigil.pss.hashAlgorithm.algorithm.data, nullptr);
    EXPECT_EQ(view_bytes(sigil.curve), alg_params_content(ossl));
  }
}

::testing::AssertionResult view_inside(const SigilAsnOcts &view, const uint8_t *base, size_t len) {
  // A null view stands for an absent field and passes whatever its length.
  if (view.data == nullptr) return ::testing::AssertionSuccess();
  // The length is compared first so that len - view.length cannot wrap. With len 100 and a view of
  // 30 bytes, offsets up to 70 pass.
  if (view.data >= base && view.length <= len && static_cast<size_t>(view.data - base) <= len - view.length)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "view of " << view.length << " bytes outside the input";
}

}  // namespace interop

// The fixture set is a sound PKI by OpenSSL's own verifier, at the
// timestamps' genTime: chains build to the roots with every CRL checked,
// the revoked signer is revoked, the signatures verify over content.bin and
// the timestamp tokens over their signer's signature value. What the
// library's verification is later tested against rests on these facts.
#include <openssl/cms.h>
#include <openssl/ts.h>
#include <openssl/x509_vfy.h>

#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

// OpenSSL alone verifies the fixtures here: certificate chains first, then each CMS signature over
// content.bin together with its timestamp token. Both tests build their stores with make_store,
// which sets the check time to this constant, so results do not depend on the day the tests run.
// The chain test expects success for ordinary certificates and one exact error for the revoked
// signer. The signature test takes the token out of the signer's unsigned attributes and verifies
// it over the signature value.
constexpr time_t kGenTime = 1748779200;  // 2025-06-01 12:00:00 UTC

struct StoreDeleter {
  void operator()(X509_STORE *s) const { X509_STORE_free(s); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreDeleter>;

// Trusts the roots, knows every CRL, checks revocation along the whole chain.
StorePtr make_store(std::initializer_list<const char *> roots, std::initializer_list<const char *> crls) {
  StorePtr store(X509_STORE_new());
  // The store takes its own reference, so the temporary certificate may be freed at the end of the
  // statement. The same holds for the CRLs below.
  for (const char *r : roots) X509_STORE_add_cert(store.get(), d2i_cert(sigil_host::pki_fixture(r)).get());
  for (const char *c : crls) X509_STORE_add_crl(store.get(), d2i_crl(sigil_host::pki_fixture(c)).get());
  X509_VERIFY_PARAM *param = X509_STORE_get0_param(store.get());
  // CRL_CHECK alone looks only at the leaf; CRL_CHECK_ALL extends it to the rest of the chain.
  // Each issuer in a chain then needs a CRL in the store, or verification fails.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL | X509_V_FLAG_USE_CHECK_TIME);
  X509_VERIFY_PARAM_set_time(param, kGenTime);
  return store;
}

// Returns X509_V_OK or OpenSSL's error code, so a caller can expect a particular failure. The
// chain holds untrusted intermediates only; trust comes from the store.
int verify_cert(X509_STORE *store, const char *leaf, std::initializer_list<const char *> chain) {
  X509Ptr cert = d2i_cert(sigil_host::pki_fixture(leaf));
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  // Ownership moves to the stack with release(), and sk_X509_pop_free frees the certificates
  // later.
  for (const char *c : chain) sk_X509_push(untrusted, d2i_cert(sigil_host::pki_fixture(c)).release());
  X509_STORE_CTX *ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, cert.get(), untrusted);
  // The error code has to be read before the context is freed.
  int result = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  sk_X509_pop_free(untrusted, X509_free);
  return result;
}

const std::initializer_list<const char *> kRsaCrls = {"crls/root.der", "crls/int.der"};

TEST(FixturePki, CertificatesVerifyWithEveryCrlCheckedAtGenTime) {
  StorePtr rsa = make_store({"certs/root.der"}, kRsaCrls);
  EXPECT_EQ(verify_cert(rsa.get(), "certs/int.der", {}), X509_V_OK);
  EXPECT_EQ(verify_cert(rsa.get(), "certs/tsa.der", {}), X509_V_OK);
  // For signer.der the chain is signer, int, root: the CRL of int covers the signer and the root's
  // CRL covers int, so both are needed.
  for (const char *leaf : {"certs/signer.der", "certs/release.der", "certs/rsa4096.der", "certs/pss-signed.der",
                           "certs/sha512-signed.der", "certs/rdn10.der", "certs/rdnattr10.der"})
    EXPECT_EQ(verify_cert(rsa.get(), leaf, {"certs/int.der"}), X509_V_OK) << leaf;
  // Matching the exact error separates revocation from, say, a missing CRL or a broken chain.
  EXPECT_EQ(verify_cert(rsa.get(), "certs/signer-revoked.der", {"certs/int.der"}), X509_V_ERR_CERT_REVOKED);
  StorePtr ec = make_store({"certs/ecroot.der"}, {"crls/ecroot.der"});
  EXPECT_EQ(verify_cert(ec.get(), "certs/ecsigner.der", {}), X509_V_OK);
}

// Signature, content and token as OpenSSL checks them.
void expect_signature_verifies(const char *file) {
  SCOPED_TRACE(file);
  const Bytes der = sigil_host::pki_fixture(file);
  const Bytes content = sigil_host::pki_fixture("content.bin");
  // Decoding advances this pointer, so it is a copy and the vector keeps its own.
  const unsigned char *p = der.data();
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(cms, nullptr);
  StorePtr store =
      make_store({"certs/root.der", "certs/ecroot.der"}, {"crls/root.der", "crls/int.der", "crls/ecroot.der"});
  // CMS_verify would otherwise require certificates fit for S/MIME signing; this purpose lifts
  // that demand.
  X509_VERIFY_PARAM_set_purpose(X509_STORE_get0_param(store.get()), X509_PURPOSE_ANY);
  BIO *data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  // The content is passed separately because the signatures are detached. No extra certificates
  // are given, so the signer's must come from the CMS structure itself.
  EXPECT_EQ(CMS_verify(cms, nullptr, store.get(), data, nullptr, CMS_BINARY), 1);
  BIO_free(data);

  STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms);
  ASSERT_EQ(sk_CMS_SignerInfo_num(signers), 1);
  CMS_SignerInfo *si = sk_CMS_SignerInfo_value(signers, 0);
  // The search starts at the beginning with -1 and also returns -1 when nothing is found, so
  // fixtures without a token do not belong in the list below.
  const int at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
  ASSERT_GE(at, 0);
  ASN1_TYPE *token_type = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si, at), 0);
  const Bytes token = str_bytes(token_type->value.sequence);
  Pkcs7Ptr p7 = d2i_p7(token);
  ASSERT_TRUE(p7);
  ASN1_OCTET_STRING *signature = CMS_SignerInfo_get0_signature(si);
  TS_VERIFY_CTX *vctx = TS_VERIFY_CTX_new();
  // These flags check the token's version, its signature and the imprint recomputed from the data.
  // Policy, nonce and TSA name are not compared.
  TS_VERIFY_CTX_set_flags(vctx, TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
  // The verify context takes over both the store and the data BIO and frees them itself, hence
  // release() and no separate BIO_free.
  TS_VERIFY_CTX_set_store(vctx, make_store({"certs/root.der"}, {"crls/root.der"}).release());
  TS_VERIFY_CTX_set_data(vctx, BIO_new_mem_buf(ASN1_STRING_get0_data(signature), ASN1_STRING_length(signature)));
  EXPECT_EQ(TS_RESP_verify_token(vctx, p7.get()), 1);
  TS_VERIFY_CTX_free(vctx);
  CMS_ContentInfo_free(cms);
}

TEST(FixturePki, SignaturesAndTheirTokensVerifyOverTheContent) {
  for (const char *file : {"cms/sig-attr.der", "cms/sig-noattr.der", "cms/sig-sha512.der", "cms/sig-pss.der",
                           "cms/sig-ec.der", "cms/sig-certs5.der", "cms/sig-crls.der"})
    expect_signature_verifies(file);
}

}  // namespace
}  // namespace interop

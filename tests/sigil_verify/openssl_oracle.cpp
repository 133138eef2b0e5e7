/*
 * Asks OpenSSL for its own verdict on a CMS signature and on the timestamp token inside it. Each
 * public function parses the signature afresh, and they share no state except OpenSSL's error
 * queue, which the CMS check clears before it starts. The timestamp path runs from the first
 * signer to the token in its unsigned attributes, then either to the time stated there or to a
 * check against the signer's signature value. Both checks build a store of their own from the
 * trust's fixtures, judged at the time the caller passes.
 */
#include "tests/sigil_verify/openssl_oracle.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace verify {

namespace {

// The pointer type selects the matching OpenSSL free function, so one deleter serves every Ptr. A
// certificate stack is freed together with its elements, so it must own a reference to each.
struct Free {
  void operator()(CMS_ContentInfo *p) const { CMS_ContentInfo_free(p); }
  void operator()(PKCS7 *p) const { PKCS7_free(p); }
  void operator()(X509_STORE *p) const { X509_STORE_free(p); }
  void operator()(BIO *p) const { BIO_free(p); }
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
  void operator()(TS_VERIFY_CTX *p) const { TS_VERIFY_CTX_free(p); }
};
template <typename T>
using Ptr = std::unique_ptr<T, Free>;

Ptr<CMS_ContentInfo> load_cms(const Bytes &der) {
  const unsigned char *p = der.data();
  return Ptr<CMS_ContentInfo>(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
}

X509 *load_cert(const std::string &file) {
  const Bytes der = sigil_host::pki_fixture(file);
  const unsigned char *p = der.data();
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// Roots trusted, CRLs checked for the whole chain, dates judged at attime.
X509_STORE *make_store(const Trust &trust, int64_t attime, bool any_purpose) {
  X509_STORE *store = X509_STORE_new();
  for (const std::string &r : trust.roots) {
    X509 *x = load_cert(r);
    // The store takes its own reference, so this one is released right after; the CRLs below are
    // handled the same way.
    X509_STORE_add_cert(store, x);
    X509_free(x);
  }
  for (const std::string &c : trust.crls) {
    const Bytes der = sigil_host::pki_fixture(c);
    const unsigned char *p = der.data();
    X509_CRL *crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    X509_STORE_add_crl(store, crl);
    X509_CRL_free(crl);
  }
  X509_VERIFY_PARAM *param = X509_STORE_get0_param(store);
  // CRL_CHECK_ALL only widens CRL_CHECK from the leaf to the whole chain, so both flags are
  // needed.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(attime));
  if (any_purpose) X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_ANY);
  return store;
}

Ptr<STACK_OF(X509)> extras(const Trust &trust) {
  Ptr<STACK_OF(X509)> certs(sk_X509_new_null());
  for (const std::string &e : trust.extras) sk_X509_push(certs.get(), load_cert(e));
  return certs;
}

// The signer is borrowed from cms and must not outlive it.
CMS_SignerInfo *first_signer(CMS_ContentInfo *cms) {
  STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms);
  return sk_CMS_SignerInfo_num(signers) > 0 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
}

// Null when the attribute is absent or its value is no SEQUENCE. The SEQUENCE is held as complete
// DER, header included, so it parses directly as a PKCS7 that the caller owns.
Ptr<PKCS7> token_of(CMS_SignerInfo *si) {
  const int at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
  if (at < 0) return nullptr;
  ASN1_TYPE *t = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si, at), 0);
  if (t == nullptr || t->type != V_ASN1_SEQUENCE) return nullptr;
  const unsigned char *p = t->value.sequence->data;
  return Ptr<PKCS7>(d2i_PKCS7(nullptr, &p, t->value.sequence->length));
}

}  // namespace

int64_t openssl_gentime(const Bytes &signature) {
  Ptr<CMS_ContentInfo> cms = load_cms(signature);
  CMS_SignerInfo *si = cms ? first_signer(cms.get()) : nullptr;
  Ptr<PKCS7> token = si ? token_of(si) : nullptr;
  if (!token) return 0;
  TS_TST_INFO *tst = PKCS7_to_TS_TST_INFO(token.get());
  if (tst == nullptr) return 0;
  struct tm tm {};
  int64_t seconds = 0;
  // timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
  if (ASN1_TIME_to_tm(TS_TST_INFO_get_time(tst), &tm) == 1) seconds = static_cast<int64_t>(timegm(&tm));
  TS_TST_INFO_free(tst);
  return seconds;
}

bool openssl_cms_verify(const Trust &trust, const Bytes &signature, const Bytes &content, int64_t attime,
                        unsigned long *first_error) {
  ERR_clear_error();  // earlier calls leave theirs
  Ptr<CMS_ContentInfo> cms = load_cms(signature);
  bool ok = false;
  if (cms) {
    Ptr<X509_STORE> store(make_store(trust, attime, true));
    Ptr<STACK_OF(X509)> certs = extras(trust);
    Ptr<BIO> data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // The signature is detached, so the content comes in through data; CMS_BINARY keeps its line
    // endings from being translated before hashing.
    ok = CMS_verify(cms.get(), certs.get(), store.get(), data.get(), nullptr, CMS_BINARY) == 1;
  }
  // Peeking gives the oldest queued error, so it must happen before the queue is cleared.
  if (first_error != nullptr) *first_error = ok ? 0 : ERR_peek_error();
  ERR_clear_error();
  return ok;
}

bool openssl_ts_verify(const Trust &trust, const Bytes &signature, int64_t attime) {
  Ptr<CMS_ContentInfo> cms = load_cms(signature);
  CMS_SignerInfo *si = cms ? first_signer(cms.get()) : nullptr;
  Ptr<PKCS7> token = si ? token_of(si) : nullptr;
  if (!token) return false;
  // The token stamps the signature value, not the content, so these are the bytes its imprint must
  // match.
  ASN1_OCTET_STRING *value = CMS_SignerInfo_get0_signature(si);
  Ptr<TS_VERIFY_CTX> ctx(TS_VERIFY_CTX_new());
  // The context owns the store and the data.
  TS_VERIFY_CTX_set_store(ctx.get(), make_store(trust, attime, false));
  TS_VERIFY_CTX_set_data(ctx.get(), BIO_new_mem_buf(ASN1_STRING_get0_data(value), ASN1_STRING_length(value)));
  TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
  const bool ok = TS_RESP_verify_token(ctx.get(), token.get()) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace verify

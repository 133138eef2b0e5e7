// Differential fuzzers against OpenSSL (SIGIL_FUZZ_DIFF: 0 certificates,
// 1 CRLs, 2 CMS signed data). Where both decoders take the whole input, the
// fields they both keep must agree: serial numbers, names, dates, RSA key,
// signature values; for signed data the version, digest algorithm, the
// number of certificates and CRLs and the signer's identity, digest
// algorithm, message digest and signature.
// Sigil's own readings that differ by design are left out: negative
// integers (Sigil keeps two's complement), GeneralizedTime years up to 1900,
// BIT STRINGs with unused bits (Sigil does not mask them), integers with
// more than one leading zero (Sigil drops one), time fields out of range
// (Sigil does not check them), name attribute values that are not strings,
// a signer's signature that is a constructed OCTET STRING (Sigil takes any
// element and keeps its content, the nested pieces; OpenSSL joins them).
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "fuzz/sigil/view_check.h"
#include "sigil/asn1/asn_time.h"
#include "sigil/cms/signed_data.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "tests/sigil_host/openssl_fields.h"

namespace {

using interop::Bytes;

void same(bool equal, const char *what) {
  if (!equal) sigil_fuzz::fail(what);
}

interop::Name name_of(const SigilName &name) {
  interop::Name out;
  for (uint32_t i = 0; i < name.count; ++i) {
    out.emplace_back();
    for (uint32_t j = 0; j < name.rdn[i].count; ++j)
      out.back().push_back(
          {interop::view_bytes(name.rdn[i].attr[j].type), interop::view_bytes(name.rdn[i].attr[j].value)});
  }
  return out;
}

bool names_equal(const interop::Name &a, const interop::Name &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j)
      if (a[i][j].type != b[i][j].type || a[i][j].value != b[i][j].value) return false;
  }
  return true;
}

// Names whose attribute values are all character strings (or OCTET
// STRINGs): of a constructed value OpenSSL keeps the whole element, of a
// BIT STRING the bits without their unused-bits octet, where Sigil keeps
// the content as it stands; such names are not compared.
bool plain_name(const X509_NAME *name) {
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    switch (ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)))) {
      case V_ASN1_OCTET_STRING:
      case V_ASN1_UTF8STRING:
      case V_ASN1_NUMERICSTRING:
      case V_ASN1_PRINTABLESTRING:
      case V_ASN1_T61STRING:
      case V_ASN1_VIDEOTEXSTRING:
      case V_ASN1_IA5STRING:
      case V_ASN1_GRAPHICSTRING:
      case V_ASN1_VISIBLESTRING:
      case V_ASN1_GENERALSTRING:
      case V_ASN1_UNIVERSALSTRING:
      case V_ASN1_BMPSTRING:
        break;
      default:
        return false;
    }
  }
  return true;
}

void same_name(const SigilName &sigil, const X509_NAME *ossl, const char *what) {
  if (plain_name(ossl)) same(names_equal(name_of(sigil), interop::name_of(ossl)), what);
}

// A positive INTEGER of at most one leading zero, as both read it.
void same_integer(const SigilAsnOcts &view, const ASN1_INTEGER *ossl, const char *what) {
  if (ASN1_STRING_type(ossl) == V_ASN1_NEG_INTEGER) return;
  Bytes sigil = interop::view_bytes(view);
  if (!sigil.empty() && sigil[0] == 0x00) return;  // two leading zeros in the DER
  Bytes want = interop::str_bytes(ossl);
  while (!want.empty() && want[0] == 0x00) want.erase(want.begin());  // zero: Sigil's view is empty too
  same(sigil == want, what);
}

void same_time(const SigilAsnOcts &view, const ASN1_TIME *ossl, const char *what) {
  if (ossl == nullptr) return;
  same(view.tag == interop::time_tag(ossl), what);
  if (view.tag == 24 && view.length >= 4 && view.data != nullptr) {
    const int year =
        (view.data[0] - '0') * 1000 + (view.data[1] - '0') * 100 + (view.data[2] - '0') * 10 + (view.data[3] - '0');
    if (year <= 1900) return;
  }
  // Sigil refuses fractions and offsets; OpenSSL refuses fields out of range.
  int64_t seconds = 0;
  const int64_t want = interop::time_seconds(ossl);
  if (InternalAsnTimeToSeconds(&view, &seconds) != 0 || want == INT64_MIN) return;
  same(seconds == want, what);
}

void same_bits(const SigilAsnOcts &view, const ASN1_BIT_STRING *ossl, const char *what) {
  if ((ossl->flags & ASN1_STRING_FLAG_BITS_LEFT) != 0 && (ossl->flags & 0x07) != 0) return;
  same(interop::view_bytes(view) == interop::str_bytes(ossl), what);
}

void compare_cert(const SigilCert &c, X509 *x) {
  same_integer(c.tbs.serialNumber, X509_get0_serialNumber(x), "serial number");
  same_name(c.tbs.issuer, X509_get_issuer_name(x), "issuer");
  same_name(c.tbs.subject, X509_get_subject_name(x), "subject");
  same_time(c.tbs.validity.notBefore, X509_get0_notBefore(x), "notBefore");
  same_time(c.tbs.validity.notAfter, X509_get0_notAfter(x), "notAfter");
  const ASN1_BIT_STRING *sig = nullptr;
  const X509_ALGOR *alg = nullptr;
  X509_get0_signature(&sig, &alg, x);
  same_bits(c.signatureValue, sig, "signature value");
  const ASN1_OBJECT *alg_oid = nullptr;
  X509_ALGOR_get0(&alg_oid, nullptr, nullptr, alg);
  same(interop::view_bytes(c.signatureAlgorithm.algorithm) == interop::obj_bytes(alg_oid), "signature algorithm");
  EVP_PKEY *key = X509_get0_pubkey(x);
  if (key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
    BIGNUM *n = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n)) {
      const Bytes modulus = interop::view_bytes(c.tbs.subjectPublicKeyInfo.rsaKey.modulus);
      if (modulus.empty() || modulus[0] != 0x00) same(modulus == interop::bn_bytes(n), "RSA modulus");
      BN_free(n);
    }
  }
}

void compare_crl(const SigilCrl &c, X509_CRL *x) {
  if (X509_CRL_get0_nextUpdate(x) == nullptr) return;  // Sigil then reads the next element as nextUpdate
  same_name(c.tbs.issuer, X509_CRL_get_issuer(x), "CRL issuer");
  same_time(c.tbs.thisUpdate, X509_CRL_get0_lastUpdate(x), "thisUpdate");
  same_time(c.tbs.nextUpdate, X509_CRL_get0_nextUpdate(x), "nextUpdate");
  STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(x);
  same(c.tbs.revoked.count == interop::stack_count(revoked), "revoked count");
  for (uint32_t i = 0; i < c.tbs.revoked.count; ++i) {
    const X509_REVOKED *r = sk_X509_REVOKED_value(revoked, static_cast<int>(i));
    same_integer(c.tbs.revoked.entry[i].serialNumber, X509_REVOKED_get0_serialNumber(r), "revoked serial");
    same_time(c.tbs.revoked.entry[i].revocationDate, X509_REVOKED_get0_revocationDate(r), "revocation date");
  }
  const ASN1_BIT_STRING *sig = nullptr;
  const X509_ALGOR *alg = nullptr;
  X509_CRL_get0_signature(x, &sig, &alg);
  same_bits(c.signatureValue, sig, "CRL signature value");
}

// The one signed attribute of that kind, or NULL (also when it repeats:
// Sigil keeps the last, OpenSSL the first).
const ASN1_TYPE *single_attribute(PKCS7_SIGNER_INFO *si, int nid) {
  const int first = X509at_get_attr_by_NID(si->auth_attr, nid, -1);
  if (first < 0 || X509at_get_attr_by_NID(si->auth_attr, nid, first) >= 0) return nullptr;
  return X509_ATTRIBUTE_get0_type(X509at_get_attr(si->auth_attr, first), 0);
}

void compare_signed_data(const SigilPkcs7Signed &p, PKCS7 *p7) {
  if (!PKCS7_type_is_signed(p7) || p7->d.sign == nullptr) sigil_fuzz::fail("OpenSSL sees no signed data");
  const PKCS7_SIGNED *sd = p7->d.sign;
  const SigilSignedData &s = p.signedData;
  same(s.version == static_cast<uint32_t>(ASN1_INTEGER_get(sd->version)) || ASN1_STRING_length(sd->version) > 4,
       "SignedData version");
  same(s.digestAlgorithms.count == interop::stack_count(sd->md_algs), "digest algorithm count");
  if (s.digestAlgorithms.count == 1)
    same(interop::view_bytes(s.digestAlgorithms.alg[0].algorithm) ==
             interop::obj_bytes(sk_X509_ALGOR_value(sd->md_algs, 0)->algorithm),
         "digest algorithm");
  same(s.certList.count == interop::stack_count(sd->cert), "certificate count");
  same(s.crlList.count == interop::stack_count(sd->crl), "CRL count");
  same(s.signerInfos.count == interop::stack_count(sd->signer_info), "signer count");
  if (s.signerInfos.count != 1) return;
  const SigilSignerInfo &si = s.signerInfos.info[0];
  PKCS7_SIGNER_INFO *osi = sk_PKCS7_SIGNER_INFO_value(sd->signer_info, 0);
  same_integer(si.sid.serialNumber, osi->issuer_and_serial->serial, "signer serial");
  same_name(si.sid.issuer, osi->issuer_and_serial->issuer, "signer issuer");
  same(interop::view_bytes(si.digestAlgorithm.algorithm) == interop::obj_bytes(osi->digest_alg->algorithm),
       "signer digest algorithm");
  if (si.signature.constructed == 0)
    same(interop::view_bytes(si.signature) == interop::str_bytes(osi->enc_digest), "signer signature");
  const ASN1_TYPE *digest = single_attribute(osi, NID_pkcs9_messageDigest);
  if (digest != nullptr && digest->type == V_ASN1_OCTET_STRING)
    same(interop::view_bytes(si.signedAttrs.messageDigest) == interop::str_bytes(digest->value.octet_string),
         "message digest attribute");
}

// Both decoders on the same bytes; compared when both take all of them.
template <typename Record, typename Ossl>
void differential(const uint8_t *data, size_t size,
                  uint32_t (*sigil_decode)(const uint8_t *, uint32_t, Record **, uint32_t *),
                  void (*sigil_release)(Record *), Ossl *(*ossl_decode)(Ossl **, const unsigned char **, long),
                  void (*ossl_free)(Ossl *), void (*compare)(const Record &, Ossl *)) {
  Record *record = nullptr;
  uint32_t used = 0;
  if (sigil_decode(data, static_cast<uint32_t>(size), &record, &used) != 0) return;
  const unsigned char *p = data;
  Ossl *ossl = ossl_decode(nullptr, &p, static_cast<long>(size));
  if (ossl != nullptr && used == size && static_cast<size_t>(p - data) == size) compare(*record, ossl);
  ossl_free(ossl);
  sigil_release(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return 0;
#if SIGIL_FUZZ_DIFF == 0
  differential<SigilCert, X509>(data, size, InternalNewCertFromDer, InternalCertRelease, d2i_X509, X509_free,
                                compare_cert);
#elif SIGIL_FUZZ_DIFF == 1
  differential<SigilCrl, X509_CRL>(data, size, InternalNewCrlFromDer, InternalCrlRelease, d2i_X509_CRL, X509_CRL_free,
                                   compare_crl);
#else
  differential<SigilPkcs7Signed, PKCS7>(data, size, SigilPkcs7DecodeSigned, SigilPkcs7FreeSigned, d2i_PKCS7, PKCS7_free,
                                        compare_signed_data);
#endif
  sigil_fuzz::expect_heap_empty();
  return 0;
}

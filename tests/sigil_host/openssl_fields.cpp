/*
 * Turns OpenSSL objects into owned byte vectors and plain integers, so that a test can compare
 * them by value with another decoder's output. The small converters for OIDs and strings serve the
 * larger readers of names and extensions. Extension readers decode a fresh object by NID and must
 * free it themselves, while pointers from get0 accessors still belong to their parent and are
 * copied from, not freed.
 */
#include "tests/sigil_host/openssl_fields.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace interop {

Bytes view_bytes(const SigilAsnOcts &view) {
  if (view.data == nullptr) return {};
  return Bytes(view.data, view.data + view.length);
}

Bytes obj_bytes(const ASN1_OBJECT *obj) {
  const unsigned char *p = OBJ_get0_data(obj);
  return Bytes(p, p + OBJ_length(obj));
}

Bytes oid_bytes(const std::string &dotted) {
  ASN1_OBJECT *obj = OBJ_txt2obj(dotted.c_str(), 1);
  // A string OpenSSL cannot parse gives an empty vector, which equals no real OID's content.
  if (obj == nullptr) return {};
  Bytes b = obj_bytes(obj);
  ASN1_OBJECT_free(obj);
  return b;
}

Bytes str_bytes(const ASN1_STRING *s) {
  if (s == nullptr) return {};
  const unsigned char *p = ASN1_STRING_get0_data(s);
  return Bytes(p, p + ASN1_STRING_length(s));
}

Bytes bn_bytes(const BIGNUM *bn) {
  // Zero needs no bytes and gives an empty vector; 65537 gives 01 00 01.
  Bytes b(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, b.data());
  return b;
}

int64_t time_seconds(const ASN1_TIME *t) {
  struct tm tm {};
  // INT64_MIN marks a time that does not parse. The broken-down time is in UTC, so timegm is
  // needed; mktime would apply the local zone.
  if (!ASN1_TIME_to_tm(t, &tm)) return INT64_MIN;
  return static_cast<int64_t>(timegm(&tm));
}

uint32_t time_tag(const ASN1_TIME *t) {
  return static_cast<uint32_t>(ASN1_STRING_type(t));
}

Name name_of(const X509_NAME *name) {
  Name out;
  int last_set = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
    // OpenSSL keeps a name as one flat list and numbers each entry with its RDN. Set numbers 0, 1,
    // 1, 2 give three RDNs, the middle one with two attributes. Starting last_set at -1 makes the
    // first entry open an RDN, so out.back() is valid.
    if (X509_NAME_ENTRY_set(e) != last_set) {
      out.emplace_back();
      last_set = X509_NAME_ENTRY_set(e);
    }
    out.back().push_back({obj_bytes(X509_NAME_ENTRY_get_object(e)), str_bytes(X509_NAME_ENTRY_get_data(e))});
  }
  return out;
}

X509Ptr d2i_cert(const Bytes &der) {
  // The d2i call advances the pointer it is given, hence the local copy. Failure gives an empty
  // X509Ptr.
  const unsigned char *p = der.data();
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

CrlPtr d2i_crl(const Bytes &der) {
  const unsigned char *p = der.data();
  return CrlPtr(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
}

Pkcs7Ptr d2i_p7(const Bytes &der) {
  const unsigned char *p = der.data();
  return Pkcs7Ptr(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
}

uint32_t cert_ca_flag(X509 *x) {
  auto *bc = static_cast<BASIC_CONSTRAINTS *>(X509_get_ext_d2i(x, NID_basic_constraints, nullptr, nullptr));
  // An absent extension and an explicit FALSE both give 0.
  uint32_t ca = (bc != nullptr && bc->ca != 0) ? 1 : 0;
  BASIC_CONSTRAINTS_free(bc);
  return ca;
}

uint32_t cert_key_usage(X509 *x) {
  auto *ku = static_cast<ASN1_BIT_STRING *>(X509_get_ext_d2i(x, NID_key_usage, nullptr, nullptr));
  uint32_t v = 0;
  if (ku != nullptr) {
    Bytes b = str_bytes(ku);
    // One octet 06 gives 0x06; two octets 03 80 give 0x0380. Other lengths leave 0.
    if (b.size() == 1) v = b[0];
    if (b.size() == 2) v = (uint32_t{b[0]} << 8) | b[1];
  }
  ASN1_BIT_STRING_free(ku);
  return v;
}

uint32_t cert_eku_flags(X509 *x) {
  auto *eku = static_cast<EXTENDED_KEY_USAGE *>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr));
  uint32_t flags = 0;
  // Later purposes are ignored: a list that opens with an unmapped purpose gives 0 even when code
  // signing follows.
  if (eku != nullptr && sk_ASN1_OBJECT_num(eku) > 0) {
    Bytes first = obj_bytes(sk_ASN1_OBJECT_value(eku, 0));
    if (first == oid_bytes("1.3.6.1.5.5.7.3.3")) flags = 0x8;
    if (first == oid_bytes("1.3.6.1.5.5.7.3.8")) flags = 0x40;
    if (first == oid_bytes("1.3.6.1.4.1.4931.201.1.3.2")) flags = 0x200;
    if (first == oid_bytes("1.3.6.1.4.1.4931.201.1.3.1")) flags = 0x400;
  }
  EXTENDED_KEY_USAGE_free(eku);
  return flags;
}

uint32_t crl_number(X509_CRL *c) {
  auto *n = static_cast<ASN1_INTEGER *>(X509_CRL_get_ext_d2i(c, NID_crl_number, nullptr, nullptr));
  uint32_t v = n != nullptr ? static_cast<uint32_t>(ASN1_INTEGER_get(n)) : 0;
  ASN1_INTEGER_free(n);
  return v;
}

uint32_t revoked_reason(const X509_REVOKED *r) {
  auto *e = static_cast<ASN1_ENUMERATED *>(X509_REVOKED_get_ext_d2i(r, NID_crl_reason, nullptr, nullptr));
  // An absent reason and an explicit "unspecified" (0) cannot be told apart here.
  uint32_t v = e != nullptr ? static_cast<uint32_t>(ASN1_ENUMERATED_get(e)) : 0;
  ASN1_ENUMERATED_free(e);
  return v;
}

Bytes alg_params_der(const X509_ALGOR *alg) {
  int ptype = 0;
  const void *pval = nullptr;
  X509_ALGOR_get0(nullptr, &ptype, &pval, alg);
  // V_ASN1_UNDEF means the parameters are absent, so returning here also keeps a null
  // alg->parameter away from the encoder.
  if (ptype == V_ASN1_UNDEF || ptype == V_ASN1_NULL) return {};
  return der_of(alg->parameter, i2d_ASN1_TYPE);
}

Bytes alg_params_content(const X509_ALGOR *alg) {
  int ptype = 0;
  const void *pval = nullptr;
  X509_ALGOR_get0(nullptr, &ptype, &pval, alg);
  // Parameters of another type, such as the SEQUENCE of RSASSA-PSS, give an empty result.
  if (ptype == V_ASN1_OBJECT) return obj_bytes(static_cast<const ASN1_OBJECT *>(pval));
  return {};
}

}  // namespace interop

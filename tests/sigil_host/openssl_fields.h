// What OpenSSL's own accessors say about a certificate, CRL or CMS signature,
// as plain bytes and numbers to compare with Sigil's records.
#ifndef TESSARIN_TESTS_SIGIL_HOST_OPENSSL_FIELDS_H
#define TESSARIN_TESTS_SIGIL_HOST_OPENSSL_FIELDS_H

#include <openssl/asn1.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sigil/asn1/types.h"

namespace interop {

using Bytes = std::vector<uint8_t>;

// The bytes a view covers (empty when data is NULL).
Bytes view_bytes(const SigilAsnOcts &view);

Bytes obj_bytes(const ASN1_OBJECT *obj);     // content octets of an OID
Bytes oid_bytes(const std::string &dotted);  // OBJ_txt2obj, dotted form only
Bytes str_bytes(const ASN1_STRING *s);       // content octets (INTEGER: magnitude)
Bytes bn_bytes(const BIGNUM *bn);            // big-endian, no leading zero
// seconds since 1970 via ASN1_TIME_to_tm.
int64_t time_seconds(const ASN1_TIME *t);
// The universal tag of a time: 23 UTCTime, 24 GeneralizedTime.
uint32_t time_tag(const ASN1_TIME *t);

struct NameAttr {
  Bytes type;
  Bytes value;
};
using Name = std::vector<std::vector<NameAttr>>;  // RDNs, each its attributes
Name name_of(const X509_NAME *name);

// Entries of an OpenSSL stack; 0 for a missing one (sk_num says -1).
template <typename Stack>
uint32_t stack_count(const Stack *sk) {
  const int n = OPENSSL_sk_num(reinterpret_cast<const OPENSSL_STACK *>(sk));
  return n < 0 ? 0u : static_cast<uint32_t>(n);
}

// DER of an object through an i2d function.
template <typename T, typename I2d>
Bytes der_of(T *obj, I2d i2d) {
  unsigned char *out = nullptr;
  int n = i2d(obj, &out);
  Bytes b;
  if (n > 0) b.assign(out, out + n);
  OPENSSL_free(out);
  return b;
}

struct X509Deleter {
  void operator()(X509 *x) const { X509_free(x); }
};
struct CrlDeleter {
  void operator()(X509_CRL *c) const { X509_CRL_free(c); }
};
struct Pkcs7Deleter {
  void operator()(PKCS7 *p) const { PKCS7_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using CrlPtr = std::unique_ptr<X509_CRL, CrlDeleter>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Deleter>;

X509Ptr d2i_cert(const Bytes &der);
CrlPtr d2i_crl(const Bytes &der);
Pkcs7Ptr d2i_p7(const Bytes &der);

// Extension values the way the library keeps them.
uint32_t cert_ca_flag(X509 *x);                  // basicConstraints cA: 1 or 0
uint32_t cert_key_usage(X509 *x);                // b0, or b0 << 8 | b1
uint32_t cert_eku_flags(X509 *x);                // flag of the first key purpose
uint32_t crl_number(X509_CRL *c);                // 0 when absent
uint32_t revoked_reason(const X509_REVOKED *r);  // 0 when absent

// The parameters element of an algorithm identifier, header included, or
// empty when absent or an empty NULL.
Bytes alg_params_der(const X509_ALGOR *alg);
// The content of the parameters element (a curve OID's octets), or empty.
Bytes alg_params_content(const X509_ALGOR *alg);

}  // namespace interop

#endif

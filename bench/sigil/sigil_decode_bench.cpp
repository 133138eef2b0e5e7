// Sigil and OpenSSL decoding the same certificates, CRLs and CMS signatures:
// each pair of benchmarks decodes one fixture and frees the result.
#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/x509.h>

#include "sigil/cms/signed_data.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/stream.h"
#include "tests/sigil_host/pki_fixtures.h"

namespace {

using sigil_host::Bytes;

// Compares the decoding speed of two libraries on identical DER bytes, with one Sigil and one
// OpenSSL function for each kind of input. The functions share a pattern: load the fixture before
// the loop, then decode and release one result per iteration, so allocation and freeing are part
// of the time. Throughput is reported from the fixture's size. The stream pair walks several
// objects in one buffer instead of a single one. The PAIR macro at the end registers both
// functions of a kind on the same file, under names that differ only in the library.
void sigil_cert(benchmark::State &state, const char *file) {
  const Bytes der = sigil_host::pki_fixture(file);
  for (auto _ : state) {
    SigilCert *cert = nullptr;
    uint32_t used = 0;
    if (InternalNewCertFromDer(der.data(), static_cast<uint32_t>(der.size()), &cert, &used) != 0)
      state.SkipWithError("Sigil refused the certificate");
    InternalCertRelease(cert);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * der.size()));
}

void openssl_cert(benchmark::State &state, const char *file) {
  const Bytes der = sigil_host::pki_fixture(file);
  for (auto _ : state) {
    // d2i_X509 advances the pointer it is given, so each iteration needs a fresh one at the start
    // of the buffer.
    const unsigned char *p = der.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (x == nullptr) state.SkipWithError("OpenSSL refused the certificate");
    X509_free(x);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * der.size()));
}

// OpenSSL's template decoder alone on the TBSCertificate: d2i_X509 without
// the work its decode callback adds (extension cache, signature info).
void openssl_cert_tbs_only(benchmark::State &state, const char *file) {
  const Bytes der = sigil_host::pki_fixture(file);
  const unsigned char *p = der.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  unsigned char *tbs = nullptr;
  // With tbs null, OpenSSL allocates the output buffer itself, which is why it is released with
  // OPENSSL_free after the loop. The encoding is independent of x, so the certificate can go
  // before timing starts.
  const int tbs_len = x != nullptr ? i2d_re_X509_tbs(x, &tbs) : 0;
  X509_free(x);
  for (auto _ : state) {
    const unsigned char *q = tbs;
    X509_CINF *cinf = d2i_X509_CINF(nullptr, &q, tbs_len);
    if (cinf == nullptr) state.SkipWithError("OpenSSL refused the TBSCertificate");
    X509_CINF_free(cinf);
  }
  OPENSSL_free(tbs);
  // Counts the whole certificate and not tbs_len, so the byte rate has the same basis as that of
  // openssl_cert.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * der.size()));
}

// The CRL is decoded on its own: no issuer is supplied and no signature check is requested here.
void sigil_crl(benchmark::State &state, const char *file) {
  const Bytes der = sigil_host::pki_fixture(file);
  for (auto _ : state) {
    SigilCrl *crl = nullptr;
    uint32_t used = 0;
    if (InternalNewCrlFromDer(der.data(), static_cast<uint32_t>(der.size()), &crl, &used) != 0)
      state.SkipWithError("Sigil refused the CRL");
    InternalCrlRelease(crl);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * der.size()));
}

void openssl_crl(benchmark::State &state, const char *file) {
  const Bytes der = sigil_host::pki_fixture(file);
  for (auto _ : state) {
    const unsigned char *p = der.data();
    X509_CRL *c = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    if (c == nullptr) state.SkipWithError("OpenSSL refused the CRL");
    X509_CRL_free(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * der.size()));
}

void sigil_cms(benchmark::State &state, const char *file) {
  const Bytes der = sigil_host::pki_fixture(file);
  for (auto _ : state) {
    SigilPkcs7Signed *p = nullptr;
    uint32_t used = 0;
    if (SigilPkcs7DecodeSigned(der.data(), static_cast<uint32_t>(der.size()), &p, &used) != 0)
      state.SkipWithError("Sigil refused the signature");
    SigilPkcs7FreeSigned(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * der.size()));
}

// Only parses the CMS structure; the cost of verifying a signature is measured in the detached
// verification benchmark.
void openssl_cms(benchmark::State &state, const char *file) {
  const Bytes der = sigil_host::pki_fixture(file);
  for (auto _ : state) {
    const unsigned char *p = der.data();
    CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    if (cms == nullptr) state.SkipWithError("OpenSSL refused the signature");
    CMS_ContentInfo_free(cms);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * der.size()));
}

// A DER stream (the add calls' input): Sigil copies it once and decodes every
// object; OpenSSL decodes the same objects one after the other.
void sigil_stream(benchmark::State &state, const char *file) {
  const Bytes der = sigil_host::pki_fixture(file);
  for (auto _ : state) {
    // The lists start empty in every iteration, so nothing decoded earlier is carried over.
    SigilList buffers{}, certs{}, crls{};
    if (SigilDecodeStreamCertCrl(&buffers, der.data(), static_cast<uint32_t>(der.size()), &certs, &crls) != 0)
      state.SkipWithError("Sigil refused the stream");
    // Certificates and CRLs are released before the buffers holding the stream they were decoded
    // from; keep the buffers last.
    InternalListClear(&certs, InternalCertReleaseItem);
    InternalListClear(&crls, InternalCrlReleaseItem);
    InternalListClear(&buffers, InternalFreeItem);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * der.size()));
}

// Each object is tried as a certificate first and as a CRL only when that fails. A CRL therefore
// costs a failed certificate attempt as well, and that time is part of the OpenSSL figure.
void openssl_stream(benchmark::State &state, const char *file) {
  const Bytes der = sigil_host::pki_fixture(file);
  for (auto _ : state) {
    const unsigned char *p = der.data();
    const unsigned char *end = der.data() + der.size();
    while (p < end) {
      const unsigned char *at = p;
      if (X509 *x = d2i_X509(nullptr, &p, end - p)) {
        X509_free(x);
        continue;
      }
      // Puts the pointer back on the object's first byte, so the CRL attempt does not depend on
      // where the failed one left it.
      p = at;
      X509_CRL *c = d2i_X509_CRL(nullptr, &p, end - p);
      if (c == nullptr) {
        state.SkipWithError("OpenSSL refused the stream");
        // Leaves the inner loop, as p has not reached end and the remaining bytes could not be
        // split into objects.
        break;
      }
      X509_CRL_free(c);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * der.size()));
}

// Pastes kind onto both function prefixes, so PAIR(cert, rdn10, file) registers sigil_cert as
// Sigil/cert/rdn10 and openssl_cert as OpenSSL/cert/rdn10. A new kind needs both functions with
// the same signature. The semicolon comes from the place of use.
#define PAIR(kind, label, file)                                                  \
  BENCHMARK_CAPTURE(sigil_##kind, label, file)->Name("Sigil/" #kind "/" #label); \
  BENCHMARK_CAPTURE(openssl_##kind, label, file)->Name("OpenSSL/" #kind "/" #label)

PAIR(cert, root_rsa3072, "certs/root.der");
// Registered outside PAIR because this variant has no Sigil counterpart; the label repeats that of
// the full decode, so the two OpenSSL times can be set side by side.
BENCHMARK_CAPTURE(openssl_cert_tbs_only, root_rsa3072, "certs/root.der")->Name("OpenSSL/cert_tbs_only/root_rsa3072");
BENCHMARK_CAPTURE(openssl_cert_tbs_only, rdn10, "certs/rdn10.der")->Name("OpenSSL/cert_tbs_only/rdn10");
PAIR(cert, signer_rsa2048, "certs/signer.der");
PAIR(cert, rsa4096, "certs/rsa4096.der");
PAIR(cert, rdn10, "certs/rdn10.der");
PAIR(cert, pss_signed, "certs/pss-signed.der");
PAIR(cert, ecsigner_p384, "certs/ecsigner.der");
PAIR(crl, int_3revoked, "crls/int.der");
PAIR(crl, crl_20revoked, "crls/crl-20.der");
PAIR(cms, sig_attr, "cms/sig-attr.der");
PAIR(cms, sig_certs5, "cms/sig-certs5.der");
PAIR(cms, sig_crls5, "cms/sig-crls5.der");
// For three certificates and two CRLs, as the label has it, the OpenSSL loop makes five
// certificate attempts and two CRL attempts.
PAIR(stream, bundle_3certs_2crls, "streams/bundle.der");

}  // namespace

BENCHMARK_MAIN();

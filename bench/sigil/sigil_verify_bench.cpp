// A detached verification of a 1 MiB content, whole: Sigil's create, add
// root, add CRLs, begin, update over 1 MiB in 64 KiB pieces, final and
// destroy, against OpenSSL's store set-up and CMS_verify on the same bytes
// at the same time. Sigil also checks the signer's timestamp token, which
// CMS_verify does not look at.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>

#include "sigil/sigil.h"
#include "tests/sigil_host/pki_fixtures.h"

namespace {

using sigil_host::Bytes;

// Times complete signature checks, with set-up and teardown inside every iteration, so neither
// library profits from state kept between passes. inputs() loads the fixtures once, and both sides
// read the same root, signature and content from it. Each side has a function that does one whole
// verification and a benchmark that repeats it and reports an error if the signature is not
// accepted.
constexpr int64_t kGenTime = 1748779200;  // the fixture token's genTime
// Cuts the 1 MiB content into 16 update calls.
constexpr size_t kPiece = 64 * 1024;

// content.bin repeated to exactly 1 MiB, as make-signers.sh signed it.
Bytes content_1mib() {
  const Bytes one = sigil_host::pki_fixture("content.bin");
  Bytes out;
  while (out.size() < 1048576) out.insert(out.end(), one.begin(), one.end());
  // The loop appends whole copies and may overshoot, so the excess is cut off here. The fixture
  // must not be empty, or the loop above would never reach its size.
  out.resize(1048576);
  return out;
}

// Sigil takes its CRLs from the one PEM stream, while OpenSSL gets the root's and the
// intermediate's as separate DER files.
struct Inputs {
  Bytes root = sigil_host::pki_fixture("certs/root.der");
  Bytes crls = sigil_host::pki_fixture("streams/crls.pem");
  Bytes rootCrl = sigil_host::pki_fixture("crls/root.der");
  Bytes intCrl = sigil_host::pki_fixture("crls/int.der");
  Bytes signature = sigil_host::pki_fixture("cms/sig-1mib.der");
  Bytes content = content_1mib();
};

const Inputs &inputs() {
  static const Inputs in;
  return in;
}

// Once the context exists, every step depends on rc still being 0, and the context is destroyed on
// success and failure alike. The first error is returned, and result is handed only to the final
// call.
uint32_t sigil_verify_once(const Inputs &in, uint32_t *result) {
  SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
  SigilVerifyCtx *ctx = nullptr;
  uint32_t rc = SigilVerifyCreateCtx(&ctx, &params);
  if (rc != 0) return rc;
  rc = SigilVerifyAddCert(ctx, in.root.data(), static_cast<uint32_t>(in.root.size()));
  if (rc == 0) rc = SigilVerifyAddCrl(ctx, in.crls.data(), static_cast<uint32_t>(in.crls.size()));
  if (rc == 0)
    rc = SigilVerifyDetachSignatureBegin(ctx, in.signature.data(), static_cast<uint32_t>(in.signature.size()));
  for (size_t off = 0; rc == 0 && off < in.content.size(); off += kPiece) {
    const size_t n = std::min(kPiece, in.content.size() - off);
    rc = SigilVerifyDetachSignatureUpdate(ctx, in.content.data() + off, static_cast<uint32_t>(n));
  }
  if (rc == 0) rc = SigilVerifyDetachSignatureFinal(ctx, result);
  (void)SigilVerifyDestroyCtx(ctx);
  return rc;
}

void sigil_detached_1mib(benchmark::State &state) {
  const Inputs &in = inputs();
  for (auto _ : state) {
    uint32_t result = 0;
    // Both values count: the return code says that the calls went through, result carries the
    // verdict.
    if (sigil_verify_once(in, &result) != 0 || result != 1) state.SkipWithError("Sigil did not verify");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.content.size()));
}

X509_CRL *crl_of(const Bytes &der) {
  const unsigned char *p = der.data();
  return d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
}

bool openssl_verify_once(const Inputs &in) {
  const unsigned char *p = in.root.data();
  X509 *root = d2i_X509(nullptr, &p, static_cast<long>(in.root.size()));
  X509_CRL *rootCrl = crl_of(in.rootCrl);
  X509_CRL *intCrl = crl_of(in.intCrl);
  X509_STORE *store = X509_STORE_new();
  X509_STORE_add_cert(store, root);
  // The store holds its own references, so the CRLs and the root still have to be freed below.
  X509_STORE_add_crl(store, rootCrl);
  X509_STORE_add_crl(store, intCrl);
  X509_VERIFY_PARAM *param = X509_STORE_get0_param(store);
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  // Fixes the validation time, so the outcome does not depend on today's date and the fixtures'
  // validity periods.
  X509_VERIFY_PARAM_set_time(param, kGenTime);
  // Without this, CMS_verify would hold the signer to its default S/MIME signing purpose.
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_ANY);
  p = in.signature.data();
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(in.signature.size()));
  // The BIO reads the content in place without copying it, and reading uses it up, so each pass
  // makes a new one.
  BIO *data = BIO_new_mem_buf(in.content.data(), static_cast<int>(in.content.size()));
  // No extra certificates are passed, so the signer's must be in the signature itself. The null
  // output drops the content, and CMS_BINARY keeps line endings from being translated before
  // hashing.
  const bool ok = cms != nullptr && CMS_verify(cms, nullptr, store, data, nullptr, CMS_BINARY) == 1;
  // OpenSSL's error queue belongs to the thread, so leftovers would otherwise carry over into the
  // next pass.
  ERR_clear_error();
  BIO_free(data);
  CMS_ContentInfo_free(cms);
  X509_STORE_free(store);
  X509_CRL_free(intCrl);
  X509_CRL_free(rootCrl);
  X509_free(root);
  return ok;
}

void openssl_detached_1mib(benchmark::State &state) {
  const Inputs &in = inputs();
  for (auto _ : state) {
    if (!openssl_verify_once(in)) state.SkipWithError("OpenSSL did not verify");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.content.size()));
}

BENCHMARK(sigil_detached_1mib)->Name("Sigil/detached_verify/1MiB")->Unit(benchmark::kMicrosecond);
BENCHMARK(openssl_detached_1mib)->Name("OpenSSL/CMS_verify/1MiB")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

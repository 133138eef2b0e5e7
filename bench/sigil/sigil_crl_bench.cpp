// The CRL comparison of two CRL runs as the loader makes it, against the same
// work done with OpenSSL: decode each run, find each CRL's signer, verify the
// signer's path at the CRL's thisUpdate with the run's CRLs, then compare the
// runs issuer by issuer on thisUpdate. A second pair times the comparison of
// two already described runs alone.
#include <benchmark/benchmark.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>
#include <vector>

#include "sigil/sigil.h"
#include "tests/sigil_host/pki_fixtures.h"

namespace {

using sigil_host::Bytes;

// Measures how long it takes to decide which of two CRL runs is newer, once with Sigil and once
// with equivalent logic written on OpenSSL. On both sides a run is first decoded into a described
// form and the two descriptions are then compared. The decode_and_compare benchmarks repeat both
// steps in every iteration, while the compare_only ones describe the runs once and time the
// comparison alone. The OpenSSL side goes through ossl_describe, which judges each CRL, and
// ossl_compare, which refuses or ranks the runs from those judgements.
const char *const kRun1 = "paths/run-ca-old.der";
const char *const kRun2 = "paths/run-sub.der";

// --- Sigil -------------------------------------------------------------

struct SigilRun {
  // Each construction step runs only if the one before returned 0, so rc holds the first failure
  // and list stays null unless decoding was reached. The destructor frees the list before the
  // context it was decoded with.
  SigilVerifyCtx *ctx = nullptr;
  SigilCrlInfoList *list = nullptr;
  uint32_t rc = 0;
  SigilRun(const Bytes &root, const Bytes &run) {
    SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
    rc = SigilVerifyCreateCtx(&ctx, &params);
    if (rc == 0) rc = SigilVerifyAddCert(ctx, root.data(), static_cast<uint32_t>(root.size()));
    if (rc == 0) rc = SigilDecodeCrl(ctx, run.data(), static_cast<uint32_t>(run.size()), &list);
  }
  ~SigilRun() {
    SigilFreeCrlInfoList(list);
    if (ctx != nullptr) (void)SigilVerifyDestroyCtx(ctx);
  }
};

void sigil_decode_and_compare(benchmark::State &state) {
  const Bytes root = sigil_host::pki_fixture("certs/root.der");
  const Bytes run1 = sigil_host::pki_fixture(kRun1);
  const Bytes run2 = sigil_host::pki_fixture(kRun2);
  for (auto _ : state) {
    SigilRun second(root, run2);
    SigilRun first(root, run1);
    uint32_t s = 0;
    // The comparison uses the first run's context, though the second list was decoded in a context
    // of its own.
    if (first.rc != 0 || second.rc != 0 || SigilCrlCompare(first.ctx, first.list, second.list, &s) != 0 ||
        s != SIGIL_CRL_SECOND_NEWER)
      state.SkipWithError("Sigil did not compare the runs");
  }
}

void sigil_compare_only(benchmark::State &state) {
  const Bytes root = sigil_host::pki_fixture("certs/root.der");
  SigilRun first(root, sigil_host::pki_fixture(kRun1));
  SigilRun second(root, sigil_host::pki_fixture(kRun2));
  for (auto _ : state) {
    uint32_t s = 0;
    if (SigilCrlCompare(first.ctx, first.list, second.list, &s) != 0) state.SkipWithError("refused");
    benchmark::DoNotOptimize(s);
  }
}

// --- OpenSSL -----------------------------------------------------------

struct OsslCrlInfo {
  X509_NAME *issuer;  // owned by the CRL
  const ASN1_TIME *thisUpdate;
  bool valid;
};

// Owns the decoded certificates and CRLs, while info only borrows names and times from those CRLs.
// Pass it by reference: a copy would free the same objects twice.
struct OsslRun {
  std::vector<X509 *> certs;
  std::vector<X509_CRL *> crls;
  std::vector<OsslCrlInfo> info;
  ~OsslRun() {
    for (X509 *x : certs) X509_free(x);
    for (X509_CRL *c : crls) X509_CRL_free(c);
  }
};

// Works in two passes: the whole run is decoded first, because a CRL's signer and the CRLs needed
// for its path may stand anywhere in the run. A CRL that fails its checks is still recorded, with
// valid false, and leaves the refusal to ossl_compare; false is returned only for bytes that
// decode as neither kind.
bool ossl_describe(X509 *root, const Bytes &der, OsslRun &run) {
  const unsigned char *p = der.data();
  const unsigned char *end = der.data() + der.size();
  while (p < end) {
    const unsigned char *q = p;
    // The run is plain concatenated DER without type marks, so each object is tried as a CRL and
    // then, from the same start, as a certificate. The decoder moves q past what it read, which
    // gives the start of the next object.
    if (X509_CRL *crl = d2i_X509_CRL(nullptr, &q, end - p)) {
      run.crls.push_back(crl);
    } else if (X509 *x = (q = p, d2i_X509(nullptr, &q, end - p))) {
      run.certs.push_back(x);
    } else {
      return false;
    }
    p = q;
  }
  for (X509_CRL *crl : run.crls) {
    X509 *signer = nullptr;
    // A certificate counts as signer only if its subject equals the CRL's issuer and its key
    // verifies the CRL. The root is tried by key alone, and only when the run holds no signer.
    for (X509 *x : run.certs)
      if (X509_NAME_cmp(X509_get_subject_name(x), X509_CRL_get_issuer(crl)) == 0 &&
          X509_CRL_verify(crl, X509_get0_pubkey(x)) == 1)
        signer = x;
    if (signer == nullptr && X509_CRL_verify(crl, X509_get0_pubkey(root)) == 1) signer = root;
    bool valid = false;
    if (signer != nullptr) {
      // Store and context are made anew for each CRL, as signer and time differ. The store takes
      // its own references, so freeing it leaves root and the run's CRLs alive.
      X509_STORE *store = X509_STORE_new();
      X509_STORE_add_cert(store, root);
      for (X509_CRL *c : run.crls) X509_STORE_add_crl(store, c);
      // The stack only borrows the certificates; sk_X509_free below releases the stack and not its
      // elements.
      STACK_OF(X509) *untrusted = sk_X509_new_null();
      for (X509 *x : run.certs) sk_X509_push(untrusted, x);
      X509_STORE_CTX *ctx = X509_STORE_CTX_new();
      X509_STORE_CTX_init(ctx, store, signer, untrusted);
      X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
      // CRL_CHECK alone covers just the leaf; CRL_CHECK_ALL extends the revocation check to the
      // whole chain.
      X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
      time_t when = 0;
      struct tm tm = {};
      ASN1_TIME_to_tm(X509_CRL_get0_lastUpdate(crl), &tm);
      // ASN1_TIME_to_tm yields UTC, hence timegm; mktime would shift the time by the local zone.
      when = timegm(&tm);
      X509_VERIFY_PARAM_set_time(param, when);
      const int ok = X509_verify_cert(ctx);
      // The run's later CRLs are not yet valid at an earlier thisUpdate.
      valid = ok == 1 || X509_STORE_CTX_get_error(ctx) == X509_V_ERR_CRL_NOT_YET_VALID;
      X509_STORE_CTX_free(ctx);
      sk_X509_free(untrusted);
      X509_STORE_free(store);
    }
    run.info.push_back({X509_CRL_get_issuer(crl), X509_CRL_get0_lastUpdate(crl), valid});
  }
  return true;
}

const OsslCrlInfo *ossl_find(const OsslRun &run, const X509_NAME *issuer) {
  for (const OsslCrlInfo &i : run.info)
    if (X509_NAME_cmp(i.issuer, issuer) == 0) return &i;
  return nullptr;
}

// Every issuer of b is in a (the revoked-serial rule is left out: these runs
// share their issuers).
bool ossl_covers(const OsslRun &a, const OsslRun &b) {
  for (const OsslCrlInfo &i : b.info)
    if (ossl_find(a, i.issuer) == nullptr) return false;
  return true;
}

// The same rules as SigilCrlCompare: 1 when run2 is newer, 2 when run1 is,
// 0 the same, 3 each; -1 refused.
int ossl_compare(const OsslRun &run1, const OsslRun &run2) {
  // Either run is refused if it is empty, holds an invalid CRL or names an issuer twice. The
  // lookups below rely on this, since ossl_find returns the first match only.
  for (const OsslRun *r : {&run1, &run2}) {
    if (r->info.empty()) return -1;
    for (size_t i = 0; i < r->info.size(); ++i) {
      if (!r->info[i].valid) return -1;
      for (size_t j = i + 1; j < r->info.size(); ++j)
        if (X509_NAME_cmp(r->info[i].issuer, r->info[j].issuer) == 0) return -1;
    }
  }
  int s = 0;
  for (const OsslCrlInfo &b : run2.info) {
    const OsslCrlInfo *a = ossl_find(run1, b.issuer);
    // An issuer missing from run1 has no date to compare; the coverage test at the end deals with
    // it.
    if (a == nullptr) continue;
    const int c = ASN1_TIME_compare(b.thisUpdate, a->thisUpdate);
    const int d = c > 0 ? 1 : c < 0 ? 2 : 0;
    // Folds the verdicts: the first difference sets s, an equal one keeps it and an opposite one
    // makes it 3, which then stays. Verdicts 1, 0, 2 give 1, 1, 3.
    if (d != 0) s = s == 0 || s == d ? d : 3;
  }
  // With all shared dates equal, the run with more issuers counts as newer: 3 in run2 against 2 in
  // run1 gives 1.
  if (s == 0 && run2.info.size() != run1.info.size()) s = run2.info.size() > run1.info.size() ? 1 : 2;
  // The newer run must hold every issuer of the older one. For 0 one direction is enough, because
  // equal counts without duplicates then mean the same set.
  const bool covered = s == 1 ? ossl_covers(run2, run1) : ossl_covers(run1, run2);
  return covered ? s : -1;
}

X509 *load_root() {
  const Bytes der = sigil_host::pki_fixture("certs/root.der");
  const unsigned char *p = der.data();
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

void openssl_decode_and_compare(benchmark::State &state) {
  const Bytes run1 = sigil_host::pki_fixture(kRun1);
  const Bytes run2 = sigil_host::pki_fixture(kRun2);
  for (auto _ : state) {
    // Loaded inside the loop because SigilRun also adds the root within each timed iteration.
    X509 *root = load_root();
    {
      OsslRun second, first;
      if (!ossl_describe(root, run2, second) || !ossl_describe(root, run1, first) || ossl_compare(first, second) != 1)
        state.SkipWithError("OpenSSL did not compare the runs");
    }
    X509_free(root);
  }
}

void openssl_compare_only(benchmark::State &state) {
  X509 *root = load_root();
  {
    OsslRun first, second;
    if (!ossl_describe(root, sigil_host::pki_fixture(kRun1), first) ||
        !ossl_describe(root, sigil_host::pki_fixture(kRun2), second))
      state.SkipWithError("OpenSSL refused a run");
    for (auto _ : state) benchmark::DoNotOptimize(ossl_compare(first, second));
  }
  X509_free(root);
}

}  // namespace

BENCHMARK(sigil_decode_and_compare)->Unit(benchmark::kMicrosecond);
BENCHMARK(openssl_decode_and_compare)->Unit(benchmark::kMicrosecond);
BENCHMARK(sigil_compare_only);
BENCHMARK(openssl_compare_only);
BENCHMARK_MAIN();

// Allocation-failure sweep on real fixtures: for every N, the Nth allocation
// fails (and, in a second pass, every one after it too); the call must fail
// cleanly and give back every block it took.
#include <openssl/evp.h>

#include <functional>

#include "sigil/asn1/decoder.h"
#include "sigil/cms/signed_data.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/crl_choice.h"
#include "sigil/pki/path.h"
#include "sigil/pki/stream.h"
#include "sigil/sigil.h"
#include "tests/sigil_host/crl_runs.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

// Runs op with the Nth allocation failing, N = 1, 2, ... until op no longer
// meets a failure; op returns its result code. With never_verdict, a call
// that met the failure must say so by its code, not by a verdict about its
// input (SigilResultIsVerdict), which a caller would act on.
void sweep(const std::function<uint32_t()> &op, bool fail_from_then_on, bool never_verdict = false) {
  for (uint64_t n = 1; n < 100000; ++n) {
    const uint64_t before = sigil_host::heap_outstanding();
    sigil_host::heap_reset();
    sigil_host::heap_fail_nth(n);
    sigil_host::heap_fail_from_then_on(fail_from_then_on);
    const uint32_t rc = op();
    const bool hit = sigil_host::heap_failure_hit();
    sigil_host::heap_reset();
    ASSERT_EQ(sigil_host::heap_outstanding(), before) << "allocation " << n << " failing leaked blocks";
    if (hit && never_verdict) {
      // An answer (0) is checked by op itself.
      EXPECT_FALSE(SigilResultIsVerdict(rc)) << "allocation " << n << " failing gave the verdict 0x" << std::hex << rc;
    }
    if (!hit) {
      EXPECT_EQ(rc, 0u) << "no allocation failed, yet the call failed";
      EXPECT_GT(n, 1u) << "the call allocates nothing";
      return;
    }
  }
  FAIL() << "the sweep did not end";
}

class AllocSweep : public SigilHeapParamTest<bool> {};

// A stream decode whose objects are all found (a PEM block that fails is
// skipped, so the count tells that failure apart).
uint32_t decode_stream(const Bytes &data, uint32_t want_certs, uint32_t want_crls) {
  SigilList buffers{}, certs{}, crls{};
  uint32_t rc = SigilDecodeStreamCertCrl(&buffers, data.data(), static_cast<uint32_t>(data.size()), &certs, &crls);
  if (rc == 0 && (certs.count != want_certs || crls.count != want_crls)) rc = SIGIL_ERR_NO_MEMORY;
  InternalListClear(&certs, InternalCertReleaseItem);
  InternalListClear(&crls, InternalCrlReleaseItem);
  InternalListClear(&buffers, InternalFreeItem);
  return rc;
}

TEST_P(AllocSweep, DerStreamOfCertificatesAndCrls) {
  const Bytes data = sigil_host::pki_fixture("streams/bundle.der");
  sweep([&] { return decode_stream(data, 3, 2); }, GetParam());
}

TEST_P(AllocSweep, PemStreamOfCertificatesAndCrls) {
  const Bytes data = sigil_host::pki_fixture("streams/mixed.pem");
  sweep([&] { return decode_stream(data, 1, 1); }, GetParam());
}

TEST_P(AllocSweep, SignedDataWithCertificatesCrlsAndToken) {
  const Bytes data = sigil_host::pki_fixture("cms/sig-crls5.der");
  sweep(
      [&] {
        SigilPkcs7Signed *p = nullptr;
        uint32_t used = 0;
        uint32_t rc = SigilPkcs7DecodeSigned(data.data(), static_cast<uint32_t>(data.size()), &p, &used);
        SigilPkcs7FreeSigned(p);
        return rc;
      },
      GetParam());
}

// The public calls from creation to destruction, with a PEM signature.
TEST_P(AllocSweep, ContextWithChainCrlsAndPemSignature) {
  const Bytes roots = sigil_host::pki_fixture("streams/chain.pem");
  const Bytes crls = sigil_host::pki_fixture("streams/crls.pem");
  const Bytes sig = sigil_host::pki_fixture("cms/sig-attr.pem");
  sweep(
      [&] {
        SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
        SigilVerifyCtx *ctx = nullptr;
        uint32_t rc = SigilVerifyCreateCtx(&ctx, &params);
        if (rc != 0) return rc;
        rc = SigilVerifyAddCrl(ctx, crls.data(), static_cast<uint32_t>(crls.size()));
        if (rc == 0) rc = SigilVerifyAddCert(ctx, roots.data(), static_cast<uint32_t>(roots.size()));
        // The verification after decoding may not be there yet: only a
        // failure the heap caused counts.
        if (rc == 0) (void)SigilVerifyDetachSignatureBegin(ctx, sig.data(), static_cast<uint32_t>(sig.size()));
        if (SigilVerifyDestroyCtx(ctx) != 0 && rc == 0) rc = SIGIL_ERR_PARAM;
        return rc;
      },
      GetParam());
}

// Two CRL runs described and compared as the loader does, one context each;
// the lists are released by their call on every path.
TEST_P(AllocSweep, DecodeAndCompareCrlRuns) {
  const Bytes root = sigil_host::pki_fixture("certs/root.der");
  const Bytes run1 = sigil_host::pki_fixture("paths/run-ca-old.der");
  const Bytes run2 = sigil_host::pki_fixture("paths/run-sub.der");
  const auto describe = [&](const Bytes &run, SigilVerifyCtx **ctx, SigilCrlInfoList **list) {
    SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
    uint32_t rc = SigilVerifyCreateCtx(ctx, &params);
    if (rc == 0) rc = SigilVerifyAddCert(*ctx, root.data(), static_cast<uint32_t>(root.size()));
    if (rc == 0) rc = SigilDecodeCrl(*ctx, run.data(), static_cast<uint32_t>(run.size()), list);
    return rc;
  };
  sweep(
      [&] {
        SigilVerifyCtx *ctx1 = nullptr, *ctx2 = nullptr;
        SigilCrlInfoList *list1 = nullptr, *list2 = nullptr;
        uint32_t rc = describe(run2, &ctx2, &list2);
        if (rc == 0) rc = describe(run1, &ctx1, &list1);
        uint32_t state = 0;
        if (rc == 0) rc = SigilCrlCompare(ctx1, list1, list2, &state);
        if (rc == 0 && state != SIGIL_CRL_SECOND_NEWER) rc = SIGIL_ERR_GENERIC;
        SigilFreeCrlInfoList(list1);
        SigilFreeCrlInfoList(list2);
        if (ctx1 != nullptr) (void)SigilVerifyDestroyCtx(ctx1);
        if (ctx2 != nullptr) (void)SigilVerifyDestroyCtx(ctx2);
        return rc;
      },
      GetParam());
}

// What the loader's CRL self-check and area comparison do: a run described
// and compared with itself, and two runs of which the second is newer. A
// failed allocation must never pass for a run that is no good (a shorter
// list, a record found invalid, an undecodable stream).
TEST_P(AllocSweep, CrlRunChecksFailAsFailuresNotVerdicts) {
  const Bytes root = sigil_host::pki_fixture("certs/root.der");
  const Bytes older = sigil_host::pki_fixture("paths/run-ca-old.der");
  const Bytes newer = sigil_host::pki_fixture("paths/run.der");
  const auto compare = [&](const Bytes &run1, const Bytes &run2, uint32_t want) {
    uint32_t state = 0;
    uint32_t rc = sigil_host::compare_crl_runs(root, run1, run2, &state);
    if (rc == 0 && state != want) rc = SIGIL_ERR_CRL_NOT_COVERED;
    return rc;
  };
  // A run may carry the root too: it is checked as self-signed, not stored.
  Bytes withRoot = older;
  withRoot.insert(withRoot.end(), root.begin(), root.end());
  // The same CRLs and issuer armoured, as a file's CRL sub-file may carry them.
  std::string pem;
  for (const char *name : {"paths/crl-root.der", "paths/crl-ca.der", "paths/ca.der"}) {
    const Bytes der = sigil_host::pki_fixture(name);
    std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
    b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&b64[0]), der.data(), static_cast<int>(der.size())));
    const std::string label = std::string(name).find("crl") != std::string::npos ? "X509 CRL" : "CERTIFICATE";
    pem += "-----BEGIN " + label + "-----\n";
    for (size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
    pem += "-----END " + label + "-----\n";
  }
  const Bytes armoured(pem.begin(), pem.end());
  sweep([&] { return compare(older, older, SIGIL_CRL_SAME); }, GetParam(), true);
  sweep([&] { return compare(older, newer, SIGIL_CRL_SECOND_NEWER); }, GetParam(), true);
  sweep([&] { return compare(withRoot, withRoot, SIGIL_CRL_SAME); }, GetParam(), true);
  sweep([&] { return compare(older, armoured, SIGIL_CRL_SECOND_NEWER); }, GetParam(), true);
}

// A context trusting root with stream's CRLs, and the leaf decoded apart,
// judged at the fixtures' time; made before any allocation is failed.
void open_leaf_context(const Bytes &root, const Bytes &stream, const Bytes &leafDer, SigilVerifyCtx **ctx,
                       SigilCert **leaf) {
  sigil_host::heap_reset();
  SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
  ASSERT_EQ(SigilVerifyCreateCtx(ctx, &params), 0u);
  ASSERT_EQ(SigilVerifyAddCert(*ctx, root.data(), static_cast<uint32_t>(root.size())), 0u);
  ASSERT_EQ(SigilVerifyAddCrl(*ctx, stream.data(), static_cast<uint32_t>(stream.size())), 0u);
  uint32_t used = 0;
  ASSERT_EQ(InternalNewCertFromDer(leafDer.data(), static_cast<uint32_t>(leafDer.size()), leaf, &used), 0u);
  (*ctx)->verifyTime = 1748779200;  // 2025-06-01 12:00:00
}

// Scoring a CRL looks for its signer and that signer's root, checking
// signatures nobody checked before in this context: a check that cannot run
// must not score the CRL as one that may not speak for the certificate.
TEST_P(AllocSweep, CrlScoreIsNeverDroppedForWantOfMemory) {
  const Bytes root = sigil_host::pki_fixture("certs/root.der");
  const Bytes stream = sigil_host::pki_fixture("paths/run.der");
  const Bytes leafDer = sigil_host::pki_fixture("paths/leaf-revoked.der");
  uint64_t n = 1;
  for (; n < 10000; ++n) {
    SigilVerifyCtx *ctx = nullptr;
    SigilCert *leaf = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_leaf_context(root, stream, leafDer, &ctx, &leaf));
    SigilCert *rootCert = static_cast<SigilCert *>(ctx->store->certs.items[0]);
    const SigilCrl *caCrl = static_cast<const SigilCrl *>(ctx->store->crls.items[1]);  // crl-ca
    sigil_host::heap_reset();
    sigil_host::heap_fail_nth(n);
    sigil_host::heap_fail_from_then_on(GetParam());
    uint32_t score = 0;
    const uint32_t rc = InternalCrlGetScore(ctx, leaf, caCrl, rootCert, &score);
    const bool hit = sigil_host::heap_failure_hit();
    sigil_host::heap_reset();
    InternalCertRelease(leaf);
    ASSERT_EQ(SigilVerifyDestroyCtx(ctx), 0u);
    if (!hit) {
      EXPECT_EQ(rc, 0u);
      EXPECT_EQ(score, SIGIL_CRL_SCORE_LISTS_CERT | SIGIL_CRL_SCORE_CURRENT | SIGIL_CRL_SCORE_SAME_ISSUER);
      break;
    }
    // A log line that could not be kept changes nothing.
    if (rc == 0) {
      EXPECT_EQ(score, SIGIL_CRL_SCORE_LISTS_CERT | SIGIL_CRL_SCORE_CURRENT | SIGIL_CRL_SCORE_SAME_ISSUER)
          << "allocation " << n;
    } else {
      EXPECT_EQ(rc, SIGIL_ERR_NO_MEMORY) << "allocation " << n;
    }
  }
  EXPECT_GT(n, 1u) << "scoring allocates nothing";
}

// The CRL that speaks for a certificate is never passed over for want of
// memory: the leaf is listed only on an expired CRL, which outranks the
// current one that does not list it. Whichever allocation of the check
// fails, the leaf must not verify by the current CRL.
TEST_P(AllocSweep, CrlChoiceNeverFallsToTheNextCrl) {
  const Bytes root = sigil_host::pki_fixture("certs/root.der");
  Bytes stream;
  for (const char *name : {"paths/crl-root.der", "paths/crl-ca.der", "paths/crl-ca-expired.der", "paths/ca.der"}) {
    const Bytes der = sigil_host::pki_fixture(name);
    stream.insert(stream.end(), der.begin(), der.end());
  }
  const Bytes leafDer = sigil_host::pki_fixture("paths/leaf-listed-expired.der");
  uint64_t n = 1;
  for (; n < 10000; ++n) {
    SigilVerifyCtx *ctx = nullptr;
    SigilCert *leaf = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_leaf_context(root, stream, leafDer, &ctx, &leaf));
    sigil_host::heap_reset();
    sigil_host::heap_fail_nth(n);
    sigil_host::heap_fail_from_then_on(GetParam());
    uint32_t result = 7;
    const uint32_t rc = SigilPkiVerifyCert(ctx, leaf, 1, 0, &result);
    const bool hit = sigil_host::heap_failure_hit();
    sigil_host::heap_reset();
    InternalCertRelease(leaf);
    ASSERT_EQ(SigilVerifyDestroyCtx(ctx), 0u);
    EXPECT_EQ(result, 0u) << "allocation " << n << " failing let the leaf verify";
    if (!hit) {
      EXPECT_EQ(rc, SIGIL_ERR_CERT_REVOKED);
      break;
    }
    // A log line that could not be kept changes nothing.
    EXPECT_TRUE(rc == SIGIL_ERR_NO_MEMORY || rc == SIGIL_ERR_CERT_REVOKED) << "allocation " << n << std::hex << rc;
  }
  EXPECT_GT(n, 1u) << "the check allocates nothing";
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocSweep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("HeapStaysEmpty") : std::string("OneFailure");
                         });

}  // namespace
}  // namespace interop

// Allocation-failure sweep on real fixtures: for every N, the Nth allocation
// fails (and, in a second pass, every one after it too); the call must fail
// cleanly and give back every block it took.
#include <functional>

#include "sigil/asn1/decoder.h"
#include "sigil/cms/signed_data.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/stream.h"
#include "sigil/sigil.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

// Runs op with the Nth allocation failing, N = 1, 2, ... until op no longer
// meets a failure; op returns its result code.
void sweep(const std::function<uint32_t()> &op, bool fail_from_then_on) {
  for (uint64_t n = 1; n < 100000; ++n) {
    const uint64_t before = sigil_host::heap_outstanding();
    sigil_host::heap_reset();
    sigil_host::heap_fail_nth(n);
    sigil_host::heap_fail_from_then_on(fail_from_then_on);
    const uint32_t rc = op();
    const bool hit = sigil_host::heap_failure_hit();
    sigil_host::heap_reset();
    ASSERT_EQ(sigil_host::heap_outstanding(), before) << "allocation " << n << " failing leaked blocks";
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

INSTANTIATE_TEST_SUITE_P(Modes, AllocSweep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("HeapStaysEmpty") : std::string("OneFailure");
                         });

}  // namespace
}  // namespace interop

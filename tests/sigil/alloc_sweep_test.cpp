// Fail the Nth allocation for every N of a whole session: nothing stays
// allocated, and a failure is never reported as success.
#include <string>
#include <vector>

#include "sigil/cms/verify_ctx.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/store.h"
#include "sigil/result.h"
#include "sigil/sigil.h"
#include "tests/sigil/fixtures.h"
#include "tests/sigil/sigil_test_env.h"

namespace sigil_test {
namespace {

using AllocSweepTest = SigilTest;

// One session as the loader runs it; the results of the calls made, up to
// the first failure.
std::vector<uint32_t> Session(const Bytes &certDer, const Bytes &crlPem, const Bytes &signature) {
  std::vector<uint32_t> results;
  SigilCtxCreateParams params = {};
  params.size = SIGIL_CREATE_PARAMS_SIZE;
  SigilVerifyCtx *ctx = nullptr;
  results.push_back(SigilVerifyCreateCtx(&ctx, &params));
  // No context was made, so there is nothing to destroy and the list ends with one entry.
  if (results.back() != SIGIL_OK) {
    return results;
  }
  results.push_back(SigilVerifyAddCert(ctx, certDer.data(), static_cast<uint32_t>(certDer.size())));
  // The last result decides whether the session goes on: after a failure it stays last, so the
  // following steps are skipped as well.
  if (results.back() == SIGIL_OK) {
    results.push_back(SigilVerifyAddCrl(ctx, crlPem.data(), static_cast<uint32_t>(crlPem.size())));
  }
  if (results.back() == SIGIL_OK) {
    results.push_back(SigilVerifyDetachSignatureBegin(ctx, signature.data(), static_cast<uint32_t>(signature.size())));
  }
  // Runs after any failure past creation, because the context must be released either way. A full
  // session therefore gives five results: create, certificate, CRL, signature, destroy.
  results.push_back(SigilVerifyDestroyCtx(ctx));
  return results;
}

TEST_F(AllocSweepTest, EveryAllocationMayFail) {
  const Bytes certDer = Cert();
  const std::string crlText = PemText("X509 CRL", Crl()) + PemText("CERTIFICATE", Cert());
  const Bytes crlPem(crlText.begin(), crlText.end());
  SignedShape untimed;
  untimed.withToken = false;
  const std::string sigText = PemText("CMS", SignedData(untimed));
  const Bytes signature(sigText.begin(), sigText.end());

  const std::vector<uint32_t> baseline = Session(certDer, crlPem, signature);
  const uint64_t total = sigil_host::heap_allocations();
  ASSERT_EQ(baseline.size(), 5u);
  // A signer without a timestamp token.
  EXPECT_EQ(baseline[3], SIGIL_ERR_PARAM);
  ASSERT_TRUE(sigil_host::heap_outstanding() == 0);
  ASSERT_GT(total, 10u);

  for (uint64_t n = 1; n <= total; n++) {
    ResetStub();
    sigil_host::heap_fail_nth(n);
    const std::vector<uint32_t> results = Session(certDer, crlPem, signature);
    EXPECT_TRUE(sigil_host::heap_outstanding() == 0)
        << "allocation " << n << ": " << sigil_host::heap_outstanding() << " outstanding";
    size_t k = 0;
    while (k < results.size() && k < baseline.size() && results[k] == baseline[k]) {
      k++;
    }
    if (k == results.size()) {
      // Same outcome: a log entry or a PEM block (skipped by design) went
      // without memory, and the log says so.
      EXPECT_EQ(results, baseline) << "allocation " << n;
      EXPECT_TRUE(LogHas("(err:88000001)")) << "allocation " << n;
      continue;
    }
    EXPECT_NE(results[k], SIGIL_OK) << "allocation " << n << " call " << k;
    // The unfaulted session gives no verdict: the call that met the failure
    // must not give one either.
    EXPECT_FALSE(SigilResultIsVerdict(results[k]))
        << "allocation " << n << " call " << k << " gave 0x" << std::hex << results[k];
    if (k == 0) {
      EXPECT_EQ(results[0], SIGIL_ERR_NO_MEMORY) << "allocation " << n;
    }
  }
}

TEST_F(AllocSweepTest, StoresRefuseTheSeventeenth) {
  SigilCtxCreateParams params = {};
  params.size = SIGIL_CREATE_PARAMS_SIZE;
  SigilVerifyCtx *ctx = nullptr;
  ASSERT_EQ(SigilVerifyCreateCtx(&ctx, &params), SIGIL_OK);
  std::vector<Bytes> ders;
  SigilList certs = {};
  SigilList crls = {};
  SigilList extraCerts = {};
  SigilList extraCrls = {};
  for (int i = 0; i < 17; i++) {
    CertShape cs;
    // A different signature byte per round makes each encoding distinct, so none of the 17 is a
    // repeat of another.
    cs.signatureByte = static_cast<uint8_t>(i);
    CrlShape rs;
    rs.signatureByte = static_cast<uint8_t>(i);
    ders.push_back(Cert(cs));
    ders.push_back(Crl(rs));
  }
  for (int i = 0; i < 17; i++) {
    // Certificates and CRLs alternate in ders: round 3 uses entries 6 and 7.
    const Bytes &c = ders[2 * i];
    const Bytes &r = ders[2 * i + 1];
    SigilCert *cert = nullptr;
    SigilCrl *crl = nullptr;
    uint32_t used = 0;
    ASSERT_EQ(InternalNewCertFromDer(c.data(), static_cast<uint32_t>(c.size()), &cert, &used), SIGIL_OK);
    ASSERT_EQ(InternalNewCrlFromDer(r.data(), static_cast<uint32_t>(r.size()), &crl, &used), SIGIL_OK);
    // Rounds 0 to 15 go into the lists that fill the stores; the seventeenth object is kept apart
    // to be refused later.
    ASSERT_EQ(InternalListPush(i < 16 ? &certs : &extraCerts, cert), SIGIL_OK);
    ASSERT_EQ(InternalListPush(i < 16 ? &crls : &extraCrls, crl), SIGIL_OK);
  }
  EXPECT_EQ(InternalAddCertToStore(ctx, &certs, 1), SIGIL_OK);
  EXPECT_EQ(InternalAddCrlToStore(ctx, &crls), SIGIL_OK);
  EXPECT_EQ(InternalAddCertToStore(ctx, &extraCerts, 1), SIGIL_ERR_LIST_FULL);
  EXPECT_EQ(InternalAddCrlToStore(ctx, &extraCrls), SIGIL_ERR_LIST_FULL);
  // One reference belongs to the list and one to the store, so both can release the certificate
  // independently.
  EXPECT_EQ(static_cast<SigilCert *>(certs.items[0])->refCount, 2);
  // Without roots allowed: not self-issued, so not a root, and still one too many.
  EXPECT_EQ(InternalAddCertToStore(ctx, &extraCerts, 0), SIGIL_ERR_LIST_FULL);
  // Drops the lists' references only; the context still holds its own until it is destroyed below.
  InternalListClear(&certs, InternalCertReleaseItem);
  InternalListClear(&crls, InternalCrlReleaseItem);
  InternalListClear(&extraCerts, InternalCertReleaseItem);
  InternalListClear(&extraCrls, InternalCrlReleaseItem);
  EXPECT_EQ(SigilVerifyDestroyCtx(ctx), SIGIL_OK);
}

}  // namespace
}  // namespace sigil_test

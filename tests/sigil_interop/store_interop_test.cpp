// The store's rules on real certificates: roots only through
// SigilVerifyAddCert, duplicates, lookups, the usage check of a signer and
// the issuer-link pass over all stored certificates.
#include <algorithm>

#include "sigil/asn1/decoder.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/pki/find.h"
#include "sigil/pki/path.h"
#include "sigil/pki/store.h"
#include "sigil/sigil.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

std::string P(const std::string &name) {
  return "paths/" + name + ".der";
}

class StoreInterop : public SigilHeapTest {
 protected:
  // The base SetUp runs first so that the heap baseline is taken before the context exists. Taken
  // later, the baseline would include the context's own blocks and no longer match once the
  // context is destroyed.
  void SetUp() override {
    SigilHeapTest::SetUp();
    SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
    ASSERT_EQ(SigilVerifyCreateCtx(&ctx, &params), 0u);
  }
  // The reverse order of SetUp: the context is destroyed before the base class counts blocks, or
  // everything it still holds would be reported as leaked.
  void TearDown() override {
    EXPECT_EQ(SigilVerifyDestroyCtx(ctx), 0u);
    SigilHeapTest::TearDown();
  }
  // The named fixtures go in as one stream, in the order given, which is also the order the tests
  // rely on when they index the store.
  uint32_t add_cert(std::initializer_list<std::string> names) {
    const Bytes b = concat(names);
    return SigilVerifyAddCert(ctx, b.data(), static_cast<uint32_t>(b.size()));
  }
  uint32_t add_crl(std::initializer_list<std::string> names) {
    const Bytes b = concat(names);
    return SigilVerifyAddCrl(ctx, b.data(), static_cast<uint32_t>(b.size()));
  }
  static Bytes concat(std::initializer_list<std::string> names) {
    Bytes out;
    for (const std::string &n : names) {
      const Bytes b = sigil_host::pki_fixture(n);
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }
  // The index is the certificate's place in the store. CRLs take no index, nor do roots dropped
  // from a CRL stream. There is no range check here, so i must be below certs.count.
  SigilCert *stored(uint32_t i) { return static_cast<SigilCert *>(ctx->store->certs.items[i]); }
  SigilVerifyCtx *ctx = nullptr;
};

TEST_F(StoreInterop, RootsOnlyThroughAddCert) {
  // The root in the middle of the stream is skipped, not treated as an error: the call still
  // returns 0 and the CA behind it is stored.
  ASSERT_EQ(add_crl({P("crl-root"), "certs/root.der", P("ca")}), 0u);
  const std::vector<std::string> log = sigil_host::log_texts();
  EXPECT_EQ(
      std::count(log.begin(), log.end(), "There is a root certificate, which is not allowed when add crl or cms.\r\n"),
      1);
  ASSERT_EQ(ctx->store->certs.count, 1u);
  EXPECT_EQ(stored(0)->tbs.serialNumber.length, 2u);  // 0x1102: the CA, not the root
  // The leaf cannot verify: no root in the store.
  ctx->verifyTime = 1748779200;
  // Starts at 7, which is neither verdict, so the 0 expected below must have been written by the
  // failing call.
  uint32_t result = 7;
  EXPECT_EQ(SigilPkiVerifyCert(ctx, stored(0), 1, 0, &result), SIGIL_ERR_NO_PATH);
  EXPECT_EQ(result, 0u);
  // The root is stored behind the CA, so stored(0) is still the CA. The same check now passes,
  // using the root CRL added earlier.
  ASSERT_EQ(add_cert({"certs/root.der"}), 0u);
  EXPECT_EQ(ctx->store->certs.count, 2u);
  EXPECT_EQ(SigilPkiVerifyCert(ctx, stored(0), 1, 0, &result), 0u);
  EXPECT_EQ(result, 1u);
}

TEST_F(StoreInterop, SameCertificateStoredOnce) {
  ASSERT_EQ(add_cert({"certs/root.der", P("ca"), P("ca")}), 0u);
  ASSERT_EQ(add_crl({P("crl-root"), P("ca")}), 0u);
  EXPECT_EQ(ctx->store->certs.count, 2u);
  // Three attempts to add the CA leave a single reference, so a rejected duplicate does not hold
  // on to the stored one.
  EXPECT_EQ(stored(1)->refCount, 1);
}

TEST_F(StoreInterop, FindBySerialAndIssuerLink) {
  // Stored as root 0, ca-old 1, ca 2, leaf 3. The older CA comes first, so a lookup that stopped
  // at the first matching name would return the wrong one.
  ASSERT_EQ(add_cert({"certs/root.der", P("ca-old"), P("ca"), P("leaf-good")}), 0u);
  SigilCert *leaf = stored(3);
  EXPECT_EQ(InternalFindCertByIssuerSerial(ctx, &leaf->tbs.issuer, &leaf->tbs.serialNumber), leaf);
  // The CA's serial is in the store, but not under the leaf's issuer name; both parts must match
  // the same certificate.
  EXPECT_EQ(InternalFindCertByIssuerSerial(ctx, &leaf->tbs.issuer, &stored(2)->tbs.serialNumber), nullptr);
  // Two CAs of the leaf's issuer name: the one whose key verifies is linked.
  SigilCert *found = nullptr;
  EXPECT_EQ(InternalFindIssuerCert(&ctx->store->certs, leaf, &found), 0u);
  EXPECT_EQ(found, stored(2));
  EXPECT_EQ(leaf->issuerLink, stored(2));
  EXPECT_EQ(InternalFindCertRoot(ctx, leaf, 0, &found), 0u);
  EXPECT_EQ(found, stored(0));
  // The third argument stands for steps already used: with 0 the walk from leaf to CA to root
  // fits, with 10 it does not. The call still returns 0, so callers must test the pointer and not
  // just the code.
  EXPECT_EQ(InternalFindCertRoot(ctx, leaf, 10, &found), 0u);
  EXPECT_EQ(found, nullptr);  // eleven steps allowed in all
}

TEST_F(StoreInterop, NamesCompareByFirstAttributeOfEachRdn) {
  ASSERT_EQ(add_cert({"certs/root.der", P("ca"), P("leaf-good")}), 0u);
  EXPECT_EQ(InternalCompareName(&stored(2)->tbs.issuer, &stored(1)->tbs.subject), 0u);
  // Names that differ give 0xFFFFFFFF, while a null argument gives an error code, so a nonzero
  // return alone does not tell which happened.
  EXPECT_EQ(InternalCompareName(&stored(2)->tbs.issuer, &stored(0)->tbs.subject), 0xFFFFFFFFu);
  EXPECT_EQ(InternalCompareName(nullptr, &stored(0)->tbs.subject), SIGIL_ERR_PARAM);
}

TEST_F(StoreInterop, SignerUsageAndPath) {
  ASSERT_EQ(add_cert({"certs/root.der"}), 0u);
  // Certificates may follow CRLs in this stream. With the root at 0, the CA is 1, the good leaf 2
  // and the revoked leaf 3.
  ASSERT_EQ(add_crl({P("crl-root"), P("crl-ca"), P("ca"), P("leaf-good"), P("leaf-revoked")}), 0u);
  ctx->verifyTime = 1748779200;
  EXPECT_EQ(InternalVerifyIssuerCert(ctx, stored(2), SIGIL_EKU_CODE_SIGNING), 0u);
  EXPECT_EQ(InternalVerifyIssuerCert(ctx, stored(2), SIGIL_EKU_TIME_STAMPING), SIGIL_ERR_USAGE);
  EXPECT_EQ(InternalVerifyIssuerCert(ctx, stored(1), SIGIL_EKU_CODE_SIGNING), SIGIL_ERR_USAGE);  // a CA
  EXPECT_EQ(InternalVerifyIssuerCert(ctx, stored(3), SIGIL_EKU_CODE_SIGNING), SIGIL_ERR_CERT_REVOKED);
  // Both the accepted and the refused checks must bring the depth back to 0, or later checks on
  // this context would start too deep.
  EXPECT_EQ(ctx->depth, 0u);
}

// Only the first certificate named as the issuer is tried.
TEST_F(StoreInterop, VerifyCertListTriesTheFirstNameMatch) {
  ASSERT_EQ(add_cert({"certs/root.der", P("ca"), P("ca-old"), P("leaf-good")}), 0u);
  EXPECT_EQ(SigilPkiVerifyCertList(ctx), 0u);
  EXPECT_EQ(stored(0)->issuerLink, stored(0));
  EXPECT_EQ(stored(3)->issuerLink, stored(1));
}

TEST_F(StoreInterop, VerifyCertListFailsOnTheWrongFirstMatch) {
  // Same certificates as the passing case with the two CAs swapped. The old CA's key does not
  // verify the leaf, and the pass fails without going on to the CA at index 2, unlike
  // InternalFindIssuerCert.
  ASSERT_EQ(add_cert({"certs/root.der", P("ca-old"), P("ca"), P("leaf-good")}), 0u);
  EXPECT_EQ(SigilPkiVerifyCertList(ctx), SIGIL_ERR_CERT_VERIFY);
  EXPECT_EQ(stored(3)->issuerLink, nullptr);
}

TEST_F(StoreInterop, DepthLimitOfNestedChecks) {
  ctx->depth = 11;
  ctx->verifyTime = 1748779200;
  uint32_t result = 0;
  ASSERT_EQ(add_cert({"certs/root.der"}), 0u);
  // With 0 as third argument the call counts on from the context's depth, so 11 is refused and
  // left unchanged. With 1, below, it starts afresh and ends at 0. The root passes although no CRL
  // is stored.
  EXPECT_EQ(SigilPkiVerifyCert(ctx, stored(0), 0, 0, &result), SIGIL_ERR_PATH_TOO_DEEP);
  EXPECT_EQ(ctx->depth, 11u);
  EXPECT_EQ(SigilPkiVerifyCert(ctx, stored(0), 1, 0, &result), 0u);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(ctx->depth, 0u);
}

// A logged line begins with text.
bool logged(const std::string &text);

// A self-issued certificate whose own signature cannot be checked stops the
// store at that certificate; one whose signature is wrong is no root.
TEST_F(StoreInterop, SelfIssuedThatIsNoRoot) {
  const Bytes crl = sigil_host::pki_fixture(P("crl-root"));
  Bytes unknownAlg = sigil_host::pki_fixture("certs/root.der");
  const Bytes sha256Rsa = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
  // The outer signatureAlgorithm is the last occurrence.
  auto at = std::find_end(unknownAlg.begin(), unknownAlg.end(), sha256Rsa.begin(), sha256Rsa.end());
  ASSERT_NE(at, unknownAlg.end());
  // Only the last byte of the nine-byte identifier changes, so every DER length stays right and
  // the certificate still parses.
  at[8] = 0x0F;
  Bytes stream = crl;
  stream.insert(stream.end(), unknownAlg.begin(), unknownAlg.end());
  SigilCrlInfoList *list = nullptr;
  EXPECT_EQ(SigilDecodeCrl(ctx, stream.data(), static_cast<uint32_t>(stream.size()), &list), SIGIL_ERR_CRL_DECODE);
  EXPECT_TRUE(logged("[ERROR] Failed to check self sign for certificate."));
  EXPECT_EQ(ctx->store->certs.count, 0u);

  Bytes badSig = sigil_host::pki_fixture("certs/root.der");
  // The signature ends the certificate, so flipping its last bit spoils the signature value but
  // not the encoding.
  badSig.back() ^= 0x01;
  stream = crl;
  stream.insert(stream.end(), badSig.begin(), badSig.end());
  ASSERT_EQ(SigilVerifyAddCrl(ctx, stream.data(), static_cast<uint32_t>(stream.size())), 0u);
  ASSERT_EQ(ctx->store->certs.count, 1u);
  // Preset to a real certificate, so the null expected below shows that the lookup cleared it.
  SigilCert *root = stored(0);
  EXPECT_EQ(InternalFindCertRoot(ctx, stored(0), 0, &root), 0u);
  EXPECT_EQ(root, nullptr);
  ctx->verifyTime = 1748779200;
  uint32_t result = 1;
  EXPECT_EQ(SigilPkiVerifyCert(ctx, stored(0), 1, 0, &result), SIGIL_ERR_NO_PATH);
  EXPECT_EQ(result, 0u);
}

bool logged(const std::string &text) {
  const std::vector<std::string> log = sigil_host::log_texts();
  // rfind from position 0 can match only at the start of the line, which makes this a prefix test.
  return std::any_of(log.begin(), log.end(), [&](const std::string &l) { return l.rfind(text, 0) == 0; });
}

// Equal scores keep store order: a CRL of the revoked CA's key stored first
// is tried first, its signer is refused, and the next CRL is chosen.
TEST_F(StoreInterop, EqualScoresAreTriedInStoreOrder) {
  ASSERT_EQ(add_cert({"certs/root.der"}), 0u);
  ASSERT_EQ(add_crl({P("crl-root"), P("crl-ca-by-old-key"), P("crl-ca"), P("ca-old"), P("ca"), P("leaf-good")}), 0u);
  ctx->verifyTime = 1748779200;
  // Emptied here so that the revocation message looked for below can come only from this
  // verification.
  sigil_host::log_clear();
  uint32_t result = 0;
  EXPECT_EQ(SigilPkiVerifyCert(ctx, stored(3), 1, 0, &result), 0u);
  EXPECT_EQ(result, 1u);
  EXPECT_TRUE(logged("[ERROR] The certificate was revoked.\r\n"));
  // The refused first CRL must leave no error behind once a later one is accepted.
  EXPECT_EQ(ctx->crlError, 0u);
}

TEST_F(StoreInterop, CrlChoiceMessages) {
  ASSERT_EQ(add_cert({"certs/root.der"}), 0u);
  ASSERT_EQ(add_crl({P("crl-root"), P("crl-ca-expired"), P("ca"), P("leaf-good")}), 0u);
  ctx->verifyTime = 1748779200;
  sigil_host::log_clear();
  uint32_t result = 0;
  EXPECT_EQ(SigilPkiVerifyCert(ctx, stored(2), 1, 0, &result), SIGIL_ERR_NO_CRL);
  EXPECT_TRUE(logged("Found an expired CRL, it most likely cause NO CRL error.\r\n"));
  EXPECT_TRUE(logged("[ERROR] Can't find CRL for certificate.\r\n"));
  EXPECT_EQ(ctx->crlError, SIGIL_ERR_NO_CRL);
  // Past the leaf's notAfter: the date check speaks first, as a notice.
  sigil_host::log_clear();
  // One second past the leaf's last valid second, 2051222399. The current CRL is still missing,
  // yet the expiry code is the one returned.
  ctx->verifyTime = 2051222400;
  EXPECT_EQ(SigilPkiVerifyCert(ctx, stored(2), 1, 0, &result), SIGIL_ERR_EXPIRED);
  EXPECT_TRUE(logged("Check date for certificate failed, verify may fail.\r\n"));
}

}  // namespace
}  // namespace interop

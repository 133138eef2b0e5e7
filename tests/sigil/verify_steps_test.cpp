// The signer steps on real fixtures whose decoded records a case bends:
// signature and digest capacities, digest listing, content types, handle
// reuse, the token's content type and imprint.
#include <string>

#include "sigil/asn1/decoder.h"
#include "sigil/asn1/templates.h"
#include "sigil/cms/signed_data.h"
#include "sigil/cms/signer_checks.h"
#include "sigil/cms/timestamp.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/cms/verify_steps.h"
#include "sigil/list.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/result.h"
#include "sigil/sigil.h"
#include "tests/sigil/fixtures.h"
#include "tests/sigil/sigil_test_env.h"
#include "tests/sigil_host/pki_fixtures.h"

namespace sigil_test {
namespace {

// The result only borrows the vector's memory, so the Bytes must be a named object that outlives
// each record the view is put in. An empty vector gives length 0 and a null pointer.
SigilAsnOcts View(const Bytes &bytes) {
  return SigilAsnOcts{static_cast<uint32_t>(bytes.size()), 0, 0, 0, bytes.empty() ? nullptr : bytes.data()};
}

uint32_t Len(const Bytes &b) {
  return static_cast<uint32_t>(b.size());
}

// A fixture signature decoded, its signer certificate and a fresh context.
class StepsTest : public SigilTest {
 protected:
  // Both encodings are members so that the input bytes live as long as the records decoded from
  // them.
  Bytes der;
  Bytes certDer;
  SigilPkcs7Signed *sd = nullptr;
  SigilCert *cert = nullptr;
  SigilVerifyCtx *ctx = nullptr;

  // Call this once per test: it overwrites sd, cert and ctx without releasing what they held.
  void Load(const char *cms, const char *certFile = "certs/signer.der") {
    der = sigil_host::pki_fixture(cms);
    certDer = sigil_host::pki_fixture(certFile);
    uint32_t used = 0;
    ASSERT_EQ(SigilPkcs7DecodeSigned(der.data(), Len(der), &sd, &used), SIGIL_OK);
    ASSERT_EQ(InternalNewCertFromDer(certDer.data(), Len(certDer), &cert, &used), SIGIL_OK);
    SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
    ASSERT_EQ(SigilVerifyCreateCtx(&ctx, &params), SIGIL_OK);
  }
  // Returns a copy of the struct, so a case can swap a view in it and call Signer() again for the
  // unbent record. The copy's untouched pointers still lead to sd's data, so it must not be used
  // after sd is freed.
  SigilSignerInfo Signer() const { return sd->signedData.signerInfos.info[0]; }
  // The context goes first, while the certificate and the signature that its handles were made
  // from still exist. The base class is torn down last, once the fixture has given back what it
  // owns.
  void TearDown() override {
    if (ctx != nullptr) {
      EXPECT_EQ(SigilVerifyDestroyCtx(ctx), SIGIL_OK);
    }
    InternalCertRelease(cert);
    SigilPkcs7FreeSigned(sd);
    SigilTest::TearDown();
  }
};

TEST_F(StepsTest, SignatureHandleCapacityAndItsUpdateAndFinal) {
  Load("cms/sig-noattr.der");
  SigilSignerInfo signer = Signer();
  // The 517-byte signature must be refused without leaving a half-made handle on the context's
  // list, hence the count of 0 below.
  const Bytes long517(517, 0x11);
  signer.signature = View(long517);
  EXPECT_EQ(InternalCreateVerifyHandle(ctx, &signer, cert), SIGIL_ERR_SIG_TOO_LONG);
  EXPECT_EQ(ctx->handles.count, 0u);

  signer = Signer();
  ASSERT_EQ(InternalCreateVerifyHandle(ctx, &signer, cert), SIGIL_OK);
  ASSERT_EQ(InternalCreateVerifyHandle(ctx, &signer, cert), SIGIL_OK);  // one per call
  EXPECT_EQ(ctx->handles.count, 2u);
  const Bytes content = sigil_host::pki_fixture("content.bin");
  // One update feeds both handles and one final call settles both, so result 1 means that the two
  // of them matched.
  ASSERT_EQ(SigilVerifyDetachSignatureUpdate(ctx, content.data(), Len(content)), SIGIL_OK);
  // The start value 7 is neither verdict, so a call that forgets to write the result cannot pass
  // for one that does.
  uint32_t result = 7;
  ASSERT_EQ(SigilVerifyDetachSignatureFinal(ctx, &result), SIGIL_OK);
  EXPECT_EQ(result, 1u);

  // This handle never joins the context's list, so the per-handle calls are tried directly. Update
  // reports the missing handle, while final reports a failed signature and still sets match to 0.
  SigilVerifyHandle empty = {};
  uint32_t match = 7;
  EXPECT_EQ(InternalVerifyHandleUpdate(&empty, content.data(), 1), SIGIL_ERR_NO_HANDLE);
  EXPECT_EQ(InternalVerifyHandleFinal(&empty, &match), SIGIL_ERR_SIG_VERIFY);
  EXPECT_EQ(match, 0u);
}

// A handle with neither a digest nor a verification is not fed and not
// finished; only the update through the API says so, without a log line.
TEST_F(StepsTest, HandleWithNothingToFeed) {
  Load("cms/sig-attr.der");
  // Nothing here frees bare: after the push it belongs to ctx->handles, and the final call empties
  // that list even though it returns an error.
  SigilVerifyHandle *bare = nullptr;
  ASSERT_EQ(InternalMallocZero(&bare, sizeof(*bare)), SIGIL_OK);
  ASSERT_EQ(InternalListPush(&ctx->handles, bare), SIGIL_OK);
  const uint8_t piece[4] = {1, 2, 3, 4};
  // Drops whatever loading logged, so that the emptiness check below speaks for the update alone.
  sigil_host::log_clear();
  EXPECT_EQ(SigilVerifyDetachSignatureUpdate(ctx, piece, sizeof(piece)), SIGIL_ERR_NO_HANDLE);
  EXPECT_TRUE(sigil_host::log_lines().empty()) << LogText();
  uint32_t result = 7;
  EXPECT_EQ(SigilVerifyDetachSignatureFinal(ctx, &result), SIGIL_ERR_SIG_VERIFY);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(ctx->handles.count, 0u);
}

TEST_F(StepsTest, DigestHandlesShareOneDigestAndRefuseAnother) {
  Load("cms/sig-attr.der");
  SigilSignerInfo signer = Signer();
  // The first call adds a handle for the message digest; the second finds an equal digest and adds
  // none, so the count stays 1.
  ASSERT_EQ(InternalAddSignerInfoToVerifyProcess(ctx, &signer), SIGIL_OK);
  ASSERT_EQ(InternalAddSignerInfoToVerifyProcess(ctx, &signer), SIGIL_OK);
  EXPECT_EQ(ctx->handles.count, 1u);

  // A private copy of the digest with one bit flipped: algorithm and length stay equal, so only
  // the value can cause the conflict. The refused digest must leave the existing handle in place.
  Bytes other(signer.signedAttrs.messageDigest.data,
              signer.signedAttrs.messageDigest.data + signer.signedAttrs.messageDigest.length);
  other[0] ^= 1;
  signer.signedAttrs.messageDigest = View(other);
  EXPECT_EQ(InternalAddSignerInfoToVerifyProcess(ctx, &signer), SIGIL_ERR_DIGEST_CONFLICT);
  EXPECT_EQ(ctx->handles.count, 1u);

  // 65 bytes is one more than a SHA-512 digest. On this error the output pointer must stay null,
  // as there would be nothing for the caller to free.
  const Bytes long65(65, 0x22);
  signer.signedAttrs.messageDigest = View(long65);
  SigilVerifyHandle *handle = nullptr;
  EXPECT_EQ(InternalGetDigestFromSignerInfo(&signer, &handle), SIGIL_ERR_DIGEST_ATTR_TOO_LONG);
  EXPECT_EQ(handle, nullptr);
  // Starting again from the decoded signer removes the overlong digest, so the algorithm is the
  // only thing left to refuse.
  signer = Signer();
  const Bytes md5 = OidBytes("1.2.840.113549.2.5");
  signer.digestAlgorithm.algorithm = View(md5);
  EXPECT_EQ(InternalGetDigestFromSignerInfo(&signer, &handle), SIGIL_ERR_DIGEST_ALG);
}

TEST_F(StepsTest, DigestListingAndContentType) {
  Load("cms/sig-attr.der");
  const SigilDigestAlgList &set = sd->signedData.digestAlgorithms;
  const Bytes sha256 = OidBytes(oids::kSha256);
  const Bytes sha384 = OidBytes("2.16.840.1.101.3.4.2.2");
  const Bytes nullParams = {0x05, 0x00};
  // The oid member is a reference and the params are a view, so both rely on the named vectors
  // above staying in scope.
  const struct {
    const Bytes &oid;
    SigilAsnOcts params;
    uint32_t rc;
  } cases[] = {
      {sha256, {}, SIGIL_OK},  // absent parameters equal the set's NULL
      {sha384, {}, SIGIL_ERR_SIG_VERIFY},
      {sha256, View(nullParams), SIGIL_ERR_SIG_VERIFY},  // raw bytes where the set has none
  };
  // With a single entry in the set, the SHA-384 case cannot be matched by some other listed
  // algorithm.
  ASSERT_EQ(set.count, 1u);
  // The loop variable has to be a reference: &c - cases yields the row number for the failure
  // message only while c is the array element itself.
  for (const auto &c : cases) {
    SigilDigestAlgId alg = {View(c.oid), c.params};
    EXPECT_EQ(InternalCheckDigestAlgListed(&set, &alg), c.rc) << &c - cases;
  }

  SigilSignerInfo signer = Signer();
  EXPECT_EQ(InternalCheckContrnType(&signer, sd), SIGIL_OK);
  // An empty content type attribute no longer equals the eContentType of the signed data, which
  // the log line confirms as the reason.
  signer.signedAttrs.contentType = SigilAsnOcts{};
  EXPECT_EQ(InternalCheckContrnType(&signer, sd), SIGIL_ERR_SIG_VERIFY);
  EXPECT_TRUE(LogHas("eContentType is not Uniform."));
}

// The token of sig-attr.der on its own (cms/tst.der) against that signer.
TEST_F(StepsTest, TokenContentTypeAndImprint) {
  Load("cms/sig-attr.der");
  const Bytes tokenDer = sigil_host::pki_fixture("cms/tst.der");
  SigilPkcs7Signed *token = nullptr;
  uint32_t used = 0;
  ASSERT_EQ(SigilPkcs7DecodeSigned(tokenDer.data(), Len(tokenDer), &token, &used), SIGIL_OK);
  const SigilAsnOcts &eContent = token->signedData.encapContentInfo.eContent;
  // The decoder allocates this record separately from the token, so the test frees each of them at
  // the end.
  SigilAsnOcts *tstInfo = nullptr;
  ASSERT_EQ(InternalDecodeByTemplate(eContent.data, eContent.length, &SigilTplAny, &tstInfo, &used), SIGIL_OK);
  const SigilSignerInfo signer = Signer();

  // The unbent signer and token pass first, which shows that each later error comes from the one
  // field changed. Success also sets the context's verification time to the token's, here
  // 2025-06-01 12:00:00 UTC.
  ASSERT_EQ(InternalVerifyTstInfo(ctx, &signer, token, tstInfo), SIGIL_OK);
  EXPECT_EQ(ctx->verifyTime, 1748779200);

  // The token's imprint covers the signature value, so other signature bytes under the same token
  // must fail to match.
  SigilSignerInfo otherSignature = signer;
  const Bytes bytes(256, 0x33);
  otherSignature.signature = View(bytes);
  EXPECT_EQ(InternalVerifyTstInfo(ctx, &otherSignature, token, tstInfo), SIGIL_ERR_TS_IMPRINT);
  EXPECT_TRUE(LogHas("the timestamp not match with target cms."));

  // A shallow copy that shares its pointers with token. Only token is freed below; freeing the
  // copy as well would release the same blocks twice.
  SigilPkcs7Signed dataToken = *token;
  const Bytes idData = OidBytes(oids::kData);
  dataToken.signedData.encapContentInfo.eContentType = View(idData);
  EXPECT_EQ(InternalVerifyTstInfo(ctx, &signer, &dataToken, tstInfo), SIGIL_ERR_TS_CONTENT_TYPE);
  EXPECT_TRUE(LogHas("the timestamp eContentType not TSTInfo."));

  InternalFree(tstInfo);
  SigilPkcs7FreeSigned(token);
}

// Begin on the same signature twice keeps one digest handle and the store
// as it was; a signature without signers passes begin with no handle.
TEST_F(StepsTest, BeginTwiceAndBeginWithoutSigners) {
  Load("cms/sig-attr.der");
  const Bytes root = sigil_host::pki_fixture("streams/chain.pem");
  const Bytes crls = sigil_host::pki_fixture("streams/crls.pem");
  ASSERT_EQ(SigilVerifyAddCert(ctx, root.data(), Len(root)), SIGIL_OK);
  ASSERT_EQ(SigilVerifyAddCrl(ctx, crls.data(), Len(crls)), SIGIL_OK);
  ASSERT_EQ(SigilVerifyDetachSignatureBegin(ctx, der.data(), Len(der)), SIGIL_OK);
  // The baseline is taken after the first begin, so it includes whatever that call itself added to
  // the store. The second begin must then add nothing.
  const uint32_t certs = ctx->store->certs.count;
  const uint32_t storedCrls = ctx->store->crls.count;
  ASSERT_EQ(SigilVerifyDetachSignatureBegin(ctx, der.data(), Len(der)), SIGIL_OK);
  EXPECT_EQ(ctx->handles.count, 1u);
  EXPECT_EQ(ctx->store->certs.count, certs);
  EXPECT_EQ(ctx->store->crls.count, storedCrls);
  uint32_t result = 7;
  // Content that does not match its digest is a verdict and not an error: the call returns
  // SIGIL_OK with result 0, unlike the bare handle above.
  ASSERT_EQ(SigilVerifyDetachSignatureFinal(ctx, &result), SIGIL_OK);
  EXPECT_EQ(result, 0u);  // fed nothing

  SignedShape empty;
  empty.certs = 0;
  empty.crls = 0;
  empty.signers = 0;
  const Bytes noSigners = SignedData(empty);
  ASSERT_EQ(SigilVerifyDetachSignatureBegin(ctx, noSigners.data(), Len(noSigners)), SIGIL_OK);
  // Zero also shows that no digest handle is left over from the earlier signature, so the update
  // has nothing to feed.
  EXPECT_EQ(ctx->handles.count, 0u);
  EXPECT_EQ(SigilVerifyDetachSignatureUpdate(ctx, der.data(), 10), SIGIL_ERR_NO_HANDLE);
}

}  // namespace
}  // namespace sigil_test

// The public calls: creation block, argument and calling-order checks, the
// stores' capacity, the decode results of begin, destroy.
#include <string>
#include <vector>

#include "sigil/cms/verify_ctx.h"
#include "sigil/list.h"
#include "sigil/result.h"
#include "sigil/sigil.h"
#include "tests/sigil/fixtures.h"
#include "tests/sigil/sigil_test_env.h"

namespace sigil_test {
namespace {

// Keeps the length of the string and adds no terminating NUL, so a decoder sees exactly the
// characters written in the test.
Bytes Raw(const std::string &text) {
  return Bytes(text.begin(), text.end());
}

// Each test starts with the open context that SigilCtxTest puts in `ctx`; a test that destroys it
// itself has to null the pointer.
class ApiTest : public SigilCtxTest {
 protected:
  static uint32_t Len(const Bytes &b) { return static_cast<uint32_t>(b.size()); }
};

TEST_F(ApiTest, CreationBlockSizeWord) {
  EXPECT_EQ(ctx->size, SIGIL_VERIFY_CTX_SIZE_WORD);
  EXPECT_EQ(ctx->usage, 1u);
  EXPECT_NE(ctx->store, nullptr);
  EXPECT_EQ(ctx->verifyTime, 0);
  // The size word has to match, so a value next to the expected one fails in the same way as zero
  // does.
  for (uint64_t size : {71u, 73u, 0u}) {
    SigilCtxCreateParams params = {};
    params.size = size;
    // The address 0x1 is a marker and is not followed: if it is still there after the refusal, the
    // out pointer was not written. The heap counter read next shows in the same way that the size
    // word is checked before the first allocation.
    SigilVerifyCtx *other = reinterpret_cast<SigilVerifyCtx *>(0x1);
    const uint64_t before = sigil_host::heap_allocations();
    EXPECT_EQ(SigilVerifyCreateCtx(&other, &params), SIGIL_ERR_SIZE_WORD);
    EXPECT_EQ(other, reinterpret_cast<SigilVerifyCtx *>(0x1));
    EXPECT_EQ(sigil_host::heap_allocations(), before);
  }
  SigilCtxCreateParams params = {};
  params.size = SIGIL_CREATE_PARAMS_SIZE;
  SigilVerifyCtx *other = nullptr;
  // A missing pointer is reported as an argument error, apart from the size-word error above,
  // although the block passed here has the right size.
  EXPECT_EQ(SigilVerifyCreateCtx(nullptr, &params), SIGIL_ERR_PARAM);
  EXPECT_EQ(SigilVerifyCreateCtx(&other, nullptr), SIGIL_ERR_PARAM);
}

TEST_F(ApiTest, EveryCallChecksItsContext) {
  const Bytes cert = Cert();
  // Both refused calls of Final below must leave this 7 alone, which is checked once after them.
  uint32_t result = 7;
  SigilCrlInfoList *info = nullptr;
  // The data and length are usable in each of these calls, so only the null context can explain
  // the refusal. Destroy differs from the others and answers a null context with SIGIL_ERR_PARAM.
  EXPECT_EQ(SigilVerifyAddCert(nullptr, cert.data(), Len(cert)), SIGIL_ERR_NO_CONTEXT);
  EXPECT_EQ(SigilVerifyAddCrl(nullptr, cert.data(), Len(cert)), SIGIL_ERR_NO_CONTEXT);
  EXPECT_EQ(SigilVerifyDetachSignatureBegin(nullptr, cert.data(), Len(cert)), SIGIL_ERR_NO_CONTEXT);
  EXPECT_EQ(SigilVerifyDetachSignatureUpdate(nullptr, cert.data(), Len(cert)), SIGIL_ERR_NO_CONTEXT);
  EXPECT_EQ(SigilVerifyDetachSignatureFinal(nullptr, &result), SIGIL_ERR_NO_CONTEXT);
  EXPECT_EQ(SigilDecodeCrl(nullptr, cert.data(), Len(cert), &info), SIGIL_ERR_NO_CONTEXT);
  EXPECT_EQ(SigilVerifyDestroyCtx(nullptr), SIGIL_ERR_PARAM);
  // Spoils the size word of a live context. From here on the calls still get good arguments, so
  // the error can only come from this word.
  ctx->size = 383;
  EXPECT_EQ(SigilVerifyAddCert(ctx, cert.data(), Len(cert)), SIGIL_ERR_SIZE_WORD);
  EXPECT_EQ(SigilVerifyAddCrl(ctx, cert.data(), Len(cert)), SIGIL_ERR_SIZE_WORD);
  EXPECT_EQ(SigilVerifyDetachSignatureBegin(ctx, cert.data(), Len(cert)), SIGIL_ERR_SIZE_WORD);
  EXPECT_EQ(SigilVerifyDetachSignatureUpdate(ctx, cert.data(), Len(cert)), SIGIL_ERR_SIZE_WORD);
  EXPECT_EQ(SigilVerifyDetachSignatureFinal(ctx, &result), SIGIL_ERR_SIZE_WORD);
  EXPECT_EQ(SigilDecodeCrl(ctx, cert.data(), Len(cert), &info), SIGIL_ERR_SIZE_WORD);
  EXPECT_EQ(result, 7u);
  // The context is checked before the arguments: the null data and zero length would give
  // SIGIL_ERR_PARAM on an intact context.
  ASSERT_EQ(SigilVerifyAddCert(reinterpret_cast<SigilVerifyCtx *>(ctx), nullptr, 0), SIGIL_ERR_SIZE_WORD);
  // Destroy does not look at the size word.
  EXPECT_EQ(SigilVerifyDestroyCtx(ctx), SIGIL_OK);
  // TearDown destroys whatever is still in `ctx`; without this line the context would be destroyed
  // a second time.
  ctx = nullptr;
}

TEST_F(ApiTest, AddCallsCheckArgumentsAndLength) {
  const Bytes cert = Cert();
  EXPECT_EQ(SigilVerifyAddCert(ctx, nullptr, 10), SIGIL_ERR_PARAM);
  EXPECT_EQ(SigilVerifyAddCert(ctx, cert.data(), 0), SIGIL_ERR_PARAM);
  EXPECT_EQ(SigilVerifyAddCrl(ctx, nullptr, 10), SIGIL_ERR_PARAM);
  // The padding brings the total to SIGIL_MAX_INPUT_LEN + 1 bytes whatever the certificate's size.
  // The input still starts with a good certificate, so the length alone causes the refusal.
  Bytes huge = Cat({cert, Bytes(SIGIL_MAX_INPUT_LEN + 1 - cert.size(), 0)});
  EXPECT_EQ(SigilVerifyAddCert(ctx, huge.data(), Len(huge)), SIGIL_ERR_INPUT_TOO_LONG);
  EXPECT_EQ(SigilVerifyAddCrl(ctx, huge.data(), Len(huge)), SIGIL_ERR_INPUT_TOO_LONG);
  // A refusal without message text still logs two lines, an empty one and then the one with the
  // code.
  EXPECT_TRUE(LogHas("[ERROR] \r\n[ERROR] (err:88000205)\r\n"));
  // Exactly the bound is decoded (and its long zero tail then refused).
  huge.pop_back();
  EXPECT_EQ(SigilVerifyAddCert(ctx, huge.data(), Len(huge)), SIGIL_ERR_DER_TAG);
}

TEST_F(ApiTest, AddCertStoresTrustedCertificatesOnce) {
  const Bytes cert = Cert();
  ASSERT_EQ(SigilVerifyAddCert(ctx, cert.data(), Len(cert)), SIGIL_OK);
  ASSERT_EQ(SigilVerifyAddCert(ctx, cert.data(), Len(cert)), SIGIL_OK);
  EXPECT_EQ(ctx->store->certs.count, 1u);
  // Adding the same certificate again succeeds but leaves one entry with one reference, so the
  // second object was not kept.
  EXPECT_EQ(static_cast<SigilCert *>(ctx->store->certs.items[0])->refCount, 1);
  // The buffer list grows with each successful call, also when the certificate was already stored.
  // Repeated adds therefore use up its room.
  EXPECT_EQ(ctx->buffers.count, 2u);
  // Another certificate under the same signature value is a conflict.
  CertShape other;
  other.serial = 9;
  const Bytes conflict = Cert(other);
  EXPECT_EQ(SigilVerifyAddCert(ctx, conflict.data(), Len(conflict)), SIGIL_ERR_CERT_CONFLICT);
  EXPECT_TRUE(LogHas("[ERROR] Failed to add certificate into PKI context.\r\n[ERROR] (err:88200003)\r\n"));
  // A stream without certificates.
  const Bytes crl = Crl();
  // Finding no certificate at all is a failure here, not an empty success.
  EXPECT_EQ(SigilVerifyAddCert(ctx, crl.data(), Len(crl)), SIGIL_ERR_GENERIC);
}

TEST_F(ApiTest, StoreAndBufferListsHoldSixteen) {
  for (int i = 0; i < 16; i++) {
    CertShape shape;
    shape.serial = static_cast<uint8_t>(i);
    // The signature byte has to change with each round: under a repeated signature value the store
    // would see a duplicate or a conflict, and its count would not reach 16.
    shape.signatureByte = static_cast<uint8_t>(i);
    const Bytes cert = Cert(shape);
    ASSERT_EQ(SigilVerifyAddCert(ctx, cert.data(), Len(cert)), SIGIL_OK) << i;
  }
  CertShape shape;
  // 0xEE lies outside the 0 to 15 used above, so this certificate is new to the store and the
  // refusal is about room.
  shape.signatureByte = 0xEE;
  const Bytes seventeenth = Cert(shape);
  EXPECT_EQ(SigilVerifyAddCert(ctx, seventeenth.data(), Len(seventeenth)), SIGIL_ERR_LIST_FULL);
  EXPECT_EQ(ctx->store->certs.count, 16u);
  // After 16 calls both lists are full, and the refused seventeenth must leave both counts as they
  // were.
  EXPECT_EQ(ctx->buffers.count, 16u);
}

TEST_F(ApiTest, StoreHoldsSixteenCrls) {
  for (int i = 0; i < 16; i++) {
    CrlShape shape;
    shape.signatureByte = static_cast<uint8_t>(i);
    // One call carries the CRL twice, yet the store ends at 16 and not at 32: the repeat is
    // dropped without an error.
    const Bytes crl = Cat({Crl(shape), Crl(shape)});  // the second is the same CRL again
    ASSERT_EQ(SigilVerifyAddCrl(ctx, crl.data(), Len(crl)), SIGIL_OK) << i;
  }
  EXPECT_EQ(ctx->store->crls.count, 16u);
  // The buffer list is full now, so even a new CRL cannot be kept.
  CrlShape shape;
  shape.signatureByte = 0xEE;
  const Bytes crl = Crl(shape);
  // The caller sees a decode error here, while SigilVerifyAddCert reports SIGIL_ERR_LIST_FULL once
  // the lists are full. Code that reacts to a full context has to allow for both.
  EXPECT_EQ(SigilVerifyAddCrl(ctx, crl.data(), Len(crl)), SIGIL_ERR_CRL_DECODE);
}

TEST_F(ApiTest, AddCrlNeedsACrlAndOnlyNotesCertificateTrouble) {
  const Bytes crl = Crl();
  // The call succeeds although its certificate step fails; that failure shows only in the log.
  ASSERT_EQ(SigilVerifyAddCrl(ctx, crl.data(), Len(crl)), SIGIL_OK);
  EXPECT_EQ(ctx->store->crls.count, 1u);
  // A stream of CRLs alone: the certificate step fails on an empty list.
  EXPECT_TRUE(LogHas("Failed to add certificate into store.\r\n[ERROR] (err:ffffffff)\r\n"));
  const Bytes cert = Cert();
  // The other way round the call does fail: without a CRL in the stream, the certificate found
  // there does not reach the store either.
  EXPECT_EQ(SigilVerifyAddCrl(ctx, cert.data(), Len(cert)), SIGIL_ERR_CRL_DECODE);
  EXPECT_EQ(ctx->store->certs.count, 0u);
}

TEST_F(ApiTest, BeginDecodesTheSignature) {
  struct Case {
    const char *what;
    Bytes input;
    uint32_t rc;
  };
  const std::string noEnd = "-----BEGIN CMS-----\nTWFuTWFuTWFuTWFuTWFuTWFuTWFu\n";
  // This block is complete and its END matches its BEGIN, so only the label can be the reason for
  // the refusal.
  const std::string wrongLabel = "-----BEGIN CERTIFICATE-----\nTWFuTWFuTWFuTWFuTWFuTWFu\n-----END CERTIFICATE-----\n";
  // The first two cases lie on either side of the minimum length: 37 bytes are a format error,
  // while 38 of the same byte pass that check and fail in decoding. The last case gets furthest
  // and therefore has a code of its own.
  const Case cases[] = {
      {"37 bytes", Bytes(37, 0x30), SIGIL_ERR_INPUT_FORMAT},
      {"38 bytes of nothing", Bytes(38, 0x30), SIGIL_ERR_CMS_DECODE},
      {"no END", Bytes(noEnd.begin(), noEnd.end()), SIGIL_ERR_CMS_DECODE},
      {"END inside the header", Raw("-----BEGIN CMS-----END CMS-----\nTWFuTWFuTWFuTWFu\n"), SIGIL_ERR_CMS_DECODE},
      {"PKCS7 without END", Raw("-----BEGIN PKCS7-----\nTWFuTWFuTWFuTWFuTWFuTWFu\n"), SIGIL_ERR_CMS_DECODE},
      {"certificate label", Bytes(wrongLabel.begin(), wrongLabel.end()), SIGIL_ERR_CMS_DECODE},
      {"signed data with a token that is not signed data", SignedData(), SIGIL_ERR_SIGNED_DATA},
  };
  for (const Case &c : cases) {
    sigil_host::log_clear();
    EXPECT_EQ(SigilVerifyDetachSignatureBegin(ctx, c.input.data(), Len(c.input)), c.rc) << c.what;
  }
  // No failed begin may leave a handle behind, since a later update would then find one to feed.
  EXPECT_EQ(ctx->handles.count, 0u);
  EXPECT_EQ(SigilVerifyDetachSignatureBegin(ctx, nullptr, 40), SIGIL_ERR_PARAM);
  // A zero length is an argument error, not the format error that 37 bytes get. The temporary from
  // Cert() lives until the call has returned.
  EXPECT_EQ(SigilVerifyDetachSignatureBegin(ctx, Cert().data(), 0), SIGIL_ERR_PARAM);
}

TEST_F(ApiTest, PemArmourMessages) {
  const std::string noEnd = "-----BEGIN CMS-----\nTWFuTWFuTWFuTWFuTWFuTWFuTWFu\n";
  const Bytes a(noEnd.begin(), noEnd.end());
  EXPECT_EQ(SigilVerifyDetachSignatureBegin(ctx, a.data(), Len(a)), SIGIL_ERR_CMS_DECODE);
  // One failed call logs two entries, and their order is part of the expectation: 88200305 comes
  // before 88200308.
  EXPECT_TRUE(LogHas("[ERROR] \r\n[ERROR] (err:88200305)\r\n[ERROR] \r\n[ERROR] (err:88200308)\r\n"));
  // LogHas searches everything logged so far, so the first block's 88200305 would make the check
  // for its absence below fail.
  sigil_host::log_clear();
  const std::string label = "-----BEGIN CERTIFICATE-----\nTWFuTWFuTWFuTWFuTWFuTWFu\n-----END CERTIFICATE-----\n";
  const Bytes b(label.begin(), label.end());
  EXPECT_EQ(SigilVerifyDetachSignatureBegin(ctx, b.data(), Len(b)), SIGIL_ERR_CMS_DECODE);
  // Both blocks return the same result; only the log tells a missing END from a wrong label.
  EXPECT_FALSE(LogHas("88200305"));
}

TEST_F(ApiTest, PemSignatureKeepsItsDerInTheContext) {
  const std::string text = PemText("PKCS7", SignedData());
  const Bytes pem(text.begin(), text.end());
  EXPECT_EQ(SigilVerifyDetachSignatureBegin(ctx, pem.data(), Len(pem)), SIGIL_ERR_SIGNED_DATA);
  // The buffer stays with the context although the begin failed. Destroying the context has to
  // release it, or the heap check in TearDown reports it.
  EXPECT_EQ(ctx->buffers.count, 1u);
}

TEST_F(ApiTest, UpdateAndFinalFollowTheCallingOrder) {
  const Bytes content = {1, 2, 3};
  // Feeding before any begin is the caller's mistake: logged with its code.
  sigil_host::log_clear();
  EXPECT_EQ(SigilVerifyDetachSignatureUpdate(ctx, content.data(), Len(content)), SIGIL_ERR_NO_HANDLE);
  // The whole log is compared, not searched, so an additional line would fail the test as well.
  EXPECT_EQ(sigil_host::log_lines(), (std::vector<std::string>{"2:[ERROR] \r\n", "2:[ERROR] (err:88200307)\r\n"}));
  // Arguments are checked before the handle: no signature has been begun, yet these two calls give
  // SIGIL_ERR_PARAM and not SIGIL_ERR_NO_HANDLE.
  EXPECT_EQ(SigilVerifyDetachSignatureUpdate(ctx, nullptr, 3), SIGIL_ERR_PARAM);
  EXPECT_EQ(SigilVerifyDetachSignatureUpdate(ctx, content.data(), 0), SIGIL_ERR_PARAM);
  uint32_t result = 7;
  // Unlike update, final accepts a context without a begun signature: it returns SIGIL_OK and
  // writes 0 over the 7.
  EXPECT_EQ(SigilVerifyDetachSignatureFinal(ctx, &result), SIGIL_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(SigilVerifyDetachSignatureFinal(ctx, nullptr), SIGIL_ERR_PARAM);
  EXPECT_EQ(SigilVerifyDetachSignatureUpdate(ctx, content.data(), Len(content)), SIGIL_ERR_NO_HANDLE);
}

TEST_F(ApiTest, CrlCallsCheckArgumentsBeforeTheirWork) {
  const Bytes crl = Crl();
  SigilCrlInfoList *info = reinterpret_cast<SigilCrlInfoList *>(0x1);
  EXPECT_EQ(SigilDecodeCrl(ctx, nullptr, 5, &info), SIGIL_ERR_PARAM);
  EXPECT_EQ(SigilDecodeCrl(ctx, crl.data(), 0, &info), SIGIL_ERR_PARAM);
  EXPECT_EQ(SigilDecodeCrl(ctx, crl.data(), Len(crl), nullptr), SIGIL_ERR_PARAM);
  // The stated length is far beyond what `crl` holds, so the call has to refuse on the number
  // alone, before reading the data.
  EXPECT_EQ(SigilDecodeCrl(ctx, crl.data(), SIGIL_MAX_INPUT_LEN + 1, &info), SIGIL_ERR_INPUT_TOO_LONG);
  // A CRL without any certificate beside it.
  EXPECT_EQ(SigilDecodeCrl(ctx, crl.data(), Len(crl), &info), SIGIL_ERR_CRL_DECODE);
  // The 0x1 marker is gone: after a failed decode the caller holds null and has nothing to free.
  EXPECT_EQ(info, nullptr);

  SigilCrlInfo record = {};
  record.valid = 1;
  SigilCrlInfoList good = {};
  good.size = SIGIL_CRL_INFO_LIST_SIZE;
  good.items[0] = &record;
  good.count = 1;
  // The record pointer stays in place and only the count drops to zero, which shows that the count
  // decides whether a list is empty.
  SigilCrlInfoList empty = good;
  empty.count = 0;
  SigilCrlInfoList holed = good;
  // The count now covers items[1], which is still null from the zero initialization.
  holed.count = 2;
  // A record that is present but has `valid` at 0 is refused just like a missing one.
  SigilCrlInfo invalid = {};
  SigilCrlInfoList bad = good;
  bad.items[0] = &invalid;
  uint32_t state = 9;
  EXPECT_EQ(SigilCrlCompare(nullptr, &good, &good, &state), SIGIL_ERR_NO_CONTEXT);
  EXPECT_EQ(SigilCrlCompare(ctx, nullptr, &good, &state), SIGIL_ERR_PARAM);
  EXPECT_EQ(SigilCrlCompare(ctx, &good, &good, nullptr), SIGIL_ERR_PARAM);
  EXPECT_EQ(SigilCrlCompare(ctx, &good, &empty, &state), SIGIL_ERR_CRL_INFO_EMPTY);
  EXPECT_EQ(SigilCrlCompare(ctx, &empty, &good, &state), SIGIL_ERR_CRL_INFO_EMPTY);
  EXPECT_EQ(SigilCrlCompare(ctx, &good, &holed, &state), SIGIL_ERR_CRL_INFO_INVALID);
  EXPECT_EQ(SigilCrlCompare(ctx, &bad, &good, &state), SIGIL_ERR_CRL_INFO_INVALID);
  // None of the refused comparisons may write the state, so the 9 has to survive them all.
  EXPECT_EQ(state, 9u);
  EXPECT_EQ(SigilCrlCompare(ctx, &good, &good, &state), SIGIL_OK);
  EXPECT_EQ(state, SIGIL_CRL_SAME);
}

}  // namespace
}  // namespace sigil_test

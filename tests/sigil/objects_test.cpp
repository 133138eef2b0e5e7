// Certificate and CRL objects, DER and PEM streams, CMS signed data.
#include <string>

#include "sigil/cms/signed_data.h"
#include "sigil/list.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/stream.h"
#include "sigil/result.h"
#include "tests/sigil/fixtures.h"
#include "tests/sigil/sigil_test_env.h"

namespace sigil_test {
namespace {

// The bytes carry no terminating zero, so a reader has to go by the length it is given.
Bytes Raw(const std::string &text) {
  return Bytes(text.begin(), text.end());
}

// Lists as the add calls hold them, released at the end of a test.
class StreamTest : public SigilTest {
 protected:
  SigilList buffers = {};
  SigilList certs = {};
  SigilList crls = {};

  // Results are added to the lists of the fixture, so counts grow over several calls in one test
  // unless a list is cleared between them. Without a CRL list a null pointer is passed in its
  // place.
  uint32_t Read(const Bytes &input, bool withCrlList = true) {
    return SigilDecodeStreamCertCrl(&buffers, input.data(), static_cast<uint32_t>(input.size()), &certs,
                                    withCrlList ? &crls : nullptr);
  }
  // Certificates and CRLs point into the buffers, so they are released first and the buffers after
  // them. The base class comes last, when the lists hold nothing any more.
  void TearDown() override {
    InternalListClear(&certs, InternalCertReleaseItem);
    InternalListClear(&crls, InternalCrlReleaseItem);
    InternalListClear(&buffers, InternalFreeItem);
    SigilTest::TearDown();
  }
};

using ObjectTest = SigilTest;

TEST_F(ObjectTest, ReferenceCountsFreeAtTheLastRelease) {
  // Two stray bytes follow the certificate. The decoder stops at the end of its element, so
  // derLength is two less than the input and the rest is left to the caller.
  const Bytes der = Cat({Cert(), Bytes{0xEE, 0xEE}});
  SigilCert *cert = nullptr;
  uint32_t used = 0;
  ASSERT_EQ(InternalNewCertFromDer(der.data(), static_cast<uint32_t>(der.size()), &cert, &used), SIGIL_OK);
  EXPECT_EQ(cert->refCount, 1);
  // The object refers to the caller's bytes and makes no copy, so der has to outlive it.
  EXPECT_EQ(cert->derStart, der.data());
  EXPECT_EQ(cert->derLength, der.size() - 2);
  EXPECT_EQ(cert->issuerLink, nullptr);
  SigilList a = {};
  SigilList b = {};
  ASSERT_EQ(InternalListPush(&a, cert), SIGIL_OK);
  ASSERT_EQ(InternalListPush(&b, cert), SIGIL_OK);
  // Pushing onto a list does not take a reference. The second list is accounted for by hand, which
  // brings the count to 2; the first clear lowers it to 1 and the second frees the object.
  cert->refCount++;
  InternalListClear(&a, InternalCertReleaseItem);
  EXPECT_EQ(sigil_host::heap_outstanding(), 1u);  // still held by b
  InternalListClear(&b, InternalCertReleaseItem);
  EXPECT_TRUE(sigil_host::heap_outstanding() == 0);
  InternalCertRelease(nullptr);
  InternalCrlRelease(nullptr);

  const Bytes crlDer = Crl();
  SigilCrl *crl = nullptr;
  EXPECT_EQ(InternalNewCrlFromDer(crlDer.data(), 0, &crl, &used), SIGIL_ERR_PARAM);
  ASSERT_EQ(InternalNewCrlFromDer(crlDer.data(), static_cast<uint32_t>(crlDer.size()), &crl, &used), SIGIL_OK);
  EXPECT_EQ(crl->refCount, 1);
  InternalCrlRelease(crl);
  // A CRL is well-formed DER but has the wrong structure for a certificate, so it is refused
  // instead of being half filled in.
  EXPECT_NE(InternalNewCertFromDer(crlDer.data(), static_cast<uint32_t>(crlDer.size()), &cert, &used), SIGIL_OK);
}

TEST_F(ObjectTest, ListHoldsSixteenItems) {
  SigilList list = {};
  int items[17] = {};
  for (int i = 0; i < 16; i++) {
    ASSERT_EQ(InternalListPush(&list, &items[i]), SIGIL_OK);
  }
  // The capacity is fixed. The seventeenth item is refused and the list is left as it was, so
  // ownership of the refused item stays with the caller.
  EXPECT_EQ(InternalListPush(&list, &items[16]), SIGIL_ERR_LIST_FULL);
  EXPECT_EQ(list.count, 16u);
  EXPECT_EQ(InternalListPush(&list, nullptr), SIGIL_ERR_PARAM);
  EXPECT_EQ(InternalListPush(nullptr, &items[0]), SIGIL_ERR_PARAM);
  // Static, because a lambda that captures nothing converts to a plain function pointer and can
  // still reach it. It is set to 0 separately because the initial value applies just once if the
  // test is repeated in one process.
  static int released;
  released = 0;
  InternalListClear(&list, [](void *) { released++; });
  EXPECT_EQ(released, 16);
  EXPECT_EQ(list.count, 0u);
  InternalListClearSafe(nullptr, nullptr);
}

TEST_F(StreamTest, DerStreamOfCertificateAndCrl) {
  ASSERT_EQ(Read(Cat({Cert(), Crl()})), SIGIL_OK);
  EXPECT_EQ(certs.count, 1u);
  EXPECT_EQ(crls.count, 1u);
  // A DER stream is copied once as a whole, so both objects share a single buffer.
  EXPECT_EQ(buffers.count, 1u);
  // The objects point into the owned copy, not into the caller's input.
  const SigilCert *cert = static_cast<const SigilCert *>(certs.items[0]);
  EXPECT_EQ(cert->derStart, buffers.items[0]);
}

TEST_F(StreamTest, DerStreamToleratesAShortTail) {
  // Up to 32 bytes behind the last object are ignored. With 33 they are read as a further object,
  // and a zero byte is no valid tag for one.
  EXPECT_EQ(Read(Cat({Cert(), Bytes(32, 0)})), SIGIL_OK);
  EXPECT_EQ(certs.count, 1u);
  InternalListClear(&certs, InternalCertReleaseItem);
  EXPECT_EQ(Read(Cat({Cert(), Bytes(33, 0)})), SIGIL_ERR_DER_TAG);
  InternalListClear(&certs, InternalCertReleaseItem);  // they point into the freed copy
  // This one comes from the first call; the failing call freed its own copy and added nothing.
  EXPECT_EQ(buffers.count, 1u);
}

TEST_F(StreamTest, TooShortInputIsRefusedBeforeDecoding) {
  // The input is turned down on its length alone, before a copy is made, as the allocation count
  // shows.
  EXPECT_EQ(Read(Bytes(37, 0x30)), SIGIL_ERR_INPUT_FORMAT);
  EXPECT_EQ(sigil_host::heap_allocations(), 0u);
}

TEST_F(StreamTest, WithoutCrlListCrlsAreReleasedAtOnce) {
  // The CRL stands first so that the reader has to get past it to reach the certificate, even
  // though nobody wants the CRL.
  ASSERT_EQ(Read(Cat({Crl(), Cert()}), false), SIGIL_OK);
  EXPECT_EQ(certs.count, 1u);
  EXPECT_EQ(crls.count, 0u);
}

TEST_F(StreamTest, PemStreamTakesCertificatesAndCrlsAndSkipsOtherLabels) {
  // The PKCS7 block contains a certificate of its own, which must not be picked up: the label
  // decides, not the content. Text between blocks is passed over.
  const std::string text =
      PemText("PKCS7", SignedData()) + PemText("CERTIFICATE", Cert()) + "junk between\n" + PemText("X509 CRL", Crl());
  ASSERT_EQ(Read(Raw(text)), SIGIL_OK);
  EXPECT_EQ(certs.count, 1u);
  EXPECT_EQ(crls.count, 1u);
  // Each PEM block is decoded into its own buffer, unlike a DER stream, which has one for
  // everything.
  EXPECT_EQ(buffers.count, 2u);
}

TEST_F(StreamTest, PemBlockThatFailsIsSkipped) {
  // The label promises a certificate but the content is a CRL. The block is dropped and its buffer
  // freed while the call still succeeds, so a caller learns from the counts, not from the return
  // code, whether anything was found.
  ASSERT_EQ(Read(Raw(PemText("CERTIFICATE", Crl()))), SIGIL_OK);
  EXPECT_EQ(certs.count, 0u);
  EXPECT_EQ(buffers.count, 0u);
  EXPECT_TRUE(sigil_host::heap_outstanding() == 0);
}

TEST_F(StreamTest, PemHeadersWithoutLineBreak) {
  // A certificate's text is taken one character behind its header: the
  // first Base64 character is lost. A CRL's starts right behind it.
  std::string cert = PemText("CERTIFICATE", Cert());
  // The first line break is the one that ends the header; those between the Base64 lines stay.
  cert.erase(cert.find('\n'), 1);
  ASSERT_EQ(Read(Raw(cert)), SIGIL_OK);
  // The lost character shifts the rest of the Base64 text, so decoding fails and the block is
  // skipped without an error.
  EXPECT_EQ(certs.count, 0u);
  std::string crl = PemText("X509 CRL", Crl());
  crl.erase(crl.find('\n'), 1);
  ASSERT_EQ(Read(Raw(crl)), SIGIL_OK);
  EXPECT_EQ(crls.count, 1u);
}

TEST_F(StreamTest, BrokenArmourEndsTheStream) {
  // A missing END line and one without its closing dashes are both errors for the whole stream,
  // unlike a complete block with bad content, which is skipped. Both texts are long enough to pass
  // the length check.
  EXPECT_EQ(Read(Raw("-----BEGIN CERTIFICATE-----\nTWFuTWFuTWFuTWFuTWFuTWFu\n")), SIGIL_ERR_INPUT_FORMAT);
  EXPECT_EQ(Read(Raw("-----BEGIN CERTIFICATE-----\nTWFuTWFuTWFuTWFuTWFuTWFu\n-----END CERTIFICATE")),
            SIGIL_ERR_INPUT_FORMAT);
  // A blank line in front makes it a DER stream, which then fails.
  EXPECT_NE(Read(Raw("\n" + PemText("CERTIFICATE", Cert()))), SIGIL_OK);
  EXPECT_EQ(certs.count, 0u);
}

// Fault mended: a block whose END marker lies before its text start gave a
// negative text length.
TEST_F(StreamTest, PemTextStartPastItsEndMarkerIsSkipped) {
  // The END marker shares the dashes that close the header. The header is 27 characters long, so
  // the marker begins at offset 22 while the text would begin at 28, which makes the length
  // negative. Such a block is logged and skipped.
  const std::string overlapping = "-----BEGIN CERTIFICATE-----END CERTIFICATE-----\n" + PemText("CERTIFICATE", Cert());
  ASSERT_EQ(Read(Raw(overlapping)), SIGIL_OK);
  EXPECT_EQ(certs.count, 1u);  // the next block still decodes
  EXPECT_TRUE(LogHas("[ERROR] (err:88200305)\r\n"));
  // Cleared so that the second check cannot be met by the line logged for the first block.
  sigil_host::log_clear();
  // The same overlap for a CRL: the marker begins at 19 and the text at 24. The header behind it
  // has no end, so the stream fails after the first block has been skipped.
  const std::string crl = "-----BEGIN X509 CRL-----END X509 CRL-----\n-----BEGIN X509 CRL-----";
  ASSERT_EQ(Read(Raw(crl)), SIGIL_ERR_INPUT_FORMAT);
  EXPECT_TRUE(LogHas("[ERROR] (err:88200305)\r\n"));
}

// Drops the number of bytes used, which none of these tests look at.
uint32_t DecodeSigned(const Bytes &der, SigilPkcs7Signed **out) {
  uint32_t used = 0;
  return SigilPkcs7DecodeSigned(der.data(), static_cast<uint32_t>(der.size()), out, &used);
}

TEST_F(ObjectTest, SignedDataCarriesItsCertificatesAndCrlsAsObjects) {
  SignedShape shape;
  shape.certs = 2;
  shape.crls = 1;
  const Bytes der = SignedData(shape);
  SigilPkcs7Signed *p7 = nullptr;
  ASSERT_EQ(DecodeSigned(der, &p7), SIGIL_OK);
  ASSERT_EQ(p7->signedData.certList.count, 2u);
  EXPECT_EQ(p7->signedData.crlList.count, 1u);
  const SigilCert *second = static_cast<const SigilCert *>(p7->signedData.certList.items[1]);
  // SignedData numbers its certificates from 1, so the value 2 shows that the order of the message
  // is kept.
  EXPECT_EQ(second->tbs.serialNumber.data[0], 2);
  EXPECT_EQ(second->refCount, 1);
  SigilPkcs7FreeSigned(p7);
  SigilPkcs7FreeSigned(nullptr);

  // With no certificates and no CRLs the two fields are missing from the message, which has to
  // decode to empty lists and not to an error.
  shape.certs = 0;
  shape.crls = 0;
  const Bytes bare = SignedData(shape);
  ASSERT_EQ(DecodeSigned(bare, &p7), SIGIL_OK);
  EXPECT_EQ(p7->signedData.certList.count, 0u);
  EXPECT_EQ(p7->signedData.crlList.count, 0u);
  SigilPkcs7FreeSigned(p7);
}

TEST_F(ObjectTest, SignedDataChecks) {
  // A null message marks a case that is expected to decode; otherwise it is the text that must be
  // logged.
  struct Case {
    const char *what;
    SignedShape shape;
    const char *message;
  };
  SignedShape version2;
  version2.version = 2;
  SignedShape version3;
  version3.version = 3;
  SignedShape signer2;
  signer2.signerVersion = 2;
  SignedShape data;
  data.contentType = oids::kData;
  SignedShape attrCert;
  // The tag [2] is that of an attribute certificate, a kind that CMS allows in this place but the
  // decoder refuses. The content is filler.
  attrCert.certElement = Tlv(0xA2, Bytes(40, 0x01));
  SignedShape badCert;
  badCert.certElement = Seq({SmallInt(1)});
  const Case cases[] = {
      {"version 3", version3, nullptr},
      {"version 2", version2, "SignedData version error."},
      {"signer version 2", signer2, "signerInfos version error."},
      {"content type data", data, "SignedData's OID error!"},
      {"attribute certificate", attrCert, "Can't decode cert in cms file"},
      {"undecodable certificate", badCert, "Can't decode cert in cms file"},
  };
  for (const Case &c : cases) {
    ResetStub();
    const Bytes der = SignedData(c.shape);
    SigilPkcs7Signed *p7 = nullptr;
    const uint32_t rc = DecodeSigned(der, &p7);
    if (c.message == nullptr) {
      EXPECT_EQ(rc, SIGIL_OK) << c.what;
      SigilPkcs7FreeSigned(p7);
    } else {
      // All refusals share one return code, so the logged message is what tells which check
      // failed.
      EXPECT_EQ(rc, SIGIL_ERR_SIGNED_DATA) << c.what;
      EXPECT_TRUE(LogHas(std::string("[ERROR] ") + c.message + "\r\n[ERROR] (err:88200312)\r\n")) << c.what;
    }
    // A failed decode has to free everything it built, as the caller gets nothing to release.
    EXPECT_TRUE(sigil_host::heap_outstanding() == 0) << c.what;
  }
  SigilPkcs7Signed *p7 = nullptr;
  const Bytes garbage = Seq({SmallInt(1)});
  EXPECT_EQ(DecodeSigned(garbage, &p7), SIGIL_ERR_SIGNED_DATA);
  // Empty input is an error of the caller and is told apart from bytes that do not decode, as in
  // the line before.
  EXPECT_EQ(DecodeSigned(Bytes{}, &p7), SIGIL_ERR_PARAM);
}

}  // namespace
}  // namespace sigil_test

// Certificate and CRL streams (PEM and DER) as the add calls receive them:
// every object Sigil finds is the one OpenSSL finds at the same place.
#include <openssl/pem.h>

#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/stream.h"
#include "sigil/result.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

// One stream fixture and what decoding it must give. certs and crls are matched by position, so
// order counts as well as content. A row with a nonzero rc leaves both empty, because only the
// code is compared then.
struct StreamCase {
  const char *file;
  uint32_t rc;
  std::vector<const char *> certs;  // the fixtures the certificates must equal, in order
  std::vector<const char *> crls;
  // Entries the decoder leaves in its buffer list. In these rows that is one per object for the
  // PEM streams (four for two certificates and two CRLs), but a single one for bundle.der, which
  // yields five objects.
  uint32_t buffers;
};

class Stream : public SigilHeapParamTest<StreamCase> {};

Bytes object_der(const uint8_t *start, uint32_t len) {
  return Bytes(start, start + len);
}

TEST_P(Stream, FindsTheObjectsOpenSslFinds) {
  const StreamCase &c = GetParam();
  const Bytes data = sigil_host::pki_fixture(c.file);
  SigilList buffers{}, certs{}, crls{};
  uint32_t rc = SigilDecodeStreamCertCrl(&buffers, data.data(), static_cast<uint32_t>(data.size()), &certs, &crls);
  EXPECT_EQ(rc, c.rc);
  if (rc == 0) {
    // ASSERT rather than EXPECT: the loop runs to the expected count, so a shorter list must end
    // the test before items is read past its end.
    ASSERT_EQ(certs.count, c.certs.size());
    for (size_t i = 0; i < c.certs.size(); ++i) {
      auto *cert = static_cast<SigilCert *>(certs.items[i]);
      EXPECT_EQ(object_der(cert->derStart, cert->derLength), sigil_host::pki_fixture(c.certs[i])) << i;
    }
    ASSERT_EQ(crls.count, c.crls.size());
    for (size_t i = 0; i < c.crls.size(); ++i) {
      auto *crl = static_cast<SigilCrl *>(crls.items[i]);
      EXPECT_EQ(object_der(crl->derStart, crl->derLength), sigil_host::pki_fixture(c.crls[i])) << i;
    }
    EXPECT_EQ(buffers.count, c.buffers);
  }
  // Clearing also runs after a failed decode, so that anything appended before the error is
  // released. The buffers go last, after the objects decoded from them.
  InternalListClear(&certs, InternalCertReleaseItem);
  InternalListClear(&crls, InternalCrlReleaseItem);
  InternalListClear(&buffers, InternalFreeItem);
}

// The two tail rows mark a boundary: tail32.der still gives its certificate with code 0, while
// tail33.der fails as a whole.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Stream,
    ::testing::Values(StreamCase{"streams/chain.pem", 0, {"certs/root.der", "certs/int.der"}, {}, 2},
                      StreamCase{"streams/crls.pem", 0, {}, {"crls/root.der", "crls/int.der"}, 2},
                      StreamCase{"streams/chain-crls-crlf.pem",
                                 0,
                                 {"certs/root.der", "certs/int.der"},
                                 {"crls/root.der", "crls/int.der"},
                                 4},
                      StreamCase{"streams/mixed.pem", 0, {"certs/int.der"}, {"crls/int.der"}, 2},
                      StreamCase{"streams/int-and-crl.der", 0, {"certs/int.der"}, {"crls/int.der"}, 1},
                      StreamCase{"streams/bundle.der",
                                 0,
                                 {"certs/root.der", "certs/int.der", "certs/tsa.der"},
                                 {"crls/root.der", "crls/int.der"},
                                 1},
                      StreamCase{"streams/tail32.der", 0, {"certs/int.der"}, {}, 1},
                      // The CRL attempt on 33 zero bytes: universal tag 0 is not a SEQUENCE.
                      StreamCase{"streams/tail33.der", SIGIL_ERR_DER_TAG, {}, {}, 0}),
    [](const ::testing::TestParamInfo<StreamCase> &info) { return fixture_test_name(info.param.file); });

// OpenSSL's view of the PEM streams, so the expectations above are facts of
// the fixtures and not of Sigil.
TEST(StreamFixtureFacts, OpenSslReadsTheSameObjects) {
  const Bytes pem = sigil_host::pki_fixture("streams/chain.pem");
  // The memory BIO reads pem in place, so pem must outlive it. It also keeps its read position,
  // which is why the second read returns the next certificate and not the first one again.
  BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509 *first = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  X509 *second = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  ASSERT_TRUE(first && second);
  // Encoding back to DER allows a byte-for-byte comparison with the single-object fixture.
  EXPECT_EQ(der_of(first, i2d_X509), sigil_host::pki_fixture("certs/root.der"));
  EXPECT_EQ(der_of(second, i2d_X509), sigil_host::pki_fixture("certs/int.der"));
  X509_free(first);
  X509_free(second);
  BIO_free(bio);
}

}  // namespace
}  // namespace interop

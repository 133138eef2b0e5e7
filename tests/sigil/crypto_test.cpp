// The crypto adapter: digests and signature checks against OpenSSL-made
// values, RSA left-padding to the key's size, PSS and ECDSA keys.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>

#include "sigil/asn1/aoid.h"
#include "sigil/cms/crypto.h"
#include "sigil/cms/verify_info.h"
#include "sigil/pki/cert.h"
#include "sigil/result.h"
#include "tests/sigil/sigil_test_env.h"
#include "tests/sigil_host/pki_fixtures.h"

namespace sigil_test {
namespace {

using Bytes = std::vector<uint8_t>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The returned pointer owns the key and frees it with EVP_PKEY_free. A text that does not parse
// gives a null pointer and no failure here, so a test that depends on the key has to check it.
PkeyPtr LoadKey(const std::string &name) {
  const Bytes pem = sigil_host::pki_fixture("keys/" + name + ".pem");
  // A memory BIO reads straight from pem without copying it, so pem has to outlive the BIO. The
  // parsed key keeps no link to either and can be returned once both are gone.
  BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return PkeyPtr(key, EVP_PKEY_free);
}

// A signature of message by key with SHA-256; pss selects PSS with salt 32.
Bytes Sign(EVP_PKEY *key, const Bytes &message, bool pss = false) {
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  // OpenSSL fills this in with a context that belongs to md. It goes away with EVP_MD_CTX_free and
  // must not be freed on its own.
  EVP_PKEY_CTX *pctx = nullptr;
  EXPECT_EQ(EVP_DigestSignInit(md, &pctx, EVP_sha256(), nullptr, key), 1);
  // Padding and salt length belong to the signing operation, so they can be set once the init call
  // has chosen the key and must be set before the message is signed. Without them an RSA key signs
  // with PKCS#1 v1.5.
  if (pss) {
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32), 1);
  }
  size_t length = 0;
  // A null output buffer asks for the largest possible size. The second call writes the signature
  // and sets length to the bytes really used, which the resize then applies; some key kinds, such
  // as ECDSA, can come out shorter than the maximum.
  EXPECT_EQ(EVP_DigestSign(md, nullptr, &length, message.data(), message.size()), 1);
  Bytes sig(length);
  EXPECT_EQ(EVP_DigestSign(md, sig.data(), &length, message.data(), message.size()), 1);
  sig.resize(length);
  EVP_MD_CTX_free(md);
  return sig;
}

// The view borrows the vector's bytes, so the vector must outlive it and must not be resized
// meanwhile. That is why callers pass named vectors instead of temporaries. An empty vector
// becomes a null pointer with length 0.
SigilAsnOcts View(const Bytes &bytes) {
  return SigilAsnOcts{static_cast<uint32_t>(bytes.size()), 0, 0, 0, bytes.empty() ? nullptr : bytes.data()};
}

// A decoded fixture certificate, released with the test.
class CertHolder {
 public:
  // The decoded object points into der_, so the bytes are kept as a member beside it. EXPECT is
  // used because a constructor cannot do the early return that ASSERT makes; after a failed decode
  // the test goes on.
  explicit CertHolder(const std::string &name) : der_(sigil_host::pki_fixture("certs/" + name + ".der")) {
    uint32_t used = 0;
    EXPECT_EQ(InternalNewCertFromDer(der_.data(), static_cast<uint32_t>(der_.size()), &cert_, &used), SIGIL_OK);
  }
  // The body of a destructor runs before the members are destroyed, so the certificate is released
  // while the bytes it points into still exist.
  ~CertHolder() { InternalCertRelease(cert_); }
  SigilCert *operator->() const { return cert_; }
  SigilCert *get() const { return cert_; }

 private:
  Bytes der_;
  SigilCert *cert_ = nullptr;
};

using CryptoTest = SigilTest;

TEST_F(CryptoTest, DigestsMatchTheKnownValueAndOpenSsl) {
  const Bytes abc = {'a', 'b', 'c'};
  uint8_t out[SIGIL_DIGEST_MAX] = {};
  uint32_t length = 0;
  ASSERT_EQ(InternalHashContent(abc.data(), 3, AOID_SHA256, out, &length), SIGIL_OK);
  const Bytes fips = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                      0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(Bytes(out, out + length), fips);

  // These two are compared with what OpenSSL computes in the same run, while SHA-256 above is held
  // to a fixed value. The output length is compared too: 48 bytes for SHA-384 and 64 for SHA-512.
  const struct {
    uint32_t aoid;
    const EVP_MD *md;
  } cases[] = {{AOID_SHA384, EVP_sha384()}, {AOID_SHA512, EVP_sha512()}};
  for (const auto &c : cases) {
    uint8_t want[EVP_MAX_MD_SIZE];
    unsigned int wantLen = 0;
    ASSERT_EQ(EVP_Digest(abc.data(), 3, want, &wantLen, c.md, nullptr), 1);
    ASSERT_EQ(InternalHashContent(abc.data(), 3, c.aoid, out, &length), SIGIL_OK);
    EXPECT_EQ(Bytes(out, out + length), Bytes(want, want + wantLen)) << c.aoid;
  }
  // An identifier that exists but names no digest is refused as well, and the generic error leaves
  // its code in the log.
  EXPECT_EQ(InternalHashContent(abc.data(), 3, AOID_RSA, out, &length), SIGIL_ERR_GENERIC);
  EXPECT_TRUE(LogHas("(err:ffffffff)"));
}

TEST_F(CryptoTest, HashContextRefusesUnknownDigestsAndIgnoresEmptyPieces) {
  SigilHashCtx *ctx = nullptr;
  ASSERT_EQ(InternalCryptoHashCtxNew(&ctx), SIGIL_OK);
  // The state is checked before the data: an empty piece, which is accepted further down, still
  // fails on a context that has not been started.
  EXPECT_EQ(InternalCryptoHashUpdate(ctx, nullptr, 0), SIGIL_ERR_PARAM);  // not started
  EXPECT_EQ(InternalCryptoHashInit(ctx, 0), SIGIL_ERR_GENERIC);
  // A failed init leaves the context unstarted, so the update reports the same parameter error as
  // before any init.
  EXPECT_EQ(InternalCryptoHashUpdate(ctx, reinterpret_cast<const uint8_t *>("x"), 1), SIGIL_ERR_PARAM);
  ASSERT_EQ(InternalCryptoHashInit(ctx, AOID_SHA256), SIGIL_OK);
  // A zero length with a pointer and a null pointer with a length of 5 both count as nothing to
  // add. If either had put bytes in, the digest below would not begin with 0xba, the first byte of
  // SHA-256 of "abc".
  EXPECT_EQ(InternalCryptoHashUpdate(ctx, reinterpret_cast<const uint8_t *>("ab"), 0), SIGIL_OK);
  EXPECT_EQ(InternalCryptoHashUpdate(ctx, nullptr, 5), SIGIL_OK);
  ASSERT_EQ(InternalCryptoHashUpdate(ctx, reinterpret_cast<const uint8_t *>("abc"), 3), SIGIL_OK);
  uint8_t out[SIGIL_DIGEST_MAX];
  uint32_t length = 0;
  ASSERT_EQ(InternalCryptoHashFinal(ctx, out, &length), SIGIL_OK);
  EXPECT_EQ(length, 32u);
  EXPECT_EQ(out[0], 0xba);
  InternalCryptoHashCtxFree(ctx);
  // Freeing null must be harmless, so that cleanup code can call it without a check.
  InternalCryptoHashCtxFree(nullptr);
  EXPECT_EQ(InternalCryptoHashInit(nullptr, AOID_SHA256), SIGIL_ERR_PARAM);
}

// One pair of fixture names with the verdict expected for it. A valid of 0 still means that the
// check ran to its end; it is not an error code.
struct TbsCase {
  const char *subject;
  const char *issuer;
  uint32_t valid;
};

// Real certificates against their issuers' keys (and against the wrong key).
TEST_F(CryptoTest, CertificateSignaturesOfEveryKeyKind) {
  const TbsCase cases[] = {
      {"root", "root", 1},                                       // RSA 3072, self-signed
      {"int", "root", 1},                                        // RSA 2048 signed by RSA 3072
      {"signer", "int", 1},                                      // SHA-256 PKCS#1 v1.5
      {"sha512-signed", "int", 1},                               // SHA-512
      {"pss-signed", "int", 1},                                  // RSASSA-PSS, salt 32
      {"rsa4096", "int", 1},                                     // 512-byte modulus in the subject
      {"ecroot", "ecroot", 1},                                   // ECDSA P-256 with SHA-256
      {"ecsigner", "ecroot", 1},                                 // ecdsa-with-SHA384 by a P-256 key
      {"signer", "root", 0},                                     // wrong issuer key
      {"int", "int", 0},           {"ecsigner", "ecsigner", 0},  // P-384 key, not the signer
  };
  for (const TbsCase &c : cases) {
    CertHolder subject(c.subject);
    CertHolder issuer(c.issuer);
    // The verdict is 0 or 1, so starting from 7 exposes a call that returns without writing it.
    uint32_t result = 7;
    // The return code says whether the check could be carried out and result says whether the
    // signature matched. A wrong issuer key therefore still gives SIGIL_OK, and a caller has to
    // look at both.
    ASSERT_EQ(InternalVerifyTbsSignature(&subject->tbsRaw, &subject->signatureValue, &issuer->tbs.subjectPublicKeyInfo,
                                         &subject->signatureAlgorithm, &result),
              SIGIL_OK)
        << c.subject << " by " << c.issuer;
    EXPECT_EQ(result, c.valid) << c.subject << " by " << c.issuer;
  }
}

TEST_F(CryptoTest, ChangedBytesDoNotVerifyAndKeysTooLargeAreRefused) {
  CertHolder subject("int");
  CertHolder issuer("root");
  // The signed part is copied before it is changed, because the same certificate is used unchanged
  // in the checks further down.
  Bytes tbs(subject->tbsRaw.data, subject->tbsRaw.data + subject->tbsRaw.length);
  // One flipped bit is enough to give another digest. The outcome is an ordinary verdict of 0, not
  // an error.
  tbs[tbs.size() / 2] ^= 0x01;
  const SigilAsnOcts changed = View(tbs);
  uint32_t result = 7;
  ASSERT_EQ(InternalVerifyTbsSignature(&changed, &subject->signatureValue, &issuer->tbs.subjectPublicKeyInfo,
                                       &subject->signatureAlgorithm, &result),
            SIGIL_OK);
  EXPECT_EQ(result, 0u);

  // 4104 bits are 513 bytes, one more than the 512 of the largest key that is accepted in these
  // tests. The refusal comes as a parameter error and leaves result untouched at 7.
  CertHolder big("rsa4104");
  result = 7;
  EXPECT_EQ(InternalVerifyTbsSignature(&subject->tbsRaw, &subject->signatureValue, &big->tbs.subjectPublicKeyInfo,
                                       &subject->signatureAlgorithm, &result),
            SIGIL_ERR_PARAM);
  EXPECT_EQ(result, 7u);
  EXPECT_TRUE(LogHas("Unsupported key length 4104"));

  // A plain copy with just the algorithm identifier replaced, so the rest still refers to the
  // subject's data. The new identifier points into md5Rsa, which must stay alive for both calls
  // below.
  SigilAlgId unknown = subject->signatureAlgorithm;
  const Bytes md5Rsa = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04};
  unknown.algorithm = View(md5Rsa);
  EXPECT_EQ(InternalVerifyTbsSignature(&subject->tbsRaw, &subject->signatureValue, &issuer->tbs.subjectPublicKeyInfo,
                                       &unknown, &result),
            SIGIL_ERR_UNSUPPORTED_ALG);
  // The algorithm here is still the unsupported one, yet the missing data is what gets reported:
  // arguments are checked before the algorithm is looked up.
  EXPECT_EQ(InternalVerifyTbsSignature(nullptr, &subject->signatureValue, &issuer->tbs.subjectPublicKeyInfo, &unknown,
                                       &result),
            SIGIL_ERR_PARAM);
}

// A DER value lost its leading zero bytes: it is padded to the key's size,
// whatever that size (2048 bits here, not a multiple-of-8 rule); a value
// longer than the key never verifies.
TEST_F(CryptoTest, RsaValuesArePaddedToTheKeySize) {
  // The private key and the certificate carry the same fixture name because the signatures made
  // here have to verify under that certificate's public key.
  PkeyPtr key = LoadKey("signer");
  ASSERT_TRUE(key);
  CertHolder cert("signer");
  Bytes message = {'m', 0, 0};
  Bytes sig;
  // Roughly one signature in 256, or somewhat more, starts with a zero byte, so 4096 tries
  // practically always find one. The counter is split over two bytes to keep every message
  // different: 300 gives 44 and 1. PKCS#1 v1.5 signatures are deterministic, so a given key finds
  // the same message on each run.
  for (int i = 0; i < 4096; i++) {
    message[1] = static_cast<uint8_t>(i);
    message[2] = static_cast<uint8_t>(i >> 8);
    sig = Sign(key.get(), message);
    if (sig[0] == 0) {
      break;
    }
  }
  ASSERT_EQ(sig[0], 0) << "no signature with a leading zero byte";
  SigilAlgId alg = cert->signatureAlgorithm;  // sha256WithRSAEncryption
  const SigilAsnOcts msg = View(message);
  // One signature in five lengths. Without its leading zero it has 255 bytes, and padding restores
  // it exactly. Without its last byte as well it has 254, and two zeros in front give a different
  // number. A sixth byte removed from the front loses real digits.
  const struct {
    Bytes value;
    uint32_t valid;
  } cases[] = {
      {sig, 1},
      {Bytes(sig.begin() + 1, sig.end()), 1},  // 255 bytes
      {Bytes(sig.begin() + 6, sig.end()), 0},  // 250 bytes: padded, checked, wrong
      {Bytes(sig.begin() + 1, sig.end() - 1), 0},
      {[&] {
         // An extra zero in front leaves the number the same but makes it 257 bytes, longer than
         // the 256-byte key, and that alone makes the verdict 0.
         Bytes b = sig;
         b.insert(b.begin(), 0);
         return b;
       }(),
       0},  // 257 bytes
  };
  for (const auto &c : cases) {
    const SigilAsnOcts value = View(c.value);
    uint32_t result = 7;
    // A wrong length is a matter for the verdict, not for the return code, so every case expects
    // SIGIL_OK.
    ASSERT_EQ(InternalVerifyTbsSignature(&msg, &value, &cert->tbs.subjectPublicKeyInfo, &alg, &result), SIGIL_OK);
    EXPECT_EQ(result, c.valid) << c.value.size() << " bytes";
  }
  const uint64_t before = sigil_host::heap_allocations();
  // The position to fail counts every allocation so far, hence the offset from before. A new
  // allocation earlier in the verify path would shift it and make this test fail at a different
  // step.
  sigil_host::heap_fail_nth(before + 4);  // info, area, context, then the padding buffer
  // The shortened form is needed here, as it is the one that has to be padded.
  const Bytes shortSig(sig.begin() + 1, sig.end());
  const SigilAsnOcts shortView = View(shortSig);
  uint32_t result = 7;
  EXPECT_EQ(InternalVerifyTbsSignature(&msg, &shortView, &cert->tbs.subjectPublicKeyInfo, &alg, &result),
            SIGIL_ERR_NO_MEMORY);
  EXPECT_EQ(result, 7u);
}

TEST_F(CryptoTest, PssSignaturesVerifyAsPss) {
  PkeyPtr key = LoadKey("signer");
  CertHolder cert("signer");
  CertHolder pss("pss-signed");  // its algorithm: RSASSA-PSS, SHA-256, MGF1 SHA-256, salt 32
  const Bytes message = {'p', 's', 's'};
  const SigilAsnOcts msg = View(message);
  // The same key and message signed both ways, so the algorithm identifier passed to the check is
  // what decides between them.
  const Bytes pssSig = Sign(key.get(), message, true);
  const Bytes v15Sig = Sign(key.get(), message, false);
  const SigilAsnOcts pssView = View(pssSig);
  const SigilAsnOcts v15View = View(v15Sig);
  uint32_t result = 7;
  ASSERT_EQ(
      InternalVerifyTbsSignature(&msg, &pssView, &cert->tbs.subjectPublicKeyInfo, &pss->signatureAlgorithm, &result),
      SIGIL_OK);
  EXPECT_EQ(result, 1u);
  // The scheme comes from the identifier alone, with no second attempt under the other padding: a
  // v1.5 signature fails as PSS, and a PSS signature fails as v1.5 below.
  ASSERT_EQ(
      InternalVerifyTbsSignature(&msg, &v15View, &cert->tbs.subjectPublicKeyInfo, &pss->signatureAlgorithm, &result),
      SIGIL_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(
      InternalVerifyTbsSignature(&msg, &pssView, &cert->tbs.subjectPublicKeyInfo, &cert->signatureAlgorithm, &result),
      SIGIL_OK);
  EXPECT_EQ(result, 0u);
  // The signature, key and message stay as in the passing case and one parameter differs in each
  // copy. The salt length has to match exactly: 20 is refused for a signature made with 32,
  // although the salt could be recovered without being told its length.
  SigilAlgId otherSalt = pss->signatureAlgorithm;
  otherSalt.pss.saltLength = 20;
  ASSERT_EQ(InternalVerifyTbsSignature(&msg, &pssView, &cert->tbs.subjectPublicKeyInfo, &otherSalt, &result), SIGIL_OK);
  EXPECT_EQ(result, 0u);
  SigilAlgId otherTrailer = pss->signatureAlgorithm;
  otherTrailer.pss.trailerField = 2;
  ASSERT_EQ(InternalVerifyTbsSignature(&msg, &pssView, &cert->tbs.subjectPublicKeyInfo, &otherTrailer, &result),
            SIGIL_OK);
  EXPECT_EQ(result, 0u);
}

TEST_F(CryptoTest, VerifyContextStepsNeedTheirObjects) {
  SigilCryptoVerifyCtx *ctx = nullptr;
  ASSERT_EQ(InternalCryptoVerifyCtxNew(&ctx), SIGIL_OK);
  uint32_t result = 7;
  const uint8_t byte = 0;
  // Before a successful init there is nothing to feed or finish, so both steps report a parameter
  // error.
  EXPECT_EQ(InternalCryptoVerifyUpdate(ctx, &byte, 1), SIGIL_ERR_PARAM);
  EXPECT_EQ(InternalCryptoVerifyFinal(ctx, &byte, 1, &result), SIGIL_ERR_PARAM);
  EXPECT_EQ(InternalCryptoVerifyInit(ctx, nullptr), SIGIL_ERR_PARAM);

  SigilVerifyInfo *info = nullptr;
  ASSERT_EQ(SigilCreateVerifyInfo(&info), SIGIL_OK);
  CertHolder cert("signer");
  // The info is filled with a usable RSA key first, so that each failure below comes from the one
  // field that was changed.
  info->keyKind = AOID_RSA;
  ASSERT_EQ(InternalGetPubKeyFromCert(&cert->tbs.subjectPublicKeyInfo, info), SIGIL_OK);
  info->digestAoid = 0;  // unknown digest: nothing kept
  EXPECT_EQ(InternalCryptoVerifyInit(ctx, info), SIGIL_ERR_GENERIC);
  // The failed init kept nothing half-built behind, so the final step behaves as if init had not
  // been called.
  EXPECT_EQ(InternalCryptoVerifyFinal(ctx, &byte, 1, &result), SIGIL_ERR_PARAM);
  info->digestAoid = AOID_SHA256;
  info->keyKind = AOID_ECDSA;  // no curve, no point
  EXPECT_EQ(InternalCryptoVerifyInit(ctx, info), SIGIL_ERR_GENERIC);
  info->keyKind = AOID_RSA;
  // The same context can be initialised again after two failures; it does not have to be replaced.
  ASSERT_EQ(InternalCryptoVerifyInit(ctx, info), SIGIL_OK);
  // The info is freed before the update and final steps on purpose: after init the context must
  // hold everything it needs by itself.
  SigilFreeVerifyInfo(info);
  EXPECT_EQ(InternalCryptoVerifyUpdate(ctx, nullptr, 0), SIGIL_OK);
  // A one-byte value cannot be a signature by this key, but it is still answered with a verdict of
  // 0 instead of an error.
  ASSERT_EQ(InternalCryptoVerifyFinal(ctx, &byte, 1, &result), SIGIL_OK);
  EXPECT_EQ(result, 0u);
  InternalCryptoVerifyCtxFree(ctx);
  InternalCryptoVerifyCtxFree(nullptr);
}

}  // namespace
}  // namespace sigil_test

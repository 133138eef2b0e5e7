// Every CMS signature of the fixture set, decoded by Sigil (DER in place, PEM
// through a verification context) and by OpenSSL, field by field, down to
// the genTime of the embedded timestamp token.
#include <openssl/evp.h>
#include <openssl/ts.h>

#include "sigil/asn1/decoder.h"
#include "sigil/asn1/templates.h"
#include "sigil/cms/signature_decode.h"
#include "sigil/cms/signed_data.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/sigil.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

// Each fixture is decoded twice, once by Sigil and once by OpenSSL, and the two results are
// compared piece by piece as byte vectors and numbers. The parameterized test checks the outer
// SignedData, passes its single signer on to expect_signer_equal, and that passes a timestamp
// token, when there is one, to expect_token_equal, where a second SignedData is decoded. The last
// test leaves OpenSSL out and checks that the views of a decoded DER signature lie inside the
// input, so that buffer has to outlive the decoded structure.
struct CmsCase {
  const char *input;  // what Sigil decodes
  const char *der;    // the same signature in DER, for OpenSSL
};

class CmsInterop : public SigilHeapParamTest<CmsCase> {};

// Encodes the signed attributes under the universal SET tag and in their stored order, which is
// the form the signature is computed over, not the [0] form found in the file.
Bytes signed_attrs_der(PKCS7_SIGNER_INFO *si) {
  unsigned char *out = nullptr;
  int n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(si->auth_attr), &out, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  // A failed encoding leaves the pointer null and a length of zero or less, so the result is an
  // empty vector.
  Bytes b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return b;
}

// Searches the unsigned attributes. A missing attribute and one whose value is not a SEQUENCE both
// give an empty vector, which the caller reads as "no token". Otherwise the bytes are the whole
// element, tag and length included, so they can be decoded again.
Bytes attribute_sequence(PKCS7_SIGNER_INFO *si, int nid) {
  ASN1_TYPE *t = PKCS7_get_attribute(si, nid);
  if (t == nullptr || t->type != V_ASN1_SEQUENCE) return {};
  return str_bytes(t->value.sequence);
}

// The token: decoded by Sigil as SignedData, its TSTInfo by the template;
// compared with OpenSSL's TS accessors.
void expect_token_equal(const SigilAsnOcts &token_view, const Bytes &signature) {
  const Bytes token = view_bytes(token_view);
  Pkcs7Ptr p7 = d2i_p7(token);
  // A failed ASSERT here leaves only this helper; the calling test carries on.
  ASSERT_TRUE(p7);
  TS_TST_INFO *tst = PKCS7_to_TS_TST_INFO(p7.get());
  ASSERT_NE(tst, nullptr);

  SigilPkcs7Signed *sd = nullptr;
  uint32_t used = 0;
  ASSERT_EQ(SigilPkcs7DecodeSigned(token_view.data, token_view.length, &sd, &used), 0u);
  // The token must end exactly where its attribute value ends, with no bytes left over.
  EXPECT_EQ(used, token_view.length);
  // This is the OID of TSTInfo content, which the template decode further down relies on.
  EXPECT_EQ(view_bytes(sd->signedData.encapContentInfo.eContentType), oid_bytes("1.2.840.113549.1.9.16.1.4"));
  EXPECT_EQ(sd->signedData.certList.count, 1u);  // the TSA's own certificate

  const SigilAsnOcts &econtent = sd->signedData.encapContentInfo.eContent;
  SigilAsnOcts *octets = nullptr;
  // Two decodes are needed: the first opens the element held in eContent, the second reads its
  // content octets as TSTInfo. The variable used is overwritten each time, and the check after
  // them applies to the second.
  ASSERT_EQ(InternalDecodeByTemplate(econtent.data, econtent.length, &SigilTplAny, &octets, &used), 0u);
  SigilTstInfo *info = nullptr;
  ASSERT_EQ(InternalDecodeByTemplate(octets->data, octets->length, &SigilTplTstInfo, &info, &used), 0u);
  EXPECT_EQ(used, octets->length);

  // Tag 24 is GeneralizedTime, the type a TSTInfo uses for genTime.
  EXPECT_EQ(info->genTime.tag, 24u);
  EXPECT_EQ(sigil_seconds(info->genTime), time_seconds(TS_TST_INFO_get_time(tst)));
  // A fixed value next to the comparison catches a mistake that both time conversions might share.
  EXPECT_EQ(sigil_seconds(info->genTime), 1748779200);  // the fixtures' 2025-06-01 12:00:00
  TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(tst);
  EXPECT_EQ(view_bytes(info->messageImprint.hashAlgorithm.algorithm),
            obj_bytes(TS_MSG_IMPRINT_get_algo(imprint)->algorithm));
  EXPECT_EQ(view_bytes(info->messageImprint.hashedMessage), str_bytes(TS_MSG_IMPRINT_get_msg(imprint)));

  // The token covers the signer's signature value.
  Bytes digest(32);
  unsigned int dlen = 0;
  // The signature value is hashed without its OCTET STRING header. SHA-256 yields 32 bytes, which
  // is the size of the buffer; a token made with another hash would fail the comparison below.
  ASSERT_TRUE(EVP_Digest(signature.data(), signature.size(), digest.data(), &dlen, EVP_sha256(), nullptr));
  EXPECT_EQ(view_bytes(info->messageImprint.hashedMessage), digest);

  InternalFree(info);
  InternalFree(octets);
  // The reference econtent points into sd, so sd is released only after both decodes are finished
  // with it.
  SigilPkcs7FreeSigned(sd);
  TS_TST_INFO_free(tst);
}

void expect_signer_equal(const SigilSignerInfo &s, PKCS7_SIGNER_INFO *si) {
  EXPECT_EQ(s.version, static_cast<uint32_t>(ASN1_INTEGER_get(si->version)));
  EXPECT_EQ(name_of(s.sid.issuer), interop::name_of(si->issuer_and_serial->issuer));
  EXPECT_EQ(view_bytes(s.sid.serialNumber), str_bytes(si->issuer_and_serial->serial));
  EXPECT_EQ(view_bytes(s.digestAlgorithm.algorithm), obj_bytes(si->digest_alg->algorithm));
  expect_alg_equal(s.signatureAlgorithm, si->digest_enc_alg);
  EXPECT_EQ(view_bytes(s.signature), str_bytes(si->enc_digest));

  if (stack_count(si->auth_attr) == 0) {
    // Without signed attributes the signature covers the content directly, and both views must
    // stay null.
    EXPECT_EQ(s.signedAttrsRaw.data, nullptr);
    EXPECT_EQ(s.signedAttrs.messageDigest.data, nullptr);
  } else {
    // The [0] IMPLICIT element, reported as the SET the signature covers.
    Bytes set = signed_attrs_der(si);
    Bytes raw = view_bytes(s.signedAttrsRaw);
    // This must stop on a size mismatch, because std::equal below reads as many bytes from set as
    // raw holds.
    ASSERT_EQ(raw.size(), set.size());
    EXPECT_EQ(raw[0], 0xA0);
    // Implicit tagging replaces just the first byte: raw starts with 0xA0 and set with 0x31, while
    // the length and contents are the same.
    EXPECT_TRUE(std::equal(raw.begin() + 1, raw.end(), set.begin() + 1));
    // Class 0, constructed 1 and tag 17 combine to 0x00 + 0x20 + 0x11 = 0x31, the SET tag,
    // although the data still starts with 0xA0.
    EXPECT_EQ(s.signedAttrsRaw.cls, 0u);
    EXPECT_EQ(s.signedAttrsRaw.constructed, 1u);
    EXPECT_EQ(s.signedAttrsRaw.tag, 17u);
    ASN1_TYPE *ct = PKCS7_get_signed_attribute(si, NID_pkcs9_contentType);
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(view_bytes(s.signedAttrs.contentType), obj_bytes(ct->value.object));
    EXPECT_EQ(view_bytes(s.signedAttrs.messageDigest), str_bytes(PKCS7_digest_from_attributes(si->auth_attr)));
  }

  Bytes token = attribute_sequence(si, NID_id_smime_aa_timeStampToken);
  // Runs without a token too: the OpenSSL side is then empty, and Sigil's view must be empty as
  // well.
  EXPECT_EQ(view_bytes(s.timeStampToken), token);
  if (!token.empty()) expect_token_equal(s.timeStampToken, str_bytes(si->enc_digest));
}

void expect_signed_data_equal(const SigilPkcs7Signed &p, PKCS7 *p7) {
  EXPECT_EQ(view_bytes(p.contentType), obj_bytes(p7->type));
  PKCS7_SIGNED *sd = p7->d.sign;
  const SigilSignedData &s = p.signedData;
  EXPECT_EQ(s.version, static_cast<uint32_t>(ASN1_INTEGER_get(sd->version)));
  ASSERT_EQ(s.digestAlgorithms.count, stack_count(sd->md_algs));
  EXPECT_EQ(view_bytes(s.digestAlgorithms.alg[0].algorithm), obj_bytes(sk_X509_ALGOR_value(sd->md_algs, 0)->algorithm));
  EXPECT_EQ(view_bytes(s.encapContentInfo.eContentType), obj_bytes(sd->contents->type));
  EXPECT_EQ(s.encapContentInfo.eContent.data, nullptr);  // detached

  // Sigil keeps two parallel lists, the raw elements and the decoded objects. Their counts must
  // agree, since one index walks both of them and OpenSSL's stack.
  ASSERT_EQ(s.certificates.count, stack_count(sd->cert));
  ASSERT_EQ(s.certList.count, s.certificates.count);
  for (uint32_t i = 0; i < s.certificates.count; ++i) {
    Bytes der = der_of(sk_X509_value(sd->cert, static_cast<int>(i)), i2d_X509);
    EXPECT_EQ(view_bytes(s.certificates.der[i]), der) << i;
    const auto *cert = static_cast<const SigilCert *>(s.certList.items[i]);
    // The decoded object must span the same bytes as the raw element, from its first header byte
    // to its end.
    EXPECT_EQ(Bytes(cert->derStart, cert->derStart + cert->derLength), der) << i;
  }
  ASSERT_EQ(s.crls.count, stack_count(sd->crl));
  ASSERT_EQ(s.crlList.count, s.crls.count);
  for (uint32_t i = 0; i < s.crls.count; ++i) {
    Bytes der = der_of(sk_X509_CRL_value(sd->crl, static_cast<int>(i)), i2d_X509_CRL);
    EXPECT_EQ(view_bytes(s.crls.der[i]), der) << i;
    const auto *crl = static_cast<const SigilCrl *>(s.crlList.items[i]);
    EXPECT_EQ(Bytes(crl->derStart, crl->derStart + crl->derLength), der) << i;
  }

  ASSERT_EQ(s.signerInfos.count, stack_count(sd->signer_info));
  // Exactly one signer is required, so comparing entry 0 covers them all.
  ASSERT_EQ(s.signerInfos.count, 1u);
  expect_signer_equal(s.signerInfos.info[0], sk_PKCS7_SIGNER_INFO_value(sd->signer_info, 0));
}

TEST_P(CmsInterop, EveryFieldAgreesWithOpenSsl) {
  const Bytes input = sigil_host::pki_fixture(GetParam().input);
  Pkcs7Ptr p7 = d2i_p7(sigil_host::pki_fixture(GetParam().der));
  ASSERT_TRUE(p7);
  SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
  SigilVerifyCtx *ctx = nullptr;
  ASSERT_EQ(SigilVerifyCreateCtx(&ctx, &params), 0u);
  SigilPkcs7Signed *signed_data = nullptr;
  // DER and PEM inputs take this same call, while OpenSSL is always given the DER file.
  ASSERT_EQ(SigilDecodeSignature(ctx, input.data(), static_cast<uint32_t>(input.size()), &signed_data), 0u);
  expect_signed_data_equal(*signed_data, p7.get());
  // The decoded signature is freed before the context it came from, and the context must then
  // still close with 0.
  SigilPkcs7FreeSigned(signed_data);
  EXPECT_EQ(SigilVerifyDestroyCtx(ctx), 0u);
}

// The PEM variants are paired with the DER file of the same signature, so they must give identical
// fields. Test names come from input because der repeats: sig-attr.der serves four cases, and
// GoogleTest needs unique names.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CmsInterop,
    ::testing::Values(
        CmsCase{"cms/sig-attr.der", "cms/sig-attr.der"}, CmsCase{"cms/sig-attr.pem", "cms/sig-attr.der"},
        CmsCase{"cms/sig-attr.p7.pem", "cms/sig-attr.der"}, CmsCase{"cms/sig-attr-crlf.pem", "cms/sig-attr.der"},
        CmsCase{"cms/sig-noattr.der", "cms/sig-noattr.der"}, CmsCase{"cms/sig-noattr.pem", "cms/sig-noattr.der"},
        CmsCase{"cms/sig-notoken.der", "cms/sig-notoken.der"}, CmsCase{"cms/sig-sha512.der", "cms/sig-sha512.der"},
        CmsCase{"cms/sig-pss.der", "cms/sig-pss.der"}, CmsCase{"cms/sig-ec.der", "cms/sig-ec.der"},
        CmsCase{"cms/sig-certs5.der", "cms/sig-certs5.der"}, CmsCase{"cms/sig-crls.der", "cms/sig-crls.der"},
        CmsCase{"cms/sig-crls5.der", "cms/sig-crls5.der"}),
    [](const ::testing::TestParamInfo<CmsCase> &info) { return fixture_test_name(info.param.input); });

// A DER signature is decoded in place: every view points into the caller's buffer.
TEST_F(SigilHeapTest, DerSignatureViewsPointIntoTheInput) {
  const Bytes der = sigil_host::pki_fixture("cms/sig-crls.der");
  SigilPkcs7Signed *p = nullptr;
  uint32_t used = 0;
  ASSERT_EQ(SigilPkcs7DecodeSigned(der.data(), static_cast<uint32_t>(der.size()), &p, &used), 0u);
  EXPECT_EQ(used, der.size());
  const SigilSignerInfo &s = p->signedData.signerInfos.info[0];
  // The views are taken from several depths: the outer header, the signer and the nested lists.
  // Index 1 of the CRLs needs a fixture with at least two of them.
  for (const SigilAsnOcts *v : std::initializer_list<const SigilAsnOcts *>{
           &p->contentType, &s.signature, &s.signedAttrsRaw, &s.timeStampToken, &s.sid.serialNumber,
           &p->signedData.certificates.der[0], &p->signedData.crls.der[1]})
    EXPECT_TRUE(view_inside(*v, der.data(), der.size()));
  SigilPkcs7FreeSigned(p);
}

}  // namespace
}  // namespace interop

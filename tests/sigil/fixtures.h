// Hand-made certificates, CRLs and signed data with adjustable shapes.
#pragma once

#include "tests/sigil/der_builder.h"

namespace sigil_test {

// Builds rdns sets of attrsPerRdn attributes each. The first attribute in a set is a common name
// and any further ones are organisation names, all with the same text: Name(2, 1, "Issuer") has
// two sets holding one common name each. With rdns 0 the result is an empty sequence.
inline Bytes Name(size_t rdns, size_t attrsPerRdn = 1, const std::string &cn = "Sigil Test") {
  Bytes rdnList;
  for (size_t i = 0; i < rdns; i++) {
    Bytes attrs;
    for (size_t j = 0; j < attrsPerRdn; j++) {
      const Bytes attr = Seq({Oid(j == 0 ? oids::kCn : oids::kOrg), Utf8(cn)});
      attrs.insert(attrs.end(), attr.begin(), attr.end());
    }
    const Bytes rdn = Tlv(0x31, attrs);
    rdnList.insert(rdnList.end(), rdn.begin(), rdn.end());
  }
  return Tlv(0x30, rdnList);
}

// Used both inside the signed part and next to the signature, where X.509 wants the same algorithm
// twice.
inline Bytes Sha256RsaAlg() {
  return Seq({Oid(oids::kSha256Rsa), Null()});
}

// The modulus is a filler pattern with its top bit set, so nothing can be verified with this key;
// it is there to be decoded. The zero byte in front keeps the number positive: 256 bytes become
// 257 bytes of content. Without it the integer is encoded as negative.
inline Bytes RsaSpki(size_t modulusBytes, bool leadingZero = true) {
  Bytes modulus(modulusBytes, 0xC5);
  if (leadingZero) {
    modulus.insert(modulus.begin(), 0x00);
  }
  return Seq({Seq({Oid(oids::kRsa), Null()}), Bits(Seq({Int(modulus), Int({0x01, 0x00, 0x01})}))});
}

// Critical is false by default in X.509, and DER leaves default values out, so the flag is written
// just when it is true.
inline Bytes Extension(const char *oid, const Bytes &value, bool critical = false) {
  if (critical) {
    return Seq({Oid(oid), Bool(true), Octets(value)});
  }
  return Seq({Oid(oid), Octets(value)});
}

// The default values give a certificate that decodes. A test changes the one field it is about and
// leaves the rest.
struct CertShape {
  size_t issuerRdns = 2;
  size_t attrsPerRdn = 1;
  size_t modulusBytes = 256;
  bool withVersion = true;
  bool withExtensions = true;
  Bytes spki;            // replaces the RSA key when set
  Bytes extraExtension;  // appended to the extension list
  // Keep this below 128, as it is written by SmallInt.
  uint8_t serial = 7;
  uint8_t signatureByte = 0x5A;
};

// Optional parts that are switched off become empty byte strings, which disappear when the
// sequence is joined.
inline Bytes TbsCert(const CertShape &s) {
  Bytes extensions;
  if (s.withExtensions) {
    // In the key usage, 0x86 with one unused bit sets bits 0, 5 and 6: digital signature,
    // certificate signing and CRL signing.
    const Bytes list =
        Tlv(0x30, Cat({Extension(oids::kBasicConstraints, Seq({Bool(true)}), true),
                       Extension(oids::kKeyUsage, Bits({0x86}, 1), true),
                       Extension(oids::kExtKeyUsage, Seq({Oid(oids::kCodeSigning)})), s.extraExtension}));
    extensions = Explicit(3, list);
  }
  // The version number 2 stands for X.509 v3 and sits in its own [0] wrapper; leaving it out means
  // v1. The validity uses one time of each encoding, so a decoder has to handle both.
  return Seq({s.withVersion ? Explicit(0, SmallInt(2)) : Bytes{}, SmallInt(s.serial), Sha256RsaAlg(),
              Name(s.issuerRdns, s.attrsPerRdn, "Issuer"), Seq({Utc("220101000000Z"), Gen("20491231235959Z")}),
              Name(2, 1, "Subject"), s.spki.empty() ? RsaSpki(s.modulusBytes) : s.spki, extensions});
}

// The signature is 256 copies of one byte. The result decodes but cannot pass a signature check;
// the byte serves to tell certificates apart.
inline Bytes Cert(const CertShape &s = {}) {
  return Seq({TbsCert(s), Sha256RsaAlg(), Bits(Bytes(256, s.signatureByte))});
}

struct CrlShape {
  size_t revoked = 2;
  bool withVersion = true;
  bool withNextUpdate = true;
  bool withExtensions = true;
  uint8_t signatureByte = 0x6B;
};

// The reason is an enumerated value, and 1 means key compromise.
inline Bytes RevokedEntry(uint8_t serial, bool withReason) {
  if (!withReason) {
    return Seq({SmallInt(serial), Utc("230101000000Z")});
  }
  return Seq({SmallInt(serial), Utc("230101000000Z"), Seq({Extension(oids::kCrlReason, Tlv(0x0A, {0x01}))})});
}

inline Bytes Crl(const CrlShape &s = {}) {
  Bytes revoked;
  for (size_t i = 0; i < s.revoked; i++) {
    // Serial numbers run from 1, and every second entry, beginning with the first, carries a
    // reason. With the default of two, serial 1 has one and serial 2 has none.
    const Bytes e = RevokedEntry(static_cast<uint8_t>(i + 1), i % 2 == 0);
    revoked.insert(revoked.end(), e.begin(), e.end());
  }
  const Bytes extensions = Explicit(
      0, Seq({Extension(oids::kCrlNumber, SmallInt(42)), Extension(oids::kIdp, Seq({Tlv(0x84, {0xFF})}), true)}));
  // Unlike in a certificate, the version is a plain integer without a wrapper, and 1 stands for
  // v2. With no revoked entries the list is left out altogether instead of being written empty.
  const Bytes tbs = Seq({s.withVersion ? SmallInt(1) : Bytes{}, Sha256RsaAlg(), Name(2, 1, "Issuer"),
                         Utc("240101000000Z"), s.withNextUpdate ? Utc("250101000000Z") : Bytes{},
                         s.revoked > 0 ? Tlv(0x30, revoked) : Bytes{}, s.withExtensions ? extensions : Bytes{}});
  return Seq({tbs, Sha256RsaAlg(), Bits(Bytes(256, s.signatureByte))});
}

struct SignedShape {
  size_t certs = 1;
  size_t crls = 1;
  size_t signers = 1;
  uint8_t version = 1;
  uint8_t signerVersion = 1;
  const char *contentType = oids::kSignedData;
  Bytes certElement;  // replaces the certificates when set
  bool withToken = true;
};

// Issuer name and serial number 7 are those of a default Cert(), so the two belong together. The
// message digest and the signature are filler bytes and match no content.
inline Bytes SignerInfo(uint8_t version, bool withToken = true) {
  const Bytes attrs = Cat({Seq({Oid(oids::kContentType), Set({Oid(oids::kData)})}),
                           Seq({Oid(oids::kSigningTime), Set({Utc("240601000000Z")})}),
                           Seq({Oid(oids::kMessageDigest), Set({Octets(Bytes(32, 0xD1))})})});
  // A bare shell of a timestamp token: signed data with nothing but a version inside.
  const Bytes token = Seq({Oid(oids::kSignedData), Explicit(0, Seq({SmallInt(3)}))});
  // The digest algorithm has no parameters here, whereas SignedData writes the same one with a
  // NULL. Both forms are in use, and a decoder has to take either.
  return Seq({SmallInt(version), Seq({Name(2, 1, "Issuer"), SmallInt(7)}), Seq({Oid(oids::kSha256)}), Tlv(0xA0, attrs),
              Sha256RsaAlg(), Octets(Bytes(256, 0x77)),
              withToken ? Tlv(0xA1, Seq({Oid(oids::kTimestampToken), Set({token})})) : Bytes{}});
}

inline Bytes SignedData(const SignedShape &s = {}) {
  Bytes certs = s.certElement;
  // A certElement replaces the whole list, so the loop does not run at all when one is set.
  // Otherwise serials count from 1 and the signature bytes from 0x10, which lets a test tell which
  // certificate it got.
  for (size_t i = 0; s.certElement.empty() && i < s.certs; i++) {
    CertShape shape;
    shape.serial = static_cast<uint8_t>(i + 1);
    shape.signatureByte = static_cast<uint8_t>(0x10 + i);
    const Bytes c = Cert(shape);
    certs.insert(certs.end(), c.begin(), c.end());
  }
  Bytes crls;
  for (size_t i = 0; i < s.crls; i++) {
    CrlShape shape;
    shape.signatureByte = static_cast<uint8_t>(0x40 + i);
    const Bytes c = Crl(shape);
    crls.insert(crls.end(), c.begin(), c.end());
  }
  Bytes signers;
  for (size_t i = 0; i < s.signers; i++) {
    const Bytes si = SignerInfo(s.signerVersion, s.withToken);
    signers.insert(signers.end(), si.begin(), si.end());
  }
  // Empty certificate and CRL lists are left out because those fields are optional. The set of
  // signers is required and is written even when it is empty.
  const Bytes sd =
      Seq({SmallInt(s.version), Set({Seq({Oid(oids::kSha256), Null()})}), Seq({Oid(oids::kData)}),
           certs.empty() ? Bytes{} : Tlv(0xA0, certs), crls.empty() ? Bytes{} : Tlv(0xA1, crls), Tlv(0x31, signers)});
  return Seq({Oid(s.contentType), Explicit(0, sd)});
}

}  // namespace sigil_test

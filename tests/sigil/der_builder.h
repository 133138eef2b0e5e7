// Small DER writer for hand-made fixtures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace sigil_test {

using Bytes = std::vector<uint8_t>;

// Parts are joined in the order given. An empty part adds nothing, and the fixtures rely on that
// to leave out optional elements.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

inline Bytes Repeat(const Bytes &part, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; i++) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Below 128 the length is a single byte. From there on a first byte of 0x80 plus the count of
// length bytes is followed by the length, high byte first and without leading zeros: 200 gives 81
// C8 and 256 gives 82 01 00.
inline Bytes Length(size_t n) {
  if (n < 0x80) {
    return {static_cast<uint8_t>(n)};
  }
  Bytes digits;
  // The lowest byte is taken first and each higher one is put in front of it. Since n is at least
  // 128 here, the loop runs at least once.
  for (size_t v = n; v != 0; v >>= 8) {
    digits.insert(digits.begin(), static_cast<uint8_t>(v & 0xFF));
  }
  digits.insert(digits.begin(), static_cast<uint8_t>(0x80 | digits.size()));
  return digits;
}

// The identifier is one byte, so tag numbers above 30 cannot be written. The length is taken from
// content, so it fits whatever is passed in.
inline Bytes Tlv(uint8_t ident, const Bytes &content) {
  return Cat({{ident}, Length(content.size()), content});
}

inline Bytes Seq(std::initializer_list<Bytes> parts) {
  return Tlv(0x30, Cat(parts));
}
// Members keep the order given and are not sorted, so a caller with several members passes them in
// DER order.
inline Bytes Set(std::initializer_list<Bytes> parts) {
  return Tlv(0x31, Cat(parts));
}
// 0xA0 marks a constructed, context-specific element and n goes into its low bits: 3 gives A3.
inline Bytes Explicit(uint8_t n, const Bytes &inner) {
  return Tlv(static_cast<uint8_t>(0xA0 | n), inner);
}
// The bytes go in as they are, as a signed big-endian number. A positive value whose top bit is
// set needs a zero byte in front, which the caller adds.
inline Bytes Int(const Bytes &raw) {
  return Tlv(0x02, raw);
}
// Meant for 0 to 127; from 128 on the single byte would read as a negative number.
inline Bytes SmallInt(uint8_t v) {
  return Int({v});
}
inline Bytes Null() {
  return {0x05, 0x00};
}
inline Bytes Bool(bool v) {
  return {0x01, 0x01, static_cast<uint8_t>(v ? 0xFF : 0x00)};
}
inline Bytes Octets(const Bytes &v) {
  return Tlv(0x04, v);
}
// unused is the number of low bits of the last byte that do not count, from 0 to 7, and is written
// in front of the content.
inline Bytes Bits(const Bytes &v, uint8_t unused = 0) {
  return Tlv(0x03, Cat({{unused}, v}));
}
inline Bytes Text(const std::string &s) {
  return Bytes(s.begin(), s.end());
}
inline Bytes Utf8(const std::string &s) {
  return Tlv(0x0C, Text(s));
}
inline Bytes Utc(const std::string &s) {
  return Tlv(0x17, Text(s));
}
inline Bytes Gen(const std::string &s) {
  return Tlv(0x18, Text(s));
}

// Content bytes of a dotted object identifier.
inline Bytes OidBytes(const std::string &dotted) {
  std::vector<uint64_t> arcs;
  std::stringstream in(dotted);
  std::string arc;
  while (std::getline(in, arc, '.')) {
    arcs.push_back(std::stoull(arc));
  }
  // The first two numbers share one byte: 1.2 gives 42 and 2.16 gives 96. This needs at least two
  // numbers in the text and a sum below 128.
  Bytes out = {static_cast<uint8_t>(arcs[0] * 40 + arcs[1])};
  for (size_t i = 2; i < arcs.size(); i++) {
    // The other numbers are written in groups of seven bits, highest first, with the top bit set
    // on each byte but the last: 840 is 6 * 128 + 72 and gives 86 48.
    Bytes enc = {static_cast<uint8_t>(arcs[i] & 0x7F)};
    for (uint64_t v = arcs[i] >> 7; v != 0; v >>= 7) {
      enc.insert(enc.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    }
    out.insert(out.end(), enc.begin(), enc.end());
  }
  return out;
}
inline Bytes Oid(const std::string &dotted) {
  return Tlv(0x06, OidBytes(dotted));
}

// Base64 (64 characters a line) of der between BEGIN/END lines of label.
inline std::string PemText(const std::string &label, const Bytes &der) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text = "-----BEGIN " + label + "-----\n";
  for (size_t i = 0; i < der.size(); i += 3) {
    // Three bytes form a 24-bit group that is cut into four 6-bit characters. Bytes missing at the
    // end count as zero, and = takes the place of the characters that would hold nothing but them.
    const uint32_t n = (uint32_t{der[i]} << 16) | (i + 1 < der.size() ? uint32_t{der[i + 1]} << 8 : 0) |
                       (i + 2 < der.size() ? der[i + 2] : 0);
    text += kAlphabet[(n >> 18) & 63];
    text += kAlphabet[(n >> 12) & 63];
    text += i + 1 < der.size() ? kAlphabet[(n >> 6) & 63] : '=';
    text += i + 2 < der.size() ? kAlphabet[n & 63] : '=';
    // 64 characters carry 48 bytes, so the group that starts at byte 45 completes a line.
    if (i % 48 == 45) {
      text += "\n";
    }
  }
  // If the last group filled its line, or der is empty, the line break is already there and a
  // second one would leave a blank line.
  if (text.back() != '\n') {
    text += "\n";
  }
  return text + "-----END " + label + "-----\n";
}

namespace oids {
inline const char *kSha256 = "2.16.840.1.101.3.4.2.1";
inline const char *kRsa = "1.2.840.113549.1.1.1";
inline const char *kPss = "1.2.840.113549.1.1.10";
inline const char *kSha256Rsa = "1.2.840.113549.1.1.11";
inline const char *kCn = "2.5.4.3";
inline const char *kOrg = "2.5.4.10";
inline const char *kKeyUsage = "2.5.29.15";
inline const char *kBasicConstraints = "2.5.29.19";
inline const char *kExtKeyUsage = "2.5.29.37";
inline const char *kCodeSigning = "1.3.6.1.5.5.7.3.3";
inline const char *kTimeStamping = "1.3.6.1.5.5.7.3.8";
inline const char *kServerAuth = "1.3.6.1.5.5.7.3.1";
inline const char *kIdp = "2.5.29.28";
inline const char *kCrlNumber = "2.5.29.20";
inline const char *kCrlReason = "2.5.29.21";
inline const char *kSignedData = "1.2.840.113549.1.7.2";
inline const char *kData = "1.2.840.113549.1.7.1";
inline const char *kContentType = "1.2.840.113549.1.9.3";
inline const char *kMessageDigest = "1.2.840.113549.1.9.4";
inline const char *kSigningTime = "1.2.840.113549.1.9.5";
inline const char *kTimestampToken = "1.2.840.113549.1.9.16.2.14";
inline const char *kEcPublicKey = "1.2.840.10045.2.1";
inline const char *kP256 = "1.2.840.10045.3.1.7";
}  // namespace oids

}  // namespace sigil_test

/*
 * Walks decoded certificates, CRLs, signed messages and timestamp records and aborts on the first
 * view outside the permitted memory or the first count above its array's capacity. A caller first
 * registers ranges, directly or from a buffer list, and then passes in records; with no range
 * registered, every non-null view fails. The record checks descend through the name and algorithm
 * checks, and all of them end in the one containment test over the shared span list. The checks
 * only read, so they have to run while the records and their buffers are still allocated.
 */
#include "fuzz/sigil/view_check.h"

#include <cstdio>
#include <cstdlib>

#include "tests/sigil_host/host_platform.h"

namespace sigil_fuzz {

// Aborts instead of returning an error, so the checks below can use a count as an index right
// after testing it.
void fail(const char *what) {
  std::fprintf(stderr, "sigil fuzz invariant broken: %s\n", what);
  std::abort();
}

// Call this only after every list of the run has been released, since a single live block counts
// as a leak.
void expect_heap_empty() {
  if (sigil_host::heap_outstanding() != 0) fail("blocks left on the heap");
}

// The count is tested before it indexes the array, and the sizes come from the heap's own records,
// so the buffers must not have been freed yet.
void ViewCheck::allow_buffers(const SigilList &buffers) {
  if (buffers.count > SIGIL_LIST_CAPACITY) fail("buffer list count");
  for (uint32_t i = 0; i < buffers.count; ++i) {
    const auto *b = static_cast<const uint8_t *>(buffers.items[i]);
    allow(b, sigil_host::heap_block_size(b));
  }
}

// A null pointer stands for an absent field and passes whatever its length says.
void ViewCheck::view(const SigilAsnOcts &v, const char *what) const {
  if (v.data == nullptr) return;
  // The view must fit whole inside one span. Testing the length first keeps the subtraction from
  // wrapping: in a span of 100 bytes, a view of 20 passes at offset 80 (80 <= 80) and fails at 81.
  for (const Span &s : spans_)
    if (v.data >= s.base && v.length <= s.len && static_cast<size_t>(v.data - s.base) <= s.len - v.length) return;
  // Printed before the abort because the general message doesn't tell which field was wrong or
  // where it pointed.
  std::fprintf(stderr, "view %s: %u bytes at %p\n", what, v.length, static_cast<const void *>(v.data));
  fail("a view outside the input");
}

void ViewCheck::name(const SigilName &n) const {
  if (n.count > SIGIL_MAX_RDNS) fail("RDN count");
  for (uint32_t i = 0; i < n.count; ++i) {
    if (n.rdn[i].count > SIGIL_MAX_RDN_ATTRS) fail("attribute count");
    for (uint32_t j = 0; j < n.rdn[i].count; ++j) {
      view(n.rdn[i].attr[j].type, "name attribute type");
      view(n.rdn[i].attr[j].value, "name attribute value");
    }
  }
}

// The PSS and curve views are tested for every algorithm; those that don't apply pass only if
// their pointer is null or still lies in a permitted range.
void ViewCheck::alg(const SigilAlgId &a) const {
  view(a.algorithm, "algorithm");
  view(a.parameters, "algorithm parameters");
  view(a.pss.hashAlgorithm.algorithm, "pss hash");
  view(a.pss.hashAlgorithm.parameters, "pss hash parameters");
  view(a.pss.maskGenAlgorithm.algorithm, "pss mask generation");
  view(a.pss.maskGenAlgorithm.hash.algorithm, "pss mask hash");
  view(a.pss.maskGenAlgorithm.hash.parameters, "pss mask hash parameters");
  view(a.curve, "curve");
}

void ViewCheck::cert(const SigilCert &c) const {
  // The start and length are wrapped in a temporary view so the same test covers them; the zeros
  // fill members that the test doesn't read.
  view(SigilAsnOcts{c.derLength, 0, 0, 0, c.derStart}, "certificate DER");
  view(c.tbsRaw, "tbsRaw");
  view(c.tbs.serialNumber, "serial");
  name(c.tbs.issuer);
  name(c.tbs.subject);
  view(c.tbs.validity.notBefore, "notBefore");
  view(c.tbs.validity.notAfter, "notAfter");
  alg(c.tbs.subjectPublicKeyInfo.algorithm);
  view(c.tbs.subjectPublicKeyInfo.rsaKey.modulus, "modulus");
  view(c.tbs.subjectPublicKeyInfo.rsaKey.publicExponent, "exponent");
  view(c.tbs.subjectPublicKeyInfo.keyBits, "key bits");
  alg(c.signatureAlgorithm);
  view(c.signatureValue, "signature value");
  // Holds only for a freshly decoded certificate with a single owner; a caller that takes another
  // reference first would trip it.
  if (c.refCount != 1) fail("certificate reference count after decoding");
}

void ViewCheck::crl(const SigilCrl &c) const {
  view(SigilAsnOcts{c.derLength, 0, 0, 0, c.derStart}, "CRL DER");
  view(c.tbsRaw, "tbsRaw");
  name(c.tbs.issuer);
  view(c.tbs.thisUpdate, "thisUpdate");
  view(c.tbs.nextUpdate, "nextUpdate");
  // Must come before the loop, which would otherwise read past the entry array.
  if (c.tbs.revoked.count > SIGIL_MAX_REVOKED) fail("revoked count");
  for (uint32_t i = 0; i < c.tbs.revoked.count; ++i) {
    view(c.tbs.revoked.entry[i].serialNumber, "revoked serial");
    view(c.tbs.revoked.entry[i].revocationDate, "revocation date");
  }
  view(c.tbs.extensions.idp.distributionPoint, "distribution point");
  view(c.tbs.extensions.idp.onlySomeReasons, "onlySomeReasons");
  alg(c.signatureAlgorithm);
  view(c.signatureValue, "signature value");
}

void ViewCheck::signed_data(const SigilPkcs7Signed &p) const {
  const SigilSignedData &s = p.signedData;
  view(p.contentType, "content type");
  if (s.digestAlgorithms.count > SIGIL_MAX_DIGEST_ALGS) fail("digest algorithm count");
  for (uint32_t i = 0; i < s.digestAlgorithms.count; ++i) view(s.digestAlgorithms.alg[i].algorithm, "digest alg");
  view(s.encapContentInfo.eContentType, "eContentType");
  view(s.encapContentInfo.eContent, "eContent");
  // The raw elements and the decoded objects are parallel arrays walked with one index below, so
  // equal counts matter as much as the limit.
  if (s.certificates.count > SIGIL_MAX_CMS_CERTS || s.certList.count != s.certificates.count)
    fail("certificate counts");
  if (s.crls.count > SIGIL_MAX_CMS_CRLS || s.crlList.count != s.crls.count) fail("CRL counts");
  for (uint32_t i = 0; i < s.certificates.count; ++i) {
    view(s.certificates.der[i], "certificate element");
    cert(*static_cast<const SigilCert *>(s.certList.items[i]));
  }
  for (uint32_t i = 0; i < s.crls.count; ++i) {
    view(s.crls.der[i], "CRL element");
    crl(*static_cast<const SigilCrl *>(s.crlList.items[i]));
  }
  if (s.signerInfos.count > SIGIL_MAX_SIGNERS) fail("signer count");
  for (uint32_t i = 0; i < s.signerInfos.count; ++i) {
    const SigilSignerInfo &si = s.signerInfos.info[i];
    name(si.sid.issuer);
    view(si.sid.serialNumber, "sid serial");
    view(si.digestAlgorithm.algorithm, "signer digest");
    view(si.signedAttrsRaw, "signedAttrsRaw");
    view(si.signedAttrs.contentType, "contentType attribute");
    view(si.signedAttrs.messageDigest, "messageDigest attribute");
    alg(si.signatureAlgorithm);
    view(si.signature, "signature");
    // Only the token's outer bytes are tested here; its decoded content has its own check in
    // tst_info.
    view(si.timeStampToken, "timestamp token");
  }
}

void ViewCheck::tst_info(const SigilTstInfo &t) const {
  view(t.messageImprint.hashAlgorithm.algorithm, "imprint algorithm");
  view(t.messageImprint.hashAlgorithm.parameters, "imprint parameters");
  view(t.messageImprint.hashedMessage, "imprint");
  view(t.genTime, "genTime");
}

}  // namespace sigil_fuzz

// Every target: the log stand-in only counts, so memory stays flat over a long run.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sigil_host::log_keep(false);
  return 0;
}

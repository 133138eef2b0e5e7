/*
 * Drives one complete verification through the library's public calls and prepares the fixture
 * data for it. Trust given as paths is loaded into bytes first, then both forms take the same
 * route through one context. The first failing call decides the outcome: later steps are skipped,
 * but the context is still destroyed. The other functions build streams, content and trust sets
 * for the tests.
 */
#include "tests/sigil_verify/verify_session.h"

#include <openssl/evp.h>

#include <algorithm>

#include "sigil/sigil.h"

namespace verify {

namespace {

std::vector<Bytes> load_all(const std::vector<std::string> &files) {
  std::vector<Bytes> all;
  for (const std::string &f : files) all.push_back(sigil_host::pki_fixture(f));
  return all;
}

// Stops at the first refused item and returns its code; items added earlier stay in the context.
uint32_t add_all(SigilVerifyCtx *ctx, const std::vector<Bytes> &items, bool crl) {
  for (const Bytes &b : items) {
    const uint32_t rc = crl ? SigilVerifyAddCrl(ctx, b.data(), static_cast<uint32_t>(b.size()))
                            : SigilVerifyAddCert(ctx, b.data(), static_cast<uint32_t>(b.size()));
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

Outcome run_verification(const Trust &trust, const Bytes &signature, const Bytes &content, size_t piece) {
  // crlsFirst keeps its default here, so trust given as paths adds the roots before the CRLs.
  return run_verification(TrustBytes{load_all(trust.roots), load_all(trust.crls), load_all(trust.extras)}, signature,
                          content, piece);
}

Outcome run_verification(const TrustBytes &trust, const Bytes &signature, const Bytes &content, size_t piece) {
  Outcome out;
  SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
  SigilVerifyCtx *ctx = nullptr;
  out.rc = SigilVerifyCreateCtx(&ctx, &params);
  if (out.rc != 0) {
    out.step = "create";
    return out;
  }
  // Keeps only the first failure. Its arguments are evaluated before it runs, so the rc checks at
  // the call sites are what prevents further library calls.
  auto fail = [&](const char *step, uint32_t rc) {
    if (out.rc == 0 && rc != 0) {
      out.rc = rc;
      out.step = step;
    }
  };
  if (trust.crlsFirst) fail("add crls", add_all(ctx, trust.crls, true));
  if (out.rc == 0) fail("add roots", add_all(ctx, trust.roots, false));
  if (out.rc == 0 && !trust.crlsFirst) fail("add crls", add_all(ctx, trust.crls, true));
  if (out.rc == 0) fail("add extras", add_all(ctx, trust.extras, false));
  if (out.rc == 0)
    fail("begin", SigilVerifyDetachSignatureBegin(ctx, signature.data(), static_cast<uint32_t>(signature.size())));
  // piece must be above 0 or off would never advance. 2500 bytes in pieces of 1000 go in as 1000,
  // 1000 and 500; empty content makes no update call.
  for (size_t off = 0; out.rc == 0 && off < content.size(); off += piece) {
    const size_t n = std::min(piece, content.size() - off);
    fail("update", SigilVerifyDetachSignatureUpdate(ctx, content.data() + off, static_cast<uint32_t>(n)));
  }
  if (out.rc == 0) fail("final", SigilVerifyDetachSignatureFinal(ctx, &out.result));
  // Runs after failures too, so the context is released; its own code counts only when nothing
  // failed earlier.
  const uint32_t destroyed = SigilVerifyDestroyCtx(ctx);
  if (out.rc == 0 && destroyed != 0) fail("destroy", destroyed);
  return out;
}

Bytes concat_fixtures(const std::vector<std::string> &files) {
  Bytes out;
  for (const Bytes &b : load_all(files)) out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes pem_fixtures(const std::vector<std::string> &files) {
  std::string pem;
  for (const std::string &f : files) {
    const Bytes der = sigil_host::pki_fixture(f);
    // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock writes:
    // 100 bytes need 4 * 34 + 1 = 137. The resize then drops the NUL, leaving 136 characters, or
    // lines of 64, 64 and 8.
    std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
    b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&b64[0]), der.data(), static_cast<int>(der.size())));
    const std::string label = f.find("crl") != std::string::npos ? "X509 CRL" : "CERTIFICATE";
    pem += "-----BEGIN " + label + "-----\n";
    for (size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
    pem += "-----END " + label + "-----\n";
  }
  return Bytes(pem.begin(), pem.end());
}

Bytes fixture_content() {
  return sigil_host::pki_fixture("content.bin");
}

Trust rsa_trust() {
  return Trust{{"certs/root.der"}, {"crls/root.der", "crls/int.der"}, {}};
}

Trust ec_trust() {
  return Trust{{"certs/root.der", "certs/ecroot.der"}, {"crls/root.der", "crls/ecroot.der"}, {}};
}

}  // namespace verify

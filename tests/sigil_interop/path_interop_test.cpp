// Certificate paths and CRL choice on the paths/ fixtures, against OpenSSL's
// verdict for the same roots, intermediates, CRLs and time. Rows marked as a
// deliberate difference are listed in tests/fixtures/pki/README.md.
#include <openssl/x509_vfy.h>

#include "sigil/cms/verify_ctx.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/path.h"
#include "sigil/sigil.h"
#include "tests/sigil_interop/path_oracle.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

constexpr int64_t kVerifyTime = 1748779200;         // 2025-06-01 12:00:00, the timestamps' genTime
constexpr int64_t kSep2025 = 1756684800;            // 2025-09-01 00:00:00, later revocation dates
constexpr int64_t kLeafNotAfter = 2051222399;       // 2034-12-31 23:59:59
constexpr int64_t kLeafNotBefore = 1704067200;      // 2024-01-01 00:00:00
constexpr int64_t kRootCrlNextUpdate = 2366841600;  // 2045-01-01 00:00:00

const std::string kRoot = "certs/root.der";

std::string P(const std::string &name) {
  return "paths/" + name + ".der";
}

std::vector<std::string> Ps(std::initializer_list<const char *> names) {
  std::vector<std::string> out;
  for (const char *n : names) out.push_back(P(n));
  return out;
}

struct SigilVerdict {
  uint32_t rc = 0;
  uint32_t result = 0;
};

// The trusted roots by SigilVerifyAddCert, the intermediates with the CRLs
// in one stream by SigilVerifyAddCrl (as they travel), then the leaf.
SigilVerdict sigil_verify_path(const PathQuery &q, uint32_t crlMode) {
  SigilVerdict v;
  SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
  SigilVerifyCtx *ctx = nullptr;
  EXPECT_EQ(SigilVerifyCreateCtx(&ctx, &params), 0u);
  for (const std::string &r : q.roots) {
    const Bytes der = sigil_host::pki_fixture(r);
    EXPECT_EQ(SigilVerifyAddCert(ctx, der.data(), static_cast<uint32_t>(der.size())), 0u) << r;
  }
  Bytes stream;
  for (const auto *part : {&q.crls, &q.cas})
    for (const std::string &name : *part) {
      const Bytes der = sigil_host::pki_fixture(name);
      stream.insert(stream.end(), der.begin(), der.end());
    }
  if (!q.crls.empty()) {
    EXPECT_EQ(SigilVerifyAddCrl(ctx, stream.data(), static_cast<uint32_t>(stream.size())), 0u);
  } else if (!q.cas.empty()) {
    EXPECT_EQ(SigilVerifyAddCert(ctx, stream.data(), static_cast<uint32_t>(stream.size())), 0u);
  }
  const Bytes leafDer = sigil_host::pki_fixture(q.leaf);
  SigilCert *leaf = nullptr;
  uint32_t used = 0;
  EXPECT_EQ(InternalNewCertFromDer(leafDer.data(), static_cast<uint32_t>(leafDer.size()), &leaf, &used), 0u);
  ctx->verifyTime = q.time;
  v.rc = SigilPkiVerifyCert(ctx, leaf, 1, crlMode, &v.result);
  EXPECT_EQ(ctx->depth, 0u);
  InternalCertRelease(leaf);
  EXPECT_EQ(SigilVerifyDestroyCtx(ctx), 0u);
  return v;
}

struct PathCase {
  const char *name;
  PathQuery query;
  uint32_t crlMode;
  uint32_t sigil;  // code; 0 means result 1
  int openssl;     // X509_V_*
};

// The deep CAs 1..n and their CRLs, with the root's.
PathQuery DeepQuery(const char *leaf, int n) {
  PathQuery q{P(leaf), {kRoot}, {}, {P("crl-root")}, kVerifyTime};
  for (int i = 1; i <= n; ++i) {
    q.cas.push_back(P("deep-" + std::to_string(i)));
    q.crls.push_back(P("crl-deep-" + std::to_string(i)));
  }
  return q;
}

std::vector<PathCase> Cases() {
  const std::vector<std::string> roots = {kRoot};
  const std::vector<std::string> both = {kRoot, "paths/other-root.der"};
  const auto direct = Ps({"crl-root", "crl-ca"});
  return {
      {"good_leaf", {P("leaf-good"), roots, Ps({"ca"}), direct, kVerifyTime}, 0, 0, X509_V_OK},
      {"revoked_leaf",
       {P("leaf-revoked"), roots, Ps({"ca"}), direct, kVerifyTime},
       0,
       SIGIL_ERR_CERT_REVOKED,
       X509_V_ERR_CERT_REVOKED},
      // An older CA certificate of the same name, revoked by the root: the
      // CRL its successor signed must not vouch for it.
      {"leaf_of_revoked_same_name_ca",
       {P("leaf-old-ca"), roots, Ps({"ca-old", "ca"}), direct, kVerifyTime},
       0,
       SIGIL_ERR_CERT_REVOKED,
       X509_V_ERR_UNABLE_TO_GET_CRL},
      {"leaf_of_revoked_same_name_ca_new_stored_first",
       {P("leaf-old-ca"), roots, Ps({"ca", "ca-old"}), direct, kVerifyTime},
       0,
       SIGIL_ERR_CERT_REVOKED,
       X509_V_ERR_UNABLE_TO_GET_CRL},
      {"leaf_of_revoked_ca_with_crl_of_its_key",
       {P("leaf-old-ca"), roots, Ps({"ca-old", "ca"}), Ps({"crl-root", "crl-ca", "crl-ca-by-old-key"}), kVerifyTime},
       0,
       SIGIL_ERR_CERT_REVOKED,
       X509_V_ERR_CERT_REVOKED},
      {"leaf_of_revoked_ca_only_crl_of_its_key",
       {P("leaf-old-ca"), roots, Ps({"ca-old"}), Ps({"crl-root", "crl-ca-by-old-key"}), kVerifyTime},
       0,
       SIGIL_ERR_CERT_REVOKED,
       X509_V_ERR_CERT_REVOKED},
      {"good_leaf_beside_revoked_same_name_ca",
       {P("leaf-good"), roots, Ps({"ca-old", "ca"}), direct, kVerifyTime},
       0,
       0,
       X509_V_OK},
      // The revocation date decides for superseded, and for any reason of a leaf
      // checked as a content signer (deliberate difference: OpenSSL ignores dates).
      {"superseded_after_verify_time",
       {P("leaf-superseded-later"), roots, Ps({"ca"}), direct, kVerifyTime},
       0,
       0,
       X509_V_ERR_CERT_REVOKED},
      {"superseded_after_verify_time_crl_mode_1",
       {P("leaf-superseded-later"), roots, Ps({"ca"}), direct, kVerifyTime},
       1,
       0,
       X509_V_ERR_CERT_REVOKED},
      {"superseded_at_revocation_date",
       {P("leaf-superseded-later"), roots, Ps({"ca"}), direct, kSep2025},
       0,
       SIGIL_ERR_CERT_REVOKED,
       X509_V_ERR_CERT_REVOKED},
      {"key_compromise_after_verify_time",
       {P("leaf-revoked-later"), roots, Ps({"ca"}), direct, kVerifyTime},
       0,
       0,
       X509_V_ERR_CERT_REVOKED},
      {"key_compromise_after_verify_time_crl_mode_1",
       {P("leaf-revoked-later"), roots, Ps({"ca"}), direct, kVerifyTime},
       1,
       SIGIL_ERR_CERT_REVOKED,
       X509_V_ERR_CERT_REVOKED},
      // An expired CRL that lists the certificate outranks a current one that
      // does not (deliberate difference: OpenSSL takes the current one).
      {"listed_on_expired_crl_only",
       {P("leaf-listed-expired"), roots, Ps({"ca"}), Ps({"crl-root", "crl-ca", "crl-ca-expired"}), kVerifyTime},
       0,
       SIGIL_ERR_CERT_REVOKED,
       X509_V_OK},
      {"only_an_expired_crl",
       {P("leaf-good"), roots, Ps({"ca"}), Ps({"crl-root", "crl-ca-expired"}), kVerifyTime},
       0,
       SIGIL_ERR_NO_CRL,
       X509_V_ERR_CRL_HAS_EXPIRED},
      {"missing_crl_of_the_ca",
       {P("leaf-good"), roots, Ps({"ca"}), Ps({"crl-root"}), kVerifyTime},
       0,
       SIGIL_ERR_NO_CRL,
       X509_V_ERR_UNABLE_TO_GET_CRL},
      {"missing_crl_of_the_root",
       {P("leaf-good"), roots, Ps({"ca"}), Ps({"crl-ca"}), kVerifyTime},
       0,
       SIGIL_ERR_NO_CRL,
       X509_V_ERR_UNABLE_TO_GET_CRL},
      {"expired_root_crl",
       {P("leaf-good"), roots, Ps({"ca"}), Ps({"crl-root-expired", "crl-ca"}), kVerifyTime},
       0,
       SIGIL_ERR_NO_CRL,
       X509_V_ERR_CRL_HAS_EXPIRED},
      {"crl_from_another_root",
       {P("leaf-good"), both, Ps({"ca", "other-ca"}), Ps({"crl-root", "crl-other-root", "crl-other-ca"}), kVerifyTime},
       0,
       SIGIL_ERR_NO_CRL,
       X509_V_ERR_UNABLE_TO_GET_CRL},
      {"three_levels",
       {P("leaf-sub"), roots, Ps({"ca", "sub"}), Ps({"crl-root", "crl-ca", "crl-sub"}), kVerifyTime},
       0,
       0,
       X509_V_OK},
      {"three_levels_missing_sub_crl",
       {P("leaf-sub"), roots, Ps({"ca", "sub"}), direct, kVerifyTime},
       0,
       SIGIL_ERR_NO_CRL,
       X509_V_ERR_UNABLE_TO_GET_CRL},
      // An indirect CRL of the root speaks for every level (deliberate
      // difference: OpenSSL wants certificateIssuer entries for that).
      {"indirect_root_crl",
       {P("leaf-good"), roots, Ps({"ca"}), Ps({"crl-root-indirect"}), kVerifyTime},
       0,
       0,
       X509_V_ERR_UNABLE_TO_GET_CRL},
      {"indirect_root_crl_revokes_leaf",
       {P("leaf-revoked"), roots, Ps({"ca"}), Ps({"crl-root-indirect"}), kVerifyTime},
       0,
       SIGIL_ERR_CERT_REVOKED,
       X509_V_ERR_UNABLE_TO_GET_CRL},
      {"nine_cas_below_the_root", DeepQuery("leaf-deep9", 9), 0, 0, X509_V_OK},
      // Eleven issuer steps from the leaf to the root: too deep here.
      {"ten_cas_below_the_root", DeepQuery("leaf-deep10", 10), 0, SIGIL_ERR_NO_PATH, X509_V_OK},
      // A CRL is current up to and including its nextUpdate (deliberate
      // difference: OpenSSL's nextUpdate is exclusive).
      {"ca_at_root_crl_next_update",
       {P("ca"), roots, {}, Ps({"crl-root"}), kRootCrlNextUpdate},
       0,
       0,
       X509_V_ERR_CRL_HAS_EXPIRED},
      {"ca_after_root_crl_next_update",
       {P("ca"), roots, {}, Ps({"crl-root"}), kRootCrlNextUpdate + 1},
       0,
       SIGIL_ERR_NO_CRL,
       X509_V_ERR_CRL_HAS_EXPIRED},
      {"no_trusted_root",
       {P("leaf-good"), {}, Ps({"ca"}), direct, kVerifyTime},
       0,
       SIGIL_ERR_NO_PATH,
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"no_issuer_stored",
       {P("leaf-good"), roots, {}, direct, kVerifyTime},
       0,
       SIGIL_ERR_NO_PATH,
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      // Both validity bounds are inclusive (deliberate difference: OpenSSL's
      // notAfter is exclusive).
      {"at_not_after", {P("leaf-good"), roots, Ps({"ca"}), direct, kLeafNotAfter}, 0, 0, X509_V_ERR_CERT_HAS_EXPIRED},
      {"after_not_after",
       {P("leaf-good"), roots, Ps({"ca"}), direct, kLeafNotAfter + 1},
       0,
       SIGIL_ERR_EXPIRED,
       X509_V_ERR_CERT_HAS_EXPIRED},
      // CRLs issued after the verify time are used here (deliberate
      // difference: OpenSSL refuses a CRL that is not yet valid).
      {"at_not_before",
       {P("leaf-good"), roots, Ps({"ca"}), direct, kLeafNotBefore},
       0,
       0,
       X509_V_ERR_CRL_NOT_YET_VALID},
      {"before_not_before",
       {P("leaf-good"), roots, Ps({"ca"}), direct, kLeafNotBefore - 1},
       0,
       SIGIL_ERR_NOT_YET_VALID,
       X509_V_ERR_CRL_NOT_YET_VALID},
  };
}

void PrintTo(const PathCase &c, std::ostream *os) {
  *os << c.name;
}

class PathInterop : public SigilHeapParamTest<PathCase> {};

TEST_P(PathInterop, SigilAndOpenSslVerdicts) {
  const PathCase &c = GetParam();
  const SigilVerdict v = sigil_verify_path(c.query, c.crlMode);
  EXPECT_EQ(v.rc, c.sigil) << std::hex << v.rc;
  EXPECT_EQ(v.result, c.sigil == 0 ? 1u : 0u);
  EXPECT_EQ(openssl_verify_path(c.query), c.openssl) << X509_verify_cert_error_string(openssl_verify_path(c.query));
}

INSTANTIATE_TEST_SUITE_P(Paths, PathInterop, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace interop

// SigilDecodeCrl and SigilCrlCompare on the CRL runs of paths/: every
// record against OpenSSL's reading of the same CRLs and certificates, the
// validity of each CRL's signer against OpenSSL's verdict at the CRL's
// thisUpdate, and the comparison of run pairs.
#include <openssl/objects.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <map>

#include "sigil/cms/verify_ctx.h"
#include "sigil/sigil.h"
#include "tests/sigil_interop/path_oracle.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

// Runs of DER CRLs and certificates, joined end to end, go through SigilDecodeCrl, and the
// resulting records go on to SigilCrlCompare. CrlRunCtx holds the context and the current list for
// a test: it trusts the root on construction, swaps the list on each decode and frees both at the
// end. The record test works out its expected values with OpenSSL by finding the certificate whose
// key verifies each CRL. The comparison test sets two such contexts side by side, and the
// remaining tests check refusals and what a context keeps between decodes.
const std::string kRoot = "certs/root.der";

std::string P(const std::string &name) {
  return "paths/" + name + ".der";
}

// A context trusting the root, for one run.
class CrlRunCtx {
 public:
  CrlRunCtx() {
    SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
    // EXPECT is used because ASSERT returns from the enclosing function and does not compile in a
    // constructor, nor in decode, which returns a value.
    EXPECT_EQ(SigilVerifyCreateCtx(&ctx_, &params), 0u);
    const Bytes root = sigil_host::pki_fixture(kRoot);
    EXPECT_EQ(SigilVerifyAddCert(ctx_, root.data(), static_cast<uint32_t>(root.size())), 0u);
  }
  ~CrlRunCtx() {
    // The list goes before its context. It is null here if nothing was decoded or the last decode
    // failed.
    SigilFreeCrlInfoList(list_);
    EXPECT_EQ(SigilVerifyDestroyCtx(ctx_), 0u);
  }
  // Frees the previous list first, so a pointer taken from list() is dead after the next call. The
  // return code is passed on for the caller to check.
  uint32_t decode(const Bytes &run) {
    SigilFreeCrlInfoList(list_);
    // A non-null marker shows whether a failing call clears the output itself. If it did not, the
    // check below would fail and the destructor would be handed this bogus pointer.
    list_ = reinterpret_cast<SigilCrlInfoList *>(1);
    const uint32_t rc = SigilDecodeCrl(ctx_, run.data(), static_cast<uint32_t>(run.size()), &list_);
    if (rc != 0) EXPECT_EQ(list_, nullptr);
    return rc;
  }
  SigilVerifyCtx *ctx() { return ctx_; }
  const SigilCrlInfoList *list() const { return list_; }

 private:
  SigilVerifyCtx *ctx_ = nullptr;
  SigilCrlInfoList *list_ = nullptr;
};

// The issuer text spelled from OpenSSL's reading of the name.
std::string issuer_text(const X509_NAME *name) {
  // The lookup uses at(), so a name with an attribute type not listed here throws and fails the
  // test instead of producing a shortened text.
  static const std::map<int, std::string> prefix = {{NID_commonName, "CN="},
                                                    {NID_localityName, "L="},
                                                    {NID_stateOrProvinceName, "S="},
                                                    {NID_organizationName, "O="},
                                                    {NID_organizationalUnitName, "OU="},
                                                    {NID_countryName, "C="},
                                                    {NID_pkcs9_emailAddress, "E="}};
  std::string text;
  // Entries keep their encoded order and are joined by a comma without a space: an organization
  // Example followed by a common name Root gives "O=Example,CN=Root". Nothing is escaped.
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
    const Bytes value = str_bytes(X509_NAME_ENTRY_get_data(e));
    if (!text.empty()) text += ",";
    text += prefix.at(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e))) + std::string(value.begin(), value.end());
  }
  return text;
}

// No separator is needed, because each DER element states its own length and a reader can find
// where the next one starts.
Bytes concat(std::initializer_list<std::string> names) {
  Bytes out;
  for (const std::string &n : names) {
    const Bytes b = sigil_host::pki_fixture(n);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Record i of the decoded list is checked against crls[i], so the order of that vector matters. No
// expected results are stored; OpenSSL supplies them.
struct RunCase {
  const char *name;
  std::vector<std::string> crls;  // in the run's order
  std::vector<std::string> certs;
};

// GoogleTest finds this function by argument lookup and prints the case name in place of a byte
// dump.
void PrintTo(const RunCase &c, std::ostream *os) {
  *os << c.name;
}

class CrlInfoInterop : public SigilHeapParamTest<RunCase> {};

TEST_P(CrlInfoInterop, RecordsAgreeWithOpenSsl) {
  const RunCase &c = GetParam();
  Bytes run;
  // All CRLs precede the certificates, so a signer comes later in the run than the CRL it signed.
  for (const auto *part : {&c.crls, &c.certs})
    for (const std::string &n : *part) {
      const Bytes b = sigil_host::pki_fixture(n);
      run.insert(run.end(), b.begin(), b.end());
    }
  CrlRunCtx ctx;
  ASSERT_EQ(ctx.decode(run), 0u);
  const SigilCrlInfoList *list = ctx.list();
  EXPECT_EQ(list->size, SIGIL_CRL_INFO_LIST_SIZE);
  // Fatal on a mismatch, because the loop below uses the list's count to index c.crls.
  ASSERT_EQ(list->count, c.crls.size());
  std::vector<X509Ptr> certs;
  for (const std::string &n : c.certs) certs.push_back(d2i_cert(sigil_host::pki_fixture(n)));
  // The context already trusts the root, so a run need not contain it. Adding it last lets CRLs
  // signed by the root find their signer too.
  certs.push_back(d2i_cert(sigil_host::pki_fixture(kRoot)));
  for (uint32_t i = 0; i < list->count; ++i) {
    SCOPED_TRACE(c.crls[i]);
    const SigilCrlInfo *r = list->items[i];
    CrlPtr crl = d2i_crl(sigil_host::pki_fixture(c.crls[i]));
    EXPECT_EQ(r->issuer, issuer_text(X509_CRL_get_issuer(crl.get())));
    EXPECT_EQ(r->thisUpdate, time_seconds(X509_CRL_get0_lastUpdate(crl.get())));
    EXPECT_EQ(r->nextUpdate, time_seconds(X509_CRL_get0_nextUpdate(crl.get())));
    // The signer: the certificate whose key verifies the CRL.
    X509 *signer = nullptr;
    std::string signerName;
    for (size_t k = 0; k < certs.size(); ++k) {
      EVP_PKEY *key = X509_get0_pubkey(certs[k].get());
      // The key decides, not the issuer name. The call returns 1 for a good signature and zero or
      // a negative value otherwise, hence the exact comparison.
      if (X509_CRL_verify(crl.get(), key) == 1) {
        signer = certs[k].get();
        // The root sits one past the run's own certificates. With certs {ca}, k = 0 names the ca
        // file and k = 1 names kRoot.
        signerName = k < c.certs.size() ? c.certs[k] : kRoot;
        break;
      }
    }
    ASSERT_NE(signer, nullptr);
    const Bytes serial = str_bytes(X509_get0_serialNumber(signer));
    EXPECT_EQ(Bytes(r->issuerCertSerial, r->issuerCertSerial + r->issuerCertSerialLen), serial);
    // This call compares names and key identifiers of the certificate with itself; it does not
    // verify the signature.
    const bool selfSigned = X509_check_issued(signer, signer) == X509_V_OK;
    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl.get());
    // Revoked serials are expected only when the CRL's signer is self-issued. For a CRL of a lower
    // CA the record must hold null and 0, even if that CRL revokes certificates.
    if (!selfSigned || stack_count(revoked) == 0) {
      EXPECT_EQ(r->revoked, nullptr);
      EXPECT_EQ(r->revokedCount, 0u);
    } else {
      ASSERT_EQ(r->revokedCount, stack_count(revoked));
      for (uint32_t k = 0; k < r->revokedCount; ++k) {
        const Bytes want = str_bytes(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, int(k))));
        EXPECT_EQ(Bytes(r->revoked[k].serial, r->revoked[k].serial + r->revoked[k].length), want);
      }
    }
    // valid: OpenSSL's verdict on the signer at thisUpdate with the run's
    // CRLs, except that a CRL issued later still counts here (a deliberate
    // difference: OpenSSL refuses a CRL that is not yet valid).
    PathQuery q{signerName, {kRoot}, c.certs, c.crls, r->thisUpdate};
    const int verdict = openssl_verify_path(q);
    // The conditional operator binds more loosely than ||, so both verdicts lead to 1 and any
    // other to 0. The verdict is streamed to show OpenSSL's error number on failure.
    EXPECT_EQ(r->valid, verdict == X509_V_OK || verdict == X509_V_ERR_CRL_NOT_YET_VALID ? 1u : 0u) << verdict;
  }
  // The verify time is the thisUpdate of the last CRL whose signer was found.
  EXPECT_EQ(ctx.ctx()->verifyTime, list->items[list->count - 1]->thisUpdate);
  // After decoding, the store holds each CRL of the run.
  EXPECT_EQ(ctx.ctx()->store->crls.count, c.crls.size());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CrlInfoInterop,
    ::testing::Values(RunCase{"root_and_ca", {P("crl-root"), P("crl-ca")}, {P("ca")}},
                      RunCase{"three_levels", {P("crl-root"), P("crl-ca"), P("crl-sub")}, {P("ca"), P("sub")}},
                      RunCase{"ca_crl_without_root_crl", {P("crl-ca")}, {P("ca")}},
                      RunCase{"revoked_ca_signs", {P("crl-root"), P("crl-ca-by-old-key")}, {P("ca-old")}},
                      RunCase{"root_crl_and_root_itself", {P("crl-root")}, {kRoot}}),
    [](const ::testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

// The state counts only when rc is 0; the refusal rows carry a 0 there that is not compared.
struct CompareCase {
  const char *name;
  const char *run1;
  const char *run2;
  uint32_t rc;
  uint32_t state;
};

void PrintTo(const CompareCase &c, std::ostream *os) {
  *os << c.name;
}

class CrlCompareRuns : public SigilHeapParamTest<CompareCase> {};

// As the loader compares two runs: one context per run, each trusting the root.
TEST_P(CrlCompareRuns, StateOrRefusal) {
  const CompareCase &c = GetParam();
  // Decoding replaces both the CRLs stored in a context and the list held by CrlRunCtx, so one
  // shared context would lose the first run before the comparison.
  CrlRunCtx ctx1, ctx2;
  ASSERT_EQ(ctx2.decode(sigil_host::pki_fixture(P(c.run2))), 0u);
  ASSERT_EQ(ctx1.decode(sigil_host::pki_fixture(P(c.run1))), 0u);
  // 99 is a marker: a refused comparison must leave the output as it was.
  uint32_t state = 99;
  EXPECT_EQ(SigilCrlCompare(ctx1.ctx(), ctx1.list(), ctx2.list(), &state), c.rc) << std::hex;
  EXPECT_EQ(state, c.rc == 0 ? c.state : 99u);
}

// Several pairs appear in both orders, and swapping the runs must swap FIRST_NEWER and
// SECOND_NEWER. A run that covers more issuers counts as the newer one, and a refusal applies
// whichever side holds the duplicate issuer.
INSTANTIATE_TEST_SUITE_P(
    Pairs, CrlCompareRuns,
    ::testing::Values(CompareCase{"same_run", "run", "run", 0, SIGIL_CRL_SAME},
                      CompareCase{"second_has_newer_ca_crl", "run-ca-old", "run", 0, SIGIL_CRL_SECOND_NEWER},
                      CompareCase{"first_has_newer_ca_crl", "run", "run-ca-old", 0, SIGIL_CRL_FIRST_NEWER},
                      CompareCase{"each_has_a_newer_crl", "run", "run-root-new", 0, SIGIL_CRL_EACH_NEWER},
                      CompareCase{"second_newer_root_crl", "run-ca-old", "run-root-new", 0, SIGIL_CRL_SECOND_NEWER},
                      CompareCase{"second_has_more_issuers", "run", "run-sub", 0, SIGIL_CRL_SECOND_NEWER},
                      CompareCase{"first_has_more_issuers", "run-sub", "run", 0, SIGIL_CRL_FIRST_NEWER},
                      CompareCase{"root_crl_only_first", "run-root-only", "run", 0, SIGIL_CRL_SECOND_NEWER},
                      CompareCase{"root_crl_only_second", "run", "run-root-only", 0, SIGIL_CRL_FIRST_NEWER},
                      CompareCase{"ca_crl_without_root_crl", "run", "run-ca-only", SIGIL_ERR_CRL_INFO_INVALID, 0},
                      CompareCase{"two_crls_of_one_issuer", "run", "run-dup", SIGIL_ERR_CRL_DUP_ISSUER, 0},
                      CompareCase{"two_crls_of_one_issuer_first", "run-dup", "run", SIGIL_ERR_CRL_DUP_ISSUER, 0}),
    [](const ::testing::TestParamInfo<CompareCase> &info) { return std::string(info.param.name); });

using CrlDecodeRefusals = SigilHeapTest;

// One context takes all three refusals in turn, so an earlier failure must not change the code
// returned by a later call.
TEST_F(CrlDecodeRefusals, StreamsWithoutCrlOrCertificate) {
  CrlRunCtx ctx;
  EXPECT_EQ(ctx.decode(sigil_host::pki_fixture(P("run-no-cert"))), SIGIL_ERR_CRL_DECODE);
  EXPECT_EQ(ctx.decode(sigil_host::pki_fixture(P("ca"))), SIGIL_ERR_CRL_COUNT);
  // The bytes 0x30 0x30 open a SEQUENCE of 48 bytes. The element nested in it again claims 48, but
  // only 46 remain after its header, so the input cannot be parsed as nested elements.
  EXPECT_EQ(ctx.decode(Bytes(64, 0x30)), SIGIL_ERR_CRL_DECODE);
  EXPECT_EQ(ctx.ctx()->store->crls.count, 0u);
}

// Another root's CA: its CRL gets a record, not a valid one.
TEST_F(CrlDecodeRefusals, CrlOfAnotherRootIsNotValid) {
  CrlRunCtx ctx;
  ASSERT_EQ(ctx.decode(concat({P("crl-other-root"), P("crl-other-ca"), P("other-ca"), P("other-root")})), 0u);
  ASSERT_EQ(ctx.list()->count, 2u);
  EXPECT_EQ(ctx.list()->items[0]->valid, 0u);  // its signer, the other root, was refused
  // With no signer found there is no serial to report.
  EXPECT_EQ(ctx.list()->items[0]->issuerCertSerialLen, 0u);
  EXPECT_EQ(ctx.list()->items[1]->valid, 0u);
  // Here the signer is found, so its two-byte serial is present, yet the record is still not
  // valid: finding a signer and trusting it are separate results.
  EXPECT_EQ(ctx.list()->items[1]->issuerCertSerialLen, 2u);
  uint32_t state = 0;
  // Even a list compared with itself is refused when its records are not valid.
  EXPECT_EQ(SigilCrlCompare(ctx.ctx(), ctx.list(), ctx.list(), &state), SIGIL_ERR_CRL_INFO_INVALID);
}

TEST_F(CrlDecodeRefusals, EachDecodeReplacesTheStoredCrls) {
  CrlRunCtx ctx;
  ASSERT_EQ(ctx.decode(sigil_host::pki_fixture(P("run-sub"))), 0u);
  EXPECT_EQ(ctx.ctx()->store->crls.count, 3u);
  ASSERT_EQ(ctx.decode(sigil_host::pki_fixture(P("run-root-only"))), 0u);
  // The first run left three CRLs, so a decode that appended would show four here.
  EXPECT_EQ(ctx.ctx()->store->crls.count, 1u);
  // The certificates stay.
  EXPECT_EQ(ctx.ctx()->store->certs.count, 3u);
}

}  // namespace
}  // namespace interop

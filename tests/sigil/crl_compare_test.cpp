// SigilCrlCompare on hand-made CRL-information lists, and the issuer text
// of InternalGetCrlIssuerName on hand-made names.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "sigil/cms/verify_ctx.h"
#include "sigil/pki/crl_info.h"
#include "sigil/sigil.h"
#include "tests/sigil/fixtures.h"
#include "tests/sigil/sigil_test_env.h"

namespace sigil_test {
namespace {

// Only the issuer and thisUpdate have to be given; `{"A", 10}` is a record without an issuer
// certificate serial and without revoked serials.
struct Rec {
  std::string issuer;
  int64_t thisUpdate;
  std::vector<uint8_t> issuerSerial = {};
  std::vector<std::vector<uint8_t>> revoked = {};
};

// Lists whose records live as long as the builder.
class Lists {
 public:
  // Turns the short records into the library's structures and links them by pointer. The returned
  // list belongs to the builder and must not be passed to SigilFreeCrlInfoList. Several lists may
  // come from one builder, as a later call leaves the earlier ones in place.
  SigilCrlInfoList *Make(const std::vector<Rec> &recs) {
    SigilCrlInfoList &list = lists_.emplace_back();
    list.size = SIGIL_CRL_INFO_LIST_SIZE;
    for (const Rec &r : recs) {
      SigilCrlInfo &info = infos_.emplace_back();
      info.valid = 1;
      info.thisUpdate = r.thisUpdate;
      info.nextUpdate = r.thisUpdate + 1000;
      // The record starts zeroed and at most size - 1 characters are copied, so the issuer text
      // stays NUL-terminated even when it is cut.
      std::strncpy(info.issuer, r.issuer.c_str(), sizeof(info.issuer) - 1);
      // The copy takes its length from the vector, so a serial used in a case has to fit the fixed
      // array of the record.
      std::copy(r.issuerSerial.begin(), r.issuerSerial.end(), info.issuerCertSerial);
      info.issuerCertSerialLen = static_cast<uint32_t>(r.issuerSerial.size());
      std::vector<SigilRevokedSerial> &serials = serials_.emplace_back();
      for (const auto &s : r.revoked) {
        SigilRevokedSerial &out = serials.emplace_back();
        std::copy(s.begin(), s.end(), out.serial);
        out.length = static_cast<uint32_t>(s.size());
      }
      // The address is taken only after the loop, because the vector may move its elements while
      // it grows. A record that revokes nothing gets null and a count of zero.
      info.revoked = serials.empty() ? nullptr : serials.data();
      info.revokedCount = static_cast<uint32_t>(serials.size());
      list.items[list.count++] = &info;
    }
    return &list;
  }

 private:
  // Deques, not vectors: adding at the end leaves existing elements where they are, and the lists
  // hold pointers to the records and serials.
  std::deque<SigilCrlInfoList> lists_;
  std::deque<SigilCrlInfo> infos_;
  std::deque<std::vector<SigilRevokedSerial>> serials_;
};

using CrlCompareTest = SigilCtxTest;

// An issuer that the other list lacks is tolerated in some cases and refused in others. With A at
// 10 in both, an additional B just makes its list the newer one. With A at 10 against 20 the
// second list is newer, but it lacks the first list's C, so the comparison is refused.
TEST_F(CrlCompareTest, StatesAndRefusals) {
  struct Case {
    const char *what;
    std::vector<Rec> list1;
    std::vector<Rec> list2;
    uint32_t rc;
    // Compared only when rc is SIGIL_OK. The 0 in the refused cases is a filler, as the loop then
    // expects the 77 it put there.
    uint32_t state;
  };
  // Records are paired by issuer and thisUpdate decides: with A at 10 against 20 and B at 9
  // against 5, each list is newer once. Where no issuer is shared, the first list has to revoke
  // the issuer certificate of the second: serial 42 is found among 41 and 42, but not in a list
  // with 41 alone. Serials match byte for byte, so 00 42 is not 42.
  const Case cases[] = {
      {"a list with itself", {{"A", 10}, {"B", 20}}, {{"A", 10}, {"B", 20}}, SIGIL_OK, SIGIL_CRL_SAME},
      {"second newer", {{"A", 10}}, {{"A", 20}}, SIGIL_OK, SIGIL_CRL_SECOND_NEWER},
      {"first newer", {{"A", 20}}, {{"A", 10}}, SIGIL_OK, SIGIL_CRL_FIRST_NEWER},
      {"each newer", {{"A", 10}, {"B", 9}}, {{"A", 20}, {"B", 5}}, SIGIL_OK, SIGIL_CRL_EACH_NEWER},
      {"second has one more issuer", {{"A", 10}}, {{"A", 10}, {"B", 10}}, SIGIL_OK, SIGIL_CRL_SECOND_NEWER},
      {"first has one more issuer", {{"A", 10}, {"B", 10}}, {{"A", 10}}, SIGIL_OK, SIGIL_CRL_FIRST_NEWER},
      {"other issuer, its CA revoked by the first",
       {{"A", 10, {}, {{0x41}, {0x42}}}},
       {{"B", 10, {0x42}}},
       SIGIL_OK,
       SIGIL_CRL_SAME},
      {"other issuer, not covered", {{"A", 10, {}, {{0x41}}}}, {{"B", 10, {0x42}}}, SIGIL_ERR_CRL_NOT_COVERED, 0},
      {"serial of another length", {{"A", 10, {}, {{0x00, 0x42}}}}, {{"B", 10, {0x42}}}, SIGIL_ERR_CRL_NOT_COVERED, 0},
      // Only the first record with revoked serials is asked.
      {"second revoking record not asked",
       {{"A", 10}, {"R1", 10, {}, {{0x41}}}, {"R2", 10, {}, {{0x42}}}},
       {{"B", 10, {0x42}}},
       SIGIL_ERR_CRL_NOT_COVERED,
       0},
      {"first revoking record after a plain one",
       {{"A", 10}, {"R1", 10, {}, {{0x42}}}},
       {{"B", 10, {0x42}}},
       SIGIL_OK,
       SIGIL_CRL_FIRST_NEWER},
      {"newer second misses an issuer",
       {{"A", 10}, {"C", 10}},
       {{"A", 20}, {"B", 10}, {"D", 10}},
       SIGIL_ERR_CRL_NOT_COVERED,
       0},
      {"each newer, first misses an issuer",
       {{"A", 10}, {"B", 9}},
       {{"A", 20}, {"B", 5}, {"C", 1}},
       SIGIL_ERR_CRL_NOT_COVERED,
       0},
      {"two empty issuers", {{"", 10}, {"", 11}}, {{"A", 10}}, SIGIL_ERR_CRL_DUP_ISSUER, 0},
      {"duplicate in the second", {{"A", 10}}, {{"A", 10}, {"A", 12}}, SIGIL_ERR_CRL_DUP_ISSUER, 0},
      {"issuer differs in case", {{"CN=a", 10}}, {{"CN=A", 20}}, SIGIL_ERR_CRL_NOT_COVERED, 0},
  };
  for (const Case &c : cases) {
    Lists lists;
    SigilCrlInfoList *list1 = lists.Make(c.list1);
    SigilCrlInfoList *list2 = lists.Make(c.list2);
    uint32_t state = 77;
    sigil_host::log_clear();
    // Read after both lists are built, so that only the comparison itself can move the counter.
    const uint64_t allocations = sigil_host::heap_allocations();
    EXPECT_EQ(SigilCrlCompare(ctx, list1, list2, &state), c.rc) << c.what;
    EXPECT_EQ(state, c.rc == SIGIL_OK ? c.state : 77u) << c.what;
    // The comparison allocates nothing; a logged refusal only its log entries.
    const auto &lines = sigil_host::log_lines();
    // A log entry consists of a text line and a code line. Counting the lines with "(err:" counts
    // each entry once, and each entry accounts for one allocation.
    const auto entries = std::count_if(lines.begin(), lines.end(),
                                       [](const std::string &l) { return l.find("(err:") != std::string::npos; });
    EXPECT_EQ(sigil_host::heap_allocations() - allocations, static_cast<uint64_t>(entries)) << c.what;
  }
}

TEST_F(CrlCompareTest, NotCoveredIsLogged) {
  Lists lists;
  uint32_t state = 0;
  sigil_host::log_clear();
  // Either argument may be built first; both lists come from one builder, which keeps them side by
  // side.
  EXPECT_EQ(SigilCrlCompare(ctx, lists.Make({{"A", 10}}), lists.Make({{"B", 10}}), &state), SIGIL_ERR_CRL_NOT_COVERED);
  EXPECT_TRUE(LogHas("(err:88200110)"));
}

TEST_F(CrlCompareTest, FreeIgnoresNull) {
  SigilFreeCrlInfoList(nullptr);
}

// A CRL record whose issuer has the given RDNs of (OID, value) attributes.
class IssuerName {
 public:
  // Fills the parsed name directly, without encoding or decoding a CRL, so a test can choose how
  // attributes are grouped into RDNs.
  explicit IssuerName(const std::vector<std::vector<std::pair<const char *, std::string>>> &rdns) {
    crl_.tbs.issuer.count = static_cast<uint32_t>(rdns.size());
    for (size_t i = 0; i < rdns.size(); i++) {
      SigilRdn &rdn = crl_.tbs.issuer.rdn[i];
      rdn.count = static_cast<uint32_t>(rdns[i].size());
      for (size_t j = 0; j < rdns[i].size(); j++) {
        // The attributes only point at these bytes. `keep_` owns them, and as a deque it does not
        // move them when more are added.
        const Bytes &oid = keep_.emplace_back(OidBytes(rdns[i][j].first));
        const Bytes &value = keep_.emplace_back(Text(rdns[i][j].second));
        rdn.attr[j].type = {static_cast<uint32_t>(oid.size()), 0, 0, 6, oid.data()};
        rdn.attr[j].value = {static_cast<uint32_t>(value.size()), 0, 0, 12, value.empty() ? nullptr : value.data()};
      }
    }
  }
  // The call has to return 0 even when the text comes out empty, so an unknown attribute type does
  // not show in the result code. The returned string is a copy and outlives the local record.
  std::string Text() {
    SigilCrlInfo record = {};
    EXPECT_EQ(InternalGetCrlIssuerName(&crl_, &record), 0u);
    return record.issuer;
  }

 private:
  static Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }
  SigilCrl crl_ = {};
  std::deque<Bytes> keep_;
};

TEST_F(CrlCompareTest, IssuerText) {
  const char *cn = oids::kCn;
  const char *o = oids::kOrg;
  const char *ou = "2.5.4.11";
  const char *c = "2.5.4.6";
  const char *l = "2.5.4.7";
  const char *st = "2.5.4.8";
  const char *email = "1.2.840.113549.1.9.1";
  // A comma separates attributes in the same way within an RDN and between RDNs, so the text does
  // not show the grouping.
  EXPECT_EQ(IssuerName({{{cn, "Signer"}}, {{o, "Org"}}}).Text(), "CN=Signer,O=Org");
  EXPECT_EQ(IssuerName({{{c, "DE"}, {st, "BY"}, {l, "M"}}, {{ou, "FW"}, {email, "a@b"}}}).Text(),
            "C=DE,S=BY,L=M,OU=FW,E=a@b");
  // A listed object identifier without a prefix of its own.
  EXPECT_EQ(IssuerName({{{cn, "A"}}, {{oids::kKeyUsage, "x"}}}).Text(), "CN=A,X=x");
  // An attribute type the library does not know drops the whole text.
  EXPECT_EQ(IssuerName({{{cn, "A"}}, {{"1.2.3.4", "x"}}}).Text(), "");
  // A name without RDNs gives the same empty text as one with an unknown attribute type.
  EXPECT_EQ(IssuerName({}).Text(), "");
  // What would pass 255 characters is left out for the rest of its RDN only.
  const std::string a(120, 'a');
  const std::string b(120, 'b');
  // "CN=" with 120 characters and ",O=" with 120 make 246. The next attribute needs 24 more, which
  // would give 270, so it is left out. The C=DE beside it would fit but is dropped with its RDN;
  // the one in the last RDN is added and brings the text to 251.
  EXPECT_EQ(IssuerName({{{cn, a}}, {{o, b}}, {{cn, "twenty characters..."}, {c, "DE"}}, {{c, "DE"}}}).Text(),
            "CN=" + a + ",O=" + b + ",C=DE");
}

}  // namespace
}  // namespace sigil_test

// Measurement into PCR 13, checked against the SHA-256 extend chain computed
// with OpenSSL.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>

#include "tests/devices/tpm_fixture.h"

namespace tpm_test {
namespace {

using Measure = TpmTest;
using Digest = std::array<uint8_t, 32>;

constexpr uint32_t kCcPcrExtend = 0x182;
constexpr uint32_t kCcPcrRead = 0x17E;

Digest sha256_of(const std::string &text) {
  Digest d{};
  SHA256(reinterpret_cast<const uint8_t *>(text.data()), text.size(), d.data());
  return d;
}

// PCR_new = SHA-256(PCR_old || digest), from a PCR of zeros.
Digest extend_chain(const std::vector<Digest> &digests) {
  // Each round hashes 64 bytes, the 32 of the PCR so far and then the 32 of the next digest, so
  // the order of the list matters. An empty list gives 32 zeros.
  Digest pcr{};
  for (const Digest &d : digests) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned int len = 0;
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx, pcr.data(), pcr.size());
    EVP_DigestUpdate(ctx, d.data(), d.size());
    // The old value went into the hash with the first update, so the result may overwrite it and
    // serve as input to the next round.
    EVP_DigestFinal_ex(ctx, pcr.data(), &len);
    EVP_MD_CTX_free(ctx);
  }
  return pcr;
}

// The driver logs the PCR in pieces, so one file is worth 35 entries: the title, 32 bytes of two
// hex digits each, a line end and the success line.
Lines pcr_lines(const Digest &pcr, const std::string &file) {
  Lines l = {"Pcr 13 sha256: "};
  for (uint8_t b : pcr) {
    char t[3];
    std::snprintf(t, sizeof(t), "%02x", b);
    l.push_back(t);
  }
  l.push_back("\r\n");
  l.push_back("Extend " + file + " hash to tpm success\r\n");
  return l;
}

TEST_F(Measure, PackageAndThreeFiles) {
  // The lists below hold bare pointers into these digests, which therefore have to live as long as
  // the cases.
  const Digest pkg = sha256_of("ospkg"), kernel = sha256_of("kernel"), initrd = sha256_of("initrd"),
               dtb = sha256_of("dtb");
  struct Case {
    TpmExtendList list;
    std::vector<Digest> digests;
  };
  const Case cases[] = {
      {{"os", 1, 13, {{"ospkg", pkg.data(), 4}, {}, {}}}, {pkg}},
      {{"os", 3, 13, {{"kernel", kernel.data(), 1}, {"initrd", initrd.data(), 2}, {"dtb", dtb.data(), 3}}},
       {kernel, initrd, dtb}},
      // An ACPI boot measures kernel and initrd only.
      {{"os", 2, 13, {{"kernel", kernel.data(), 1}, {"initrd", initrd.data(), 2}, {"dtb", dtb.data(), 3}}},
       {kernel, initrd}},
  };
  for (const Case &c : cases) {
    // A PCR can only be extended, not set back, so each case needs a power cycle and a new startup
    // for its chain to begin at zeros. The log is cleared last, so that it holds the lines of the
    // measurement alone.
    board.tpm().power_cycle();
    start_tpm();
    board.clear_log();
    ASSERT_EQ(tpm_extend_file_hash(&c.list), 0u) << log_dump();
    EXPECT_EQ(board.tpm().pcr_sha256(13), extend_chain(c.digests));
    // Each entry logs the PCR as it stands after that entry.
    Lines want;
    for (size_t i = 0; i < c.digests.size(); i++) {
      // The end of the range is exclusive: for i = 1 it covers digests 0 and 1, which is the PCR
      // after the second entry.
      Lines part = pcr_lines(extend_chain({c.digests.begin(), c.digests.begin() + static_cast<long>(i) + 1}),
                             c.list.entries[i].file_name);
      want.insert(want.end(), part.begin(), part.end());
    }
    EXPECT_EQ(log(), want);
  }
}

TEST_F(Measure, ListsRefusedBeforeAnythingIsSent) {
  const Digest d = sha256_of("x");
  struct Case {
    TpmExtendList list;
    Lines lines;
  };
  // Each list breaks one rule: a count of 4 with three slots, PCR 21, a null name at index 1, a
  // null address at index 2. The last two begin with valid entries, so they also show that the
  // whole list is checked before the first extend.
  const Case cases[] = {
      {{"os", 4, 13, {{"a", d.data(), 1}, {"b", d.data(), 2}, {"c", d.data(), 3}}},
       {"[ERROR] File cnts err(4)\r\n", "[ERROR] file pre_chk err(0x80e00003)\r\n"}},
      {{"os", 1, 21, {{"a", d.data(), 1}, {}, {}}},
       {"[ERROR] File pcr(21) err\r\n", "[ERROR] file pre_chk err(0x802b0001)\r\n"}},
      {{"os", 2, 13, {{"a", d.data(), 1}, {nullptr, d.data(), 2}, {}}},
       {"[ERROR] File name null, idx 1\r\n", "[ERROR] file pre_chk err(0xffffffff)\r\n"}},
      {{"os", 3, 13, {{"a", d.data(), 1}, {"b", d.data(), 2}, {"c", nullptr, 3}}},
       {"[ERROR] File c addr null, idx 2\r\n", "[ERROR] file pre_chk err(0x80e00003)\r\n"}},
  };
  start_tpm();
  for (const Case &c : cases) {
    board.clear_log();
    board.tpm().exchanges.clear();
    // The caller sees 0xFFFFFFFF for each of these lists; the code of the particular check appears
    // only in the log.
    EXPECT_EQ(tpm_extend_file_hash(&c.list), 0xFFFFFFFFu);
    EXPECT_EQ(log(), c.lines);
    EXPECT_TRUE(board.tpm().exchanges.empty());
  }
  // No list at all is refused the same way.
  board.clear_log();
  EXPECT_EQ(tpm_extend_file_hash(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(log(), (Lines{"[ERROR] file pre_chk err(0xffffffff)\r\n"}));
  EXPECT_TRUE(board.tpm().exchanges.empty());
  // An empty list is done at once.
  TpmExtendList empty = {"os", 0, 13, {}};
  EXPECT_EQ(tpm_extend_file_hash(&empty), 0u);
  // The TPM has been running since the start of this test, so a PCR of zeros shows that none of
  // the lists above extended it.
  EXPECT_EQ(board.tpm().pcr_sha256(13), Digest{});
}

// The second of three entries fails: the first stays extended, the third is not sent.
TEST_F(Measure, FailedEntryStopsTheList) {
  const Digest kernel = sha256_of("kernel"), initrd = sha256_of("initrd"), dtb = sha256_of("dtb");
  const TpmExtendList list = {
      "os", 3, 13, {{"kernel", kernel.data(), 1}, {"initrd", initrd.data(), 2}, {"dtb", dtb.data(), 3}}};
  struct Case {
    const char *name;
    uint32_t code;  // command to answer with an error
    // An entry sends one extend and then one read, so index 1 picks the command that belongs to
    // initrd for either code.
    size_t nth;     // which one of them (0-based)
    Bytes answer;
    std::string error;
  };
  const Case cases[] = {
      {"extend refused", kCcPcrExtend, 1, response(0x184, {}, 0x8002),
       "[ERROR] Pcr extend result code incorrect!, responseCode: 184\n"},
      {"read refused", kCcPcrRead, 1, response(0x1C4),
       "[ERROR] Pcr read result code incorrect!, responseCode: 1c4\r\n"},
      // The PCR value is taken only from a response long enough to hold it.
      {"read too short", kCcPcrRead, 1, response(0, Bytes(20, 0xEE)),
       "[ERROR] Pcr read response too short, len 30\r\n"},
  };
  for (const Case &c : cases) {
    board.tpm().power_cycle();
    start_tpm();
    size_t seen = 0;
    board.tpm().script = [&](const Bytes &cmd) -> std::optional<Bytes> {
      // The counter moves only when the code matches. The first match finds seen at 0 and goes on
      // to the TPM, the second finds 1 and gets the scripted answer, and later ones no longer
      // equal nth.
      if (command_code(cmd) == c.code && seen++ == c.nth) return c.answer;
      return std::nullopt;
    };
    board.tpm().exchanges.clear();
    board.clear_log();
    // The return value is the same whichever step of the entry failed; only the log tells them
    // apart.
    EXPECT_EQ(tpm_extend_file_hash(&list), 0x802B0303u) << c.name;
    Lines l = log();
    // The range of the last two entries is valid only with at least two in the log. The lines of
    // the successful kernel entry come before them and are not compared.
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(Lines(l.end() - 2, l.end()), (Lines{c.error, "[ERROR] initrd extend pcr err."})) << c.name;
    size_t extends = 0;
    // The comparison adds 1 for each extend sent: kernel and initrd make 2, and a third would mean
    // that dtb was sent after the failure.
    for (const auto &e : board.tpm().exchanges) extends += command_code(e.command) == kCcPcrExtend;
    // A scripted answer takes the place of the TPM's own, so a refused extend leaves the PCR at
    // kernel alone. When the read is what fails, the extend before it has already taken effect and
    // is not undone.
    const bool initrd_reached_tpm = c.code == kCcPcrRead;
    EXPECT_EQ(extends, 2u) << c.name;
    EXPECT_EQ(board.tpm().pcr_sha256(13), initrd_reached_tpm ? extend_chain({kernel, initrd}) : extend_chain({kernel}))
        << c.name;
  }
}

// Without start_tpm the TPM refuses the extend with code 0x100, and the list fails with the same
// value as for any other failed entry.
TEST_F(Measure, TpmNotStarted) {
  const Digest d = sha256_of("x");
  const TpmExtendList list = {"os", 1, 13, {{"ospkg", d.data(), 4}, {}, {}}};
  EXPECT_EQ(tpm_extend_file_hash(&list), 0x802B0303u);
  EXPECT_TRUE(logged("[ERROR] Pcr extend result code incorrect!, responseCode: 100\n"));
}

}  // namespace
}  // namespace tpm_test

// The loader's signature glue over a scripted signature library: which
// sub-files and CRL runs each verification gets, the flash CRL search, the
// candidate order of both areas, and the CRL copy for the kernel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/boot/boot_fixture.h"
#include "tests/boot/cmdline_inputs_fake.h"
#include "loader/boot/check/cms_verify.h"
#include "loader/boot/check/root_cert.h"
#include "tests/boot/check/sigil_fake.h"

namespace boot_test {
namespace {

using sigil_fake::g_script;
using sigil_fake::g_verified;

constexpr uint64_t kArea0 = 0x100000, kArea1 = 0x140000;
constexpr uint64_t kPssArea0 = 0x200000, kPssArea1 = 0x240000;
constexpr uint32_t kAreaSize = 0x2000;
constexpr uint64_t kKernelCrlAddr = kDdrBase + 0x3000000;

// A CRL element as the flash search expects it (tbsCertList of tbs_len
// content bytes, version, sha256WithRSAEncryption), with mark in its filler.
Bytes crl_element(uint8_t mark, uint32_t tbs_len = 0x90) {
  const uint8_t head[] = {0x02, 0x01, 0x01, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86,
                          0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00};
  Bytes tbs(head, head + sizeof head);
  tbs.resize(tbs_len, mark);
  Bytes tbs_el = tbs_len < 0x100 ? Bytes{0x30, 0x81, (uint8_t)tbs_len}
                                 : Bytes{0x30, 0x82, (uint8_t)(tbs_len >> 8), (uint8_t)tbs_len};
  tbs_el.insert(tbs_el.end(), tbs.begin(), tbs.end());
  tbs_el.insert(tbs_el.end(), 24, 0x5A);  // signature algorithm and value
  Bytes el = {0x30, 0x82, (uint8_t)(tbs_el.size() >> 8), (uint8_t)tbs_el.size()};
  el.insert(el.end(), tbs_el.begin(), tbs_el.end());
  return el;
}

// Large enough that a sub-file behind it passes the head's offset rule.
Bytes cert_element(uint8_t mark) {
  Bytes el = {0x30, 0x82, 0x01, 0x80};
  el.insert(el.end(), 0x180, mark);
  return el;
}

// A CRL and its issuer certificate back to back.
Bytes crl_run(uint8_t mark) {
  Bytes r = crl_element(mark);
  Bytes c = cert_element(mark);
  r.insert(r.end(), c.begin(), c.end());
  return r;
}

class CmsVerifyTest : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    sigil_fake::reset();
    g_cmdline_inputs = CmdlineInputs{};
    g_cmdline_inputs.crl_addr = kKernelCrlAddr;
    g_crl_to_kernel = CrlBlob{0, nullptr};
    g_crl_to_kernel_ready = 0;
    board.nor().image.resize(4u << 20);
    board.pcf().arrays["sb_sig_crl_area"] = {kArea0, kArea1};
    board.pcf().numbers["sb_sig_crl_area_size"] = kAreaSize;
    board.pcf().arrays["sb_sig_pss_crl_area"] = {kPssArea0, kPssArea1};
    board.pcf().numbers["sb_sig_pss_crl_area_size"] = kAreaSize;
  }

  // Flash CRL area at offset: erased, with data placed at pos.
  void put_area(uint64_t offset, const Bytes &data, uint32_t pos = 0x40) {
    std::copy(data.begin(), data.end(), board.nor().image.bytes.begin() + offset + pos);
  }
  void known(const Bytes &run, int age) { g_script.crl_age[run] = age; }

  Bytes sig = payload(400, 0x33);
  Bytes file_crl = crl_run(0xF0);
  Bytes old_file() {
    return osfile::build_file(
        {0, 0, {{osfile::kKernelId, payload(700)}, {osfile::kSigOldId, sig}, {osfile::kCrlOldId, file_crl}}});
  }
  Bytes new_file() { return osfile::build_file({0, 0, {{osfile::kKernelId, payload(700)}, {osfile::kSigNewId, sig}}}); }
  uint32_t verify(const Bytes &file, uint32_t type = BOOT_FILE_KERNEL) {
    put_file(type, file);
    return cms_verify_file(reinterpret_cast<const CcHead *>(mem(ctx.files[type].load_addr, file.size())), type);
  }
  Bytes kernel_crl() { return get(kKernelCrlAddr, g_crl_to_kernel.length); }
};

TEST_F(CmsVerifyTest, OldLayoutBootAreaOne) {
  board.boot_area = 1;
  Bytes dev = crl_run(0x11);
  known(dev, 5);
  put_area(kArea0, crl_run(0x22));  // the other area is not read
  put_area(kArea1, dev);
  ASSERT_EQ(verify(old_file()), 0u) << log_dump();
  ASSERT_EQ(g_verified.size(), 1u);
  const auto &v = g_verified[0];
  EXPECT_EQ(v.signature, sig);
  ASSERT_EQ(v.crls.size(), 2u);
  EXPECT_EQ(v.crls[0], file_crl);  // the file's own CRLs first
  EXPECT_EQ(v.crls[1], dev);
  ASSERT_EQ(v.certs.size(), 1u);
  EXPECT_EQ(v.certs[0], Bytes(g_root_cert_der, g_root_cert_der + g_root_cert_der_len));
  EXPECT_EQ(v.content_len, 700u);
  EXPECT_TRUE(logged("Update area1 crl\r\n"));
  EXPECT_TRUE(logged("Old CMS, len = 0x190\r\n"));
  EXPECT_EQ(sigil_fake::g_live_contexts, 0);
}

TEST_F(CmsVerifyTest, NewLayoutUsesItsOwnAreasAndNoFileCrl) {
  Bytes dev = crl_run(0x44);
  known(dev, 1);
  put_area(kArea0, crl_run(0x22));
  put_area(kPssArea0, dev);
  ASSERT_EQ(verify(new_file()), 0u) << log_dump();
  ASSERT_EQ(g_verified.size(), 1u);
  ASSERT_EQ(g_verified[0].crls.size(), 1u);
  EXPECT_EQ(g_verified[0].crls[0], dev);
  EXPECT_TRUE(logged("Find new sig file\r\n"));
  EXPECT_TRUE(logged("Update area0 crl\r\n"));
}

// An area size of 0, or one that does not fit 32 bits, is no area: nothing
// is read and the file is checked with its own CRLs, in either mode.
TEST_F(CmsVerifyTest, AreaSizeOfZeroOrBeyondFourGibCountsAsMissing) {
  Bytes dev = crl_run(0x11);
  known(dev, 5);
  put_area(kArea0, dev);
  put_area(kArea1, dev);
  const struct {
    uint64_t orv;
    const char *line;
  } modes[] = {{0, "Can not get crl 0 area size\r\n"}, {1, "[ERROR] Failed to get crl area size\r\n"}};
  for (const auto &m : modes) {
    for (uint64_t size : {uint64_t{0}, uint64_t{0x100000000}, uint64_t{0x100000000} + kAreaSize}) {
      sigil_fake::reset();
      known(dev, 5);
      board.pcf().numbers["sb_sig_board_crl_orv"] = m.orv;
      board.pcf().numbers["sb_sig_crl_area_size"] = size;
      board.clear_log();
      board.clear_calls();
      ASSERT_EQ(verify(old_file()), 0u) << m.orv << " " << std::hex << size;
      EXPECT_TRUE(logged(m.line)) << m.orv << " " << std::hex << size;
      EXPECT_EQ(board.call_count(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ), 0u) << m.orv << " " << std::hex << size;
      ASSERT_EQ(g_verified.size(), 1u);
      EXPECT_EQ(g_verified[0].crls, std::vector<Bytes>{file_crl}) << m.orv << " " << std::hex << size;
    }
  }
}

TEST_F(CmsVerifyTest, FileWithoutSignatureIsRefusedAtBegin) {
  Bytes f = osfile::build_simple(payload(500), osfile::kKernelId);
  EXPECT_EQ(verify(f), CMS_VERIFY_REFUSED);
  EXPECT_TRUE(logged("[ERROR] Can not find old CMS file, ret = -2126512116\r\n"));
  EXPECT_TRUE(logged("[ERROR] Can not find sig file\r\n"));
  EXPECT_TRUE(logged_part("[ERROR] Cms verify begin err"));
  EXPECT_TRUE(logged("[ERROR] Cms verify err, ret 0xffff000d\r\n"));
}

TEST_F(CmsVerifyTest, PackageContentCountFollowsAcpi) {
  Bytes pkg = osfile::build_package(payload(500), payload(300, 3), payload(200, 5), 0, {{osfile::kSigNewId, sig}});
  ASSERT_EQ(verify(pkg, BOOT_FILE_OSPKG), 0u);
  uint32_t three = osfile::get_be32(pkg, osfile::kOffSubs + 24 + 4) + osfile::get_be32(pkg, osfile::kOffSubs + 24 + 8);
  EXPECT_EQ(g_verified.back().content_len, three);
  EXPECT_TRUE(logged_part("Type4 src sub file num is 3"));
  board.pcf().numbers["acpi_boot_flag"] = 1;
  ASSERT_EQ(verify(pkg, BOOT_FILE_OSPKG), 0u);
  uint32_t two = osfile::get_be32(pkg, osfile::kOffSubs + 12 + 4) + osfile::get_be32(pkg, osfile::kOffSubs + 12 + 8);
  EXPECT_EQ(g_verified.back().content_len, two);
}

TEST_F(CmsVerifyTest, LibraryFailuresMapToTwoCodes) {
  struct Case {
    uint32_t sigil_fake::Script::*call;
    uint32_t expected;
    const char *line;
    const char *summary;
  } cases[] = {
      {&sigil_fake::Script::create, CMS_VERIFY_SETUP_FAILED, "[ERROR] Create ctx err, ret 0x88000001\r\n",
       "[ERROR] Cms ctx init err, ret 0xffff0009\r\n"},
      {&sigil_fake::Script::add_crl, CMS_VERIFY_SETUP_FAILED, "[ERROR] Add crl err, 0x88000001\r\n",
       "[ERROR] Cms ctx init err, ret 0xffff000a\r\n"},
      {&sigil_fake::Script::add_cert, CMS_VERIFY_SETUP_FAILED, "[ERROR] Add cert err, 0x88000001\r\n",
       "[ERROR] Cms ctx init err, ret 0xffff000b\r\n"},
      {&sigil_fake::Script::begin, CMS_VERIFY_REFUSED, "[ERROR] Cms verify begin err, ret 0x88000001\r\n",
       "[ERROR] Cms verify err, ret 0xffff000d\r\n"},
      {&sigil_fake::Script::update, CMS_VERIFY_REFUSED, "[ERROR] Cms verify update err, ret 0x88000001\r\n",
       "[ERROR] Cms verify err, ret 0xffff000e\r\n"},
      {&sigil_fake::Script::final_call, CMS_VERIFY_REFUSED, "[ERROR] Cms verify final err, ret 0x88000001\r\n",
       "[ERROR] Cms verify err, ret 0xffff000f\r\n"},
  };
  for (const auto &c : cases) {
    sigil_fake::reset();
    board.clear_log();
    g_script.*c.call = SIGIL_ERR_NO_MEMORY;
    EXPECT_EQ(verify(old_file()), c.expected) << c.line;
    EXPECT_TRUE(logged(c.line)) << c.line << log_dump();
    EXPECT_TRUE(logged(c.summary)) << c.summary;
    EXPECT_EQ(sigil_fake::g_live_contexts, 0) << c.line;
  }
  sigil_fake::reset();
  g_script.verdict = [](const sigil_fake::Verification &) { return 0u; };
  EXPECT_EQ(verify(old_file()), CMS_VERIFY_REFUSED);
  EXPECT_TRUE(logged("[ERROR] Cms sig not match, ret 0x0\r\n"));
  EXPECT_TRUE(logged("[ERROR] Cms verify err, ret 0xffff0010\r\n"));
}

class BothAreasTest : public CmsVerifyTest {
 protected:
  Bytes main_run = crl_run(0x01), back_run = crl_run(0x02);
  void SetUp() override {
    CmsVerifyTest::SetUp();
    board.pcf().numbers["sb_sig_board_crl_orv"] = 1;
    put_area(kArea0, main_run);
    put_area(kArea1, back_run, 0x80);
  }
  // The device CRL each verification got (empty: none).
  std::vector<Bytes> device_crls() {
    std::vector<Bytes> v;
    for (const auto &r : g_verified) v.push_back(r.crls.size() > 1 ? r.crls[1] : Bytes{});
    return v;
  }
};

TEST_F(BothAreasTest, NewerAreaFirst) {
  known(main_run, 1);
  known(back_run, 2);
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_TRUE(logged("Use back and main area crl\r\n"));
  EXPECT_TRUE(logged("Crl load times 2\r\n"));
  EXPECT_EQ(device_crls(), std::vector<Bytes>{back_run});
  EXPECT_TRUE(logged("Cms_sig verify area 0 success\r\n"));
}

TEST_F(BothAreasTest, EquallyNewComparesTwiceMainFirst) {
  known(main_run, 3);
  known(back_run, 3);
  g_script.verdict = [this](const sigil_fake::Verification &v) {
    return v.crls.size() > 1 && v.crls[1] == back_run ? 1u : 0u;
  };
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_TRUE(logged("Use main and back area crl\r\n"));
  EXPECT_EQ(count_lines("Crl comp integrity\r\n"), 2 + 2);  // two self-checks, two comparisons
  EXPECT_EQ(device_crls(), (std::vector<Bytes>{main_run, back_run}));
  EXPECT_TRUE(logged("Cms_sig verify area 0 err, 0xffff0013\r\n"));
  EXPECT_TRUE(logged("Cms_sig verify area 1 success\r\n"));
}

TEST_F(BothAreasTest, DeviceCrlsThatRefuseAreNotBypassedWithTheFilesOwn) {
  known(main_run, 1);
  known(back_run, 1);
  // Only the file's own CRL would let it pass.
  g_script.verdict = [](const sigil_fake::Verification &v) { return v.crls.size() == 1 ? 1u : 0u; };
  EXPECT_EQ(verify(old_file()), CMS_VERIFY_REFUSED);
  EXPECT_EQ(g_verified.size(), 2u);
  EXPECT_TRUE(logged("Cms_sig verify area 0 err, 0xffff0013\r\n"));
  EXPECT_TRUE(logged("Cms_sig verify area 1 err, 0xffff0013\r\n"));
  EXPECT_FALSE(logged("Clear dev crl to check cms\r\n"));
}

TEST_F(BothAreasTest, RunsThatCannotBeComparedRefuseWithoutARetry) {
  // Each run decodes on its own, but the library cannot say which is newer.
  known(main_run, 1);
  known(back_run, 2);
  g_script.compare_distinct = SIGIL_ERR_CRL_NOT_COVERED;
  g_script.verdict = [](const sigil_fake::Verification &v) { return v.crls.size() == 1 ? 1u : 0u; };
  EXPECT_EQ(verify(old_file()), CMS_VERIFY_REFUSED);
  EXPECT_TRUE(logged("Main and back area crl can not compare, do not use\r\n"));
  EXPECT_TRUE(logged("Crl load times 0\r\n"));
  EXPECT_TRUE(logged("[ERROR] Device crl refused the file, no retry without it\r\n"));
  EXPECT_FALSE(logged("Clear dev crl to check cms\r\n"));
  EXPECT_TRUE(g_verified.empty());
}

// A verification with the newer run that fails for want of memory (or any
// failure to find out), or finds the signer revoked, ends the tries: the
// older run must not judge alone. Another verdict against the newer run
// still lets the older one be tried.
TEST_F(BothAreasTest, OnlyAVerdictOtherThanRevokedLetsTheOlderRunBeTried) {
  using sigil_fake::Call;
  const char *const kUnchecked = "[ERROR] Cms verify could not be made, ret 0x%x, no other crl tried\r\n";
  const char *const kRevoked = "[ERROR] Area 0 crl revokes the signer, no other crl tried\r\n";
  struct Case {
    Call call;
    uint32_t code;
    const char *stop_line;  // null: the older run is tried, and passes
  };
  const Case cases[] = {
      {Call::kAddCrl, SIGIL_ERR_NO_MEMORY, kUnchecked},  {Call::kAddCert, SIGIL_ERR_NO_MEMORY, kUnchecked},
      {Call::kBegin, SIGIL_ERR_NO_MEMORY, kUnchecked},   {Call::kUpdate, SIGIL_ERR_GENERIC, kUnchecked},
      {Call::kFinal, SIGIL_ERR_PARAM, kUnchecked},       {Call::kBegin, SIGIL_ERR_CERT_REVOKED, kRevoked},
      {Call::kAddCrl, SIGIL_ERR_CRL_DECODE, nullptr},    {Call::kBegin, SIGIL_ERR_NO_CRL, nullptr},
      {Call::kFinal, SIGIL_ERR_SIG_VERIFY, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(c.call) << " code 0x" << std::hex << c.code);
    sigil_fake::reset();
    board.clear_log();
    known(main_run, 1);
    known(back_run, 2);
    const Bytes newer = back_run;
    g_script.fault = [&c, newer](Call call, const sigil_fake::Verification &v) {
      const bool with_newer = v.crls.size() > 1 && v.crls[1] == newer;
      return call == c.call && with_newer ? c.code : 0u;
    };
    const uint32_t r = verify(old_file());
    EXPECT_EQ(r == 0, c.stop_line == nullptr);
    EXPECT_EQ(logged("Cms_sig verify area 1 success\r\n"), c.stop_line == nullptr);
    if (c.stop_line != nullptr) {
      char line[96];
      std::snprintf(line, sizeof line, c.stop_line, c.code);
      EXPECT_TRUE(logged(line)) << log_dump();
    }
    EXPECT_FALSE(logged("Clear dev crl to check cms\r\n"));
    EXPECT_EQ(sigil_fake::g_live_contexts, 0);
  }
}

TEST_F(BothAreasTest, NoUsableDeviceCrlFallsBackToTheFilesOwn) {
  // Neither run decodes (unknown to the library).
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_TRUE(logged("Main and back area crl not exist or integrity\r\n"));
  EXPECT_TRUE(logged("Crl load times 0\r\n"));
  EXPECT_TRUE(logged("Clear dev crl to check cms\r\n"));
  ASSERT_EQ(g_verified.size(), 1u);
  EXPECT_EQ(g_verified[0].crls, std::vector<Bytes>{file_crl});
}

TEST_F(BothAreasTest, OneAreaAlone) {
  known(back_run, 1);
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_TRUE(logged("Get crls info ret -1, 0.\r\n"));
  EXPECT_TRUE(logged("Use back area crl\r\n"));
  EXPECT_EQ(device_crls(), std::vector<Bytes>{back_run});
}

// A configured device CRL area that cannot be read, held or checked refuses
// the file at once: judged by its own (possibly older) CRLs alone, a signer
// that the device CRL revokes would pass. Every verification would pass here.
TEST_F(CmsVerifyTest, UncheckableDeviceCrlAreaRefusesTheFile) {
  enum Fault { kRead, kBuffer, kSelfCheck, kCompare };
  struct Case {
    const char *what;
    uint64_t orv;
    Fault fault;
    uint64_t nth;      // the read or allocation that fails, from 0
    const char *line;  // the line on the way that says what failed
  } cases[] = {
      {"boot area: read", 0, kRead, 0, "[ERROR] Failed to copy crl from flash\r\n"},
      {"boot area: buffer", 0, kBuffer, 0, "[ERROR] Failed to malloc to load area crl\r\n"},
      {"boot area: self-check", 0, kSelfCheck, 0, "[ERROR] Crl comp integrity failed, ret 0x88000001\r\n"},
      {"both areas: read of area 0", 1, kRead, 0, "[ERROR] Failed to copy area0 crl from flash\r\n"},
      {"both areas: read of area 1", 1, kRead, 1, "[ERROR] Failed to copy area1 crl from flash\r\n"},
      {"both areas: buffer 0", 1, kBuffer, 0, "[ERROR] Failed to malloc to load area0 crl\r\n"},
      {"both areas: buffer 1", 1, kBuffer, 1, "[ERROR] Failed to malloc to load area1 crl\r\n"},
      {"both areas: self-checks", 1, kSelfCheck, 0, "Get crls info ret -65519, -65519.\r\n"},
      {"both areas: comparison", 1, kCompare, 0, "[ERROR] Crl comp integrity failed, ret 0x88000001\r\n"},
  };
  const uint64_t areas[2][2] = {{kArea0, kArea1}, {kPssArea0, kPssArea1}};
  const Bytes main_run = crl_run(0x01), back_run = crl_run(0x02);
  for (const auto &c : cases) {
    for (uint32_t layout : {CMS_LAYOUT_OLD, CMS_LAYOUT_NEW}) {
      const std::string what = std::string(c.what) + (layout == CMS_LAYOUT_NEW ? ", new layout" : ", old layout");
      sigil_fake::reset();
      board.clear_failures();
      board.clear_log();
      board.pcf().numbers["sb_sig_board_crl_orv"] = c.orv;
      put_area(areas[layout][0], main_run);
      put_area(areas[layout][1], back_run);
      known(main_run, 1);
      known(back_run, 2);
      switch (c.fault) {
        case kRead:
          board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, 5, c.nth, 1);
          break;
        case kBuffer:
          board.fail(BS_GROUP_SYS, BS_SYS_MALLOC, 0, c.nth, 1);
          break;
        case kSelfCheck:
          g_script.crl_age.clear();
          g_script.unknown_crl = SIGIL_ERR_NO_MEMORY;
          break;
        case kCompare:
          g_script.compare_distinct = SIGIL_ERR_NO_MEMORY;
          break;
      }
      const uint64_t live = board.heap().stats.live_blocks;
      EXPECT_EQ(verify(layout == CMS_LAYOUT_NEW ? new_file() : old_file()), CMS_VERIFY_SETUP_FAILED) << what;
      EXPECT_TRUE(logged(c.line)) << what << "\n" << log_dump();
      EXPECT_EQ(count_lines("[ERROR] Device crl can not be checked, file refused\r\n"), 1) << what;
      EXPECT_FALSE(logged("Cms init\r\n")) << what;
      EXPECT_TRUE(g_verified.empty()) << what;
      EXPECT_EQ(board.heap().stats.live_blocks, live) << what;
      EXPECT_EQ(sigil_fake::g_live_contexts, 0) << what;
    }
  }
}

// What is definitely so of the areas leaves the file to its own CRLs, in
// either mode: no areas configured, erased areas, runs the library finds
// wanting (undecodable, malformed, records without a valid issuer).
TEST_F(CmsVerifyTest, DefiniteAreaStatesLeaveTheFileToItsOwnCrls) {
  struct Case {
    const char *what;
    bool configured;
    bool runs;
    uint32_t decode;  // SigilDecodeCrl's verdict on the runs
    const char *line;
  } cases[] = {
      {"no area offsets", false, true, 0, "Can not get crl 0 area 0 addr\r\n"},
      {"erased areas", true, false, 0, "Not found crl magic, 0xffffffff\r\n"},
      {"runs that do not decode", true, true, SIGIL_ERR_CRL_DECODE, "[ERROR] Crl is not integrity, ret -2011168510\r\n"},
      {"malformed runs", true, true, SIGIL_ERR_DER_SEQUENCE, "[ERROR] Crl comp integrity failed, ret 0x88300401\r\n"},
      {"issuers not valid", true, true, SIGIL_ERR_CRL_INFO_INVALID,
       "[ERROR] Crl comp integrity failed, ret 0x88200106\r\n"},
  };
  for (const auto &c : cases) {
    for (uint64_t orv : {0u, 1u}) {
      const std::string what = std::string(c.what) + (orv == 1 ? ", both areas" : ", boot area");
      sigil_fake::reset();
      board.clear_log();
      board.nor().image.bytes.assign(board.nor().image.bytes.size(), 0xFF);
      board.pcf().numbers["sb_sig_board_crl_orv"] = orv;
      if (c.configured) {
        board.pcf().arrays["sb_sig_crl_area"] = {kArea0, kArea1};
      } else {
        board.pcf().arrays.erase("sb_sig_crl_area");
      }
      if (c.runs) {
        put_area(kArea0, crl_run(0x01));
        put_area(kArea1, crl_run(0x02));
      }
      g_script.unknown_crl = c.decode;
      EXPECT_EQ(verify(old_file()), 0u) << what << "\n" << log_dump();
      EXPECT_TRUE(logged(c.line)) << what << "\n" << log_dump();
      EXPECT_FALSE(logged("[ERROR] Device crl can not be checked, file refused\r\n")) << what;
      ASSERT_EQ(g_verified.size(), 1u) << what;
      EXPECT_EQ(g_verified[0].crls, std::vector<Bytes>{file_crl}) << what;
    }
  }
}

TEST_F(BothAreasTest, LeavesTheHeapAsItFoundIt) {
  known(main_run, 1);
  known(back_run, 2);
  board.pcf().numbers["crl_to_kernel_enable"] = 1;
  board.pcf().numbers["crl_to_kernel_size"] = 0x1000;
  uint64_t live = board.heap().stats.live_blocks;
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_GT(count_lines("Crl comp integrity\r\n"), 3);
  EXPECT_EQ(board.heap().stats.live_blocks, live);
}

class CrlFindTest : public CmsVerifyTest {
 protected:
  uint32_t find(const Bytes &area, CrlBlob *out) { return Crl_file_find(area.data(), out, (uint32_t)area.size()); }
  Bytes area_with(const Bytes &run, size_t pos = 0x20, size_t size = 0x800) {
    Bytes a(size, 0xFF);
    std::copy(run.begin(), run.end(), a.begin() + pos);
    return a;
  }
};

TEST_F(CrlFindTest, RunUpToErasedFlash) {
  Bytes run = crl_run(0x66);
  Bytes c2 = crl_element(0x67, 0x300);  // later CRLs may be larger
  run.insert(run.end(), c2.begin(), c2.end());
  known(run, 1);
  Bytes area = area_with(run);
  CrlBlob out{};
  ASSERT_EQ(find(area, &out), 0u) << log_dump();
  EXPECT_EQ(out.data, area.data() + 0x20);
  EXPECT_EQ(out.length, run.size());
}

TEST_F(CrlFindTest, Refusals) {
  Bytes good = crl_run(0x66);
  known(good, 1);
  Bytes big_tbs = crl_element(0x70, 300);
  Bytes near_start = area_with(good, 0);
  near_start.erase(near_start.begin());                 // the magic now at 11
  Bytes at_end = area_with(good, 0x800 - good.size());  // last element reaches the end
  struct Case {
    const char *what;
    Bytes area;
    uint32_t expected;
    const char *line;
  } cases[] = {
      {"too small", Bytes(10, 0x30), (uint32_t)-1, "Not found crl magic, 0xffffffff\r\n"},
      {"erased", Bytes(0x800, 0xFF), (uint32_t)-1, "Not found crl magic, 0xffffffff\r\n"},
      {"magic at 11", near_start, CRL_FIND_BAD_RUN, "[ERROR] Crl magic pos err 0xb, maxlen 0x7ff\r\n"},
      {"tbsCertList of 300", area_with(big_tbs), CRL_FIND_BAD_RUN, "[ERROR] Parse crl len err, 0x0\r\n"},
      {"unknown to the library", area_with(crl_run(0x99)), (uint32_t)-1,
       "[ERROR] Crl is not integrity, ret -2011168510\r\n"},
      {"element up to the area's end", at_end, (uint32_t)-1, "[ERROR] Crl is not integrity, ret -2011168510\r\n"},
  };
  for (const auto &c : cases) {
    board.clear_log();
    CrlBlob out{};
    EXPECT_EQ(find(c.area, &out), c.expected) << c.what;
    EXPECT_TRUE(logged(c.line)) << c.what << "\n" << log_dump();
  }
  CrlBlob out{};
  EXPECT_EQ(Crl_file_find(nullptr, &out, 100), (uint32_t)-1);
  EXPECT_TRUE(logged("[ERROR] Find crl file input para is null\r\n"));
}

class CrlToKernelTest : public CmsVerifyTest {
 protected:
  Bytes dev = crl_run(0x55);
  void SetUp() override {
    CmsVerifyTest::SetUp();
    board.pcf().numbers["crl_to_kernel_enable"] = 1;
    board.pcf().numbers["crl_to_kernel_size"] = 0x1000;
    put_area(kArea0, dev);
  }
};

TEST_F(CrlToKernelTest, FilesOlderCrlIsReplacedByTheDeviceCrl) {
  known(file_crl, 1);
  known(dev, 2);
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_TRUE(logged_part("Success to init crl to kernel, 0x83000000"));
  EXPECT_TRUE(logged("Copy crl to kernel success\r\n"));
  EXPECT_EQ(g_crl_to_kernel.length, dev.size());
  EXPECT_EQ(kernel_crl(), dev);
  // A later file with the same device CRL and an older own CRL changes nothing.
  board.clear_log();
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_FALSE(logged("Copy crl to kernel success\r\n"));
  EXPECT_EQ(kernel_crl(), dev);
}

TEST_F(CrlToKernelTest, RefusedFileLeavesNoCopy) {
  known(file_crl, 1);
  known(dev, 2);
  g_script.verdict = [](const sigil_fake::Verification &) { return 0u; };
  EXPECT_EQ(verify(old_file()), CMS_VERIFY_REFUSED);
  EXPECT_EQ(g_crl_to_kernel_ready, 0u);
  EXPECT_EQ(g_crl_to_kernel.length, 0u);
}

TEST_F(CrlToKernelTest, FirstCopyMustDecodeToo) {
  known(dev, 2);  // the file's own CRL is unknown to the library
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_TRUE(logged("[ERROR] Failed to compare board crl\r\n"));
  EXPECT_EQ(kernel_crl(), dev);  // the device CRL became the first copy
}

TEST_F(CrlToKernelTest, RunLongerThanTheAreaIsNotCopied) {
  board.pcf().numbers["crl_to_kernel_size"] = dev.size() - 1;
  known(file_crl, 1);
  known(dev, 2);
  ASSERT_EQ(verify(new_file()), 0u);  // new layout: device CRL alone
  board.clear_log();
  put_area(kPssArea0, dev);
  ASSERT_EQ(verify(new_file()), 0u);
  EXPECT_TRUE(logged("[ERROR] Failed to copy crl to kenel\r\n"));
  EXPECT_TRUE(logged("[ERROR] Failed to update device crl, ret = -1\r\n"));
  EXPECT_EQ(g_crl_to_kernel_ready, 0u);
}

TEST_F(CrlToKernelTest, AnAreaRunningPastTheDdrTopIsNotCopied) {
  // The area of 0x1000 bytes starts 0x800 bytes below the top; what lies
  // above the top is mapped here, as it may be on a board.
  board.pcf().numbers["crl_to_kernel_size"] = 0x1000;
  g_cmdline_inputs.ddr_top = kKernelCrlAddr + 0x800;
  known(file_crl, 1);
  known(dev, 2);
  const Bytes before = get(kKernelCrlAddr, 0x1000);
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_TRUE(logged("[ERROR] crl to kernel size 0x1000 exceeds the room 0x800 below the ddr top\r\n"));
  EXPECT_TRUE(logged("[ERROR] Failed to update device crl, ret = -1\r\n"));
  EXPECT_EQ(g_crl_to_kernel_ready, 0u);
  EXPECT_EQ(get(kKernelCrlAddr, 0x1000), before);
  g_cmdline_inputs.ddr_top = CmdlineInputs{}.ddr_top;
}

TEST_F(CrlToKernelTest, NoAddressOrSize) {
  known(file_crl, 1);
  known(dev, 2);
  g_cmdline_inputs.crl_addr_ok = false;
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_TRUE(logged("[ERROR] Find crl to kernel addr failed\r\n"));
  g_cmdline_inputs.crl_addr_ok = true;
  board.pcf().numbers.erase("crl_to_kernel_size");
  board.clear_log();
  ASSERT_EQ(verify(old_file()), 0u);
  EXPECT_TRUE(logged("[ERROR] Failed to find crl to kernel size\r\n"));
  EXPECT_EQ(g_crl_to_kernel_ready, 0u);
}

}  // namespace
}  // namespace boot_test

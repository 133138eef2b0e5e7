// Head readers: sub-file ranges never leave the data, 64-bit sums, text form of digests.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/boot/boot_fixture.h"
#include "loader/boot/check/cc_head.h"

namespace boot_test {
namespace {

class CcHeadTest : public BootFixture {
 protected:
  // A file of data_len bytes with the given entries (id, offset, length).
  Bytes file_with(uint32_t data_len, std::vector<std::array<uint32_t, 3>> entries, uint32_t sub_num = 0) {
    Bytes f(osfile::kHeadSize + (data_len == 0xFFFFFFFFu ? 0 : data_len), 0x5A);
    std::fill(f.begin(), f.begin() + osfile::kHeadSize, 0);
    osfile::put_be32(f, osfile::kOffSubNum, sub_num ? sub_num : (uint32_t)entries.size());
    for (size_t i = 0; i < entries.size() && i < 8; i++) {
      for (int k = 0; k < 3; k++) osfile::put_be32(f, osfile::kOffSubs + 12 * i + 4 * k, entries[i][k]);
    }
    osfile::put_be32(f, osfile::kOffDataLen, data_len);
    return f;
  }
  const CcHead *head(const Bytes &f) { return reinterpret_cast<const CcHead *>(f.data()); }
};

TEST_F(CcHeadTest, FileLenReadsInvalidAsZero) {
  EXPECT_EQ(cc_file_len(head(file_with(0x1234, {}))), 0x1234u);
  EXPECT_EQ(cc_file_len(head(file_with(0xFFFFFFFFu, {}))), 0u);
  EXPECT_EQ(cc_file_len(nullptr), 0u);
  EXPECT_TRUE(logged("[ERROR] Get cc file data input para is null\r\n"));
}

TEST_F(CcHeadTest, SubFileSizeCases) {
  struct Case {
    const char *what;
    uint32_t data_len;
    std::vector<std::array<uint32_t, 3>> entries;
    uint32_t n;
    uint32_t expect;
  } cases[] = {
      {"three entries, n 3: end of entry 2", 0x3000, {{1, 0, 0x100}, {2, 0x100, 0x200}, {3, 0x300, 0x400}}, 3, 0x700},
      {"n 1 of a signed file: end of the content", 0x3000, {{1, 0, 0x800}, {CC_ID_SIG_NEW, 0x800, 0x100}}, 1, 0x800},
      {"one entry: the data length", 0x3000, {{1, 0, 0x10}}, 1, 0x3000},
      {"n 0: the data length", 0x3000, {{1, 0, 0x10}, {2, 0x10, 0x10}}, 0, 0x3000},
      {"n above sub_num", 0x3000, {{1, 0, 0x10}, {2, 0x10, 0x10}}, 3, 0},
      {"end beyond the data", 0x1000, {{1, 0, 0x800}, {2, 0x800, 0x801}}, 2, 0},
      {"end wraps in 32 bits", 0x1000, {{1, 0, 0x10}, {2, 0xFFFFFF00u, 0x200}}, 2, 0},
      {"end 0xFFFFFFFF", 0x1000, {{1, 0, 0x10}, {2, 0xFFFFFFF0u, 0xF}}, 2, 0},
  };
  for (const auto &c : cases) {
    Bytes f = file_with(c.data_len, c.entries);
    EXPECT_EQ(cc_sub_file_size(head(f), c.n), c.expect) << c.what;
  }
  Bytes f = file_with(0x100, {{1, 0, 0x10}, {2, 0x10, 0x10}});
  EXPECT_EQ(cc_sub_file_size(head(f), 9), 0u);
  EXPECT_TRUE(logged("[ERROR] Get 9 file, only 2\r\n"));
  EXPECT_EQ(cc_sub_file_size(nullptr, 1), 0u);
  EXPECT_TRUE(logged("[ERROR] Get sub file size input para is null\r\n"));
}

TEST_F(CcHeadTest, SubFileGetCases) {
  struct Case {
    const char *what;
    uint32_t data_len;
    std::array<uint32_t, 3> entry;
    uint32_t expect;
  } cases[] = {
      {"inside", 0x2000, {7, 0x100, 0x200}, 0},
      {"length invalid", 0x2000, {7, 0x100, 0xFFFFFFFFu}, CC_ERR_INVALID},
      {"352 + offset beyond data", 0x2000, {7, 0x2000 - 300, 1}, CC_ERR_INVALID},
      {"length 0", 0x2000, {7, 0x100, 0}, CC_ERR_INVALID},
      {"ends past the data", 0x2000, {7, 0x100, 0x1F01}, CC_ERR_INVALID},
      {"offset + length wraps", 0x2000, {7, 0x10, 0xFFFFFFF8u}, CC_ERR_INVALID},
      {"data_len invalid counts as no data", 0xFFFFFFFFu, {7, 0, 0x10}, CC_ERR_INVALID},
  };
  for (const auto &c : cases) {
    Bytes f = file_with(c.data_len, {c.entry});
    CcSubFileInfo info{0xEE, 0xEE, nullptr};
    EXPECT_EQ(cc_sub_file_get(head(f), 7, &info), c.expect) << c.what;
    if (c.expect == 0) {
      EXPECT_EQ(info.data, f.data() + 352 + c.entry[1]);
      EXPECT_EQ(info.length, c.entry[2]);
      EXPECT_EQ(info.id, 7u);
    } else {
      EXPECT_EQ(info.data, nullptr) << c.what;
    }
  }
  Bytes f = file_with(0x2000, {{1, 0, 0x10}});
  CcSubFileInfo info{};
  EXPECT_EQ(cc_sub_file_get(head(f), 2, &info), CC_ERR_NO_ID);
  EXPECT_TRUE(logged("Get cc sub file(0x2) not match\r\n"));
  EXPECT_EQ(cc_sub_file_get(nullptr, 2, &info), CC_ERR_NULL);
}

TEST_F(CcHeadTest, SubFileGetSearchesOnlyEightEntries) {
  std::vector<std::array<uint32_t, 3>> entries;
  for (uint32_t i = 0; i < 8; i++) entries.push_back({100 + i, i * 0x10, 0x10});
  Bytes f = file_with(0x1000, entries, 12);
  // A ninth entry would sit in the reserved bytes right after the table.
  osfile::put_be32(f, osfile::kOffSubs + 96, 42);
  CcSubFileInfo info{};
  EXPECT_EQ(cc_sub_file_get(head(f), 107, &info), 0u);
  EXPECT_EQ(cc_sub_file_get(head(f), 42, &info), CC_ERR_NO_ID);
}

// A package may be loaded at any address: every reader gives the same
// answers for a head that is not 4-byte aligned (the sanitizer build halts
// on a misaligned field load).
TEST_F(CcHeadTest, ReadersWorkAtAnyAddress) {
  const Bytes f =
      file_with(0x3000, {{CC_ID_KERNEL, 0, 0x100}, {CC_ID_INITRD, 0x100, 0x200}, {CC_ID_SIG_NEW, 0x300, 0x40}});
  const uint32_t content[] = {CC_ID_KERNEL, CC_ID_INITRD};
  for (size_t at = 0; at < 8; at++) {
    SCOPED_TRACE(testing::Message() << "head at offset " << at);
    Bytes buf(at + f.size());
    std::copy(f.begin(), f.end(), buf.begin() + at);
    const CcHead *h = reinterpret_cast<const CcHead *>(buf.data() + at);
    EXPECT_EQ(cc_file_len(h), 0x3000u);
    EXPECT_EQ(cc_sub_file_size(h, 2), 0x300u);
    EXPECT_EQ(cc_sub_file_index(h, CC_ID_SIG_NEW), 2);
    EXPECT_EQ(cc_content_layout_check(h, 2, content, 2), 0);
    CcSubFileInfo info{};
    ASSERT_EQ(cc_sub_file_get(h, CC_ID_INITRD, &info), 0u);
    EXPECT_EQ(info.data, buf.data() + at + 352 + 0x100);
    EXPECT_EQ(info.length, 0x200u);
  }
}

TEST_F(CcHeadTest, HashToStr) {
  uint8_t digest[32];
  for (int i = 0; i < 32; i++) digest[i] = (uint8_t)(i * 9 + 0xA0);
  std::string expect = osfile::hex_upper(digest, 32);
  char buf[80];
  ASSERT_EQ(hash_to_str(buf, 65, digest), 0);
  EXPECT_EQ(std::string(buf), expect);
  std::memset(buf, 'x', sizeof(buf));
  EXPECT_EQ(hash_to_str(buf, 64, digest), -1);
  EXPECT_EQ(std::string(buf, 62), expect.substr(0, 62));
  EXPECT_EQ(buf[64], 'x');
  EXPECT_EQ(hash_to_str(buf, 0, digest), -1);
}

}  // namespace
}  // namespace boot_test

// CPLD register arithmetic: which bus word and which lane a register lands
// in for each stride and bus width. The kept stride and width live for the
// run, so every case runs in a child process of its own.
#include "loader/devices/cpld.h"

#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>

#include "tests/platform/platform_fixture.h"

namespace {

constexpr uint64_t kBase = 0x60000000;

struct LaneCase {
  std::optional<uint64_t> stride;  // "cpld_align"; absent: default 2
  std::optional<uint64_t> width;   // "lbc_align"; absent: default 4
  uint32_t reg;
  // The accesses of a write of 0xABCD over a word holding 0x11223344, then a
  // read back: "r|w offset width value", or the lines when it fails.
  std::string expected;
};

void PrintTo(const LaneCase &c, std::ostream *os) {
  *os << "reg 0x" << std::hex << c.reg;
}

class CpldTest : public PlatformTest {
 protected:
  Lines errors() {
    Lines out;
    for (const auto &line : log()) {
      if (line.rfind("[ERROR]", 0) == 0) out.push_back(line);
    }
    return out;
  }
};

class CpldLaneTest : public CpldTest, public ::testing::WithParamInterface<LaneCase> {
 protected:
  // What the write and read did, as text.
  std::string run_case(const LaneCase &c) {
    if (c.stride) board().pcf().numbers["cpld_align"] = *c.stride;
    if (c.width) board().pcf().numbers["lbc_align"] = *c.width;
    board().pcf().numbers["cpldbase"] = kBase;
    board().cpld().base = kBase;
    board().cpld().size = 0x1000;
    for (uint64_t off = 0; off < 0x1000; off += 4) {
      board().cpld().set_reg(off, 0x3344);
      board().cpld().set_reg(off + 2, 0x1122);
    }
    std::ostringstream s;
    int w = cpld_reg_write(c.reg, 0xABCD);
    uint16_t back = 0;
    int r = cpld_reg_read(c.reg, &back);
    s << std::hex;
    for (const sim::CpldAccess &a : board().cpld().log)
      s << (a.write ? "w " : "r ") << (a.addr - kBase) << " " << a.width << " " << a.value << "; ";
    s << "-> " << std::dec << w << " " << r << " " << std::hex << back;
    for (const auto &line : errors()) s << " | " << line;
    return s.str();
  }
};

TEST_P(CpldLaneTest, Accesses) {
  const LaneCase &c = GetParam();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    std::string text = run_case(c);
    ssize_t n = write(fds[1], text.data(), text.size());
    _exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CpldLaneTest,
                         ::testing::Values(
                             // Default stride 2, width 4: low lane of word 0x404, high lane of word 0x444.
                             LaneCase{std::nullopt, std::nullopt, 0x202,
                                      "r 404 4 11223344; w 404 4 1122abcd; r 404 4 1122abcd; -> 0 0 abcd"},
                             LaneCase{2, 4, 0x223, "r 444 4 11223344; w 444 4 abcd3344; r 444 4 abcd3344; -> 0 0 abcd"},
                             // 16-bit bus: one store, one load, no lane.
                             LaneCase{2, 2, 0x223, "w 446 2 abcd; r 446 2 abcd; -> 0 0 abcd"},
                             LaneCase{4, 4, 3, "r c 4 11223344; w c 4 1122abcd; r c 4 1122abcd; -> 0 0 abcd"},
                             // Stride 1: odd registers sit at lanes 8 and 24; the lane mask is
                             // 32 bits wide, so at 24 the register keeps only its low byte.
                             LaneCase{1, 4, 5, "r 4 4 11223344; w 4 4 11abcd44; r 4 4 11abcd44; -> 0 0 abcd"},
                             LaneCase{1, 4, 7, "r 4 4 11223344; w 4 4 cd223344; r 4 4 cd223344; -> 0 0 cd"},
                             LaneCase{2, 8, 1,
                                      "-> -1 -1 0 | [ERROR] Lbc write addr width is invalid, 8\r\n | "
                                      "[ERROR] Lbc read addr width is invalid, 8\r\n"}));

TEST_F(CpldTest, WithoutBaseEveryAccessFails) {
  board().cpld().base = kBase;
  uint16_t v = 0;
  EXPECT_EQ(cpld_reg_write(1, 2), -1);
  EXPECT_EQ(cpld_reg_read(1, &v), -1);
  EXPECT_TRUE(board().cpld().log.empty());
  EXPECT_EQ(errors(), Lines(2, "[ERROR] Get cpldbase config failedr\r\n"));
}

}  // namespace

// TFTP and FTP sources against real servers on loopback.
#include <gtest/gtest.h>

#include "tests/boot/boot_fixture.h"
#include "loader/boot/unpack/unpack.h"
#include "tests/boot/loopback_servers.h"

namespace boot_test {
namespace {

const char kUser[] = "tsruser";
// password_logged searches for this text, so it must not be part of any ordinary log line.
const char kPassword[] = "Pw-8r!x";

// Serves a temporary directory through a real TFTP or FTP server on loopback. SetUp fills ctx and
// the directory, start picks the protocol and brings the server up, and the load then runs through
// the simulated board's net service.
class NetLoadTest : public BootFixture {
 protected:
  ServeDir dir;
  LoopbackServer server;
  Bytes pkg = osfile::build_package(payload(0x5000, 1), payload(0x2000, 2), payload(0x300, 3));

  void SetUp() override {
    BootFixture::SetUp();
    ctx.file_mode = 1;
    std::strcpy(ctx.files[BOOT_FILE_OSPKG].file_name, "ospkg.bin");
    // The environment is not set up in these tests: the fields stay as given.
    std::strcpy(ctx.net_params.server_ip, "127.0.0.1");
    std::strcpy(ctx.net_params.user, kUser);
    std::strcpy(ctx.net_params.password, kPassword);
    dir.write("ospkg.bin", pkg.data(), pkg.size());
    dir.write("empty.bin", "", 0);
    // One byte more than the loader's normal room, so big.bin must be refused for its size alone.
    Bytes big(kPkgMaxSize + 1, 0x11);
    dir.write("big.bin", big.data(), big.size());
  }
  // Brings up one server and points both sides at it: the net model gets the port the server
  // reports, and ctx gets the matching load type. The skip leaves only this function, so callers
  // have to test IsSkipped and return themselves.
  void start(bool ftp) {
    std::string why;
    bool ok = ftp ? server.start_ftp(dir.path(), kUser, kPassword, &why) : server.start_tftp(dir.path(), &why);
    if (!ok) GTEST_SKIP() << why;
    (ftp ? sim::net_model().ftp_port : sim::net_model().tftp_port) = server.port();
    ctx.load_type = ftp ? LOAD_TYPE_FTP : LOAD_TYPE_TFTP;
  }
  void name(const char *file) { std::strcpy(ctx.files[BOOT_FILE_OSPKG].file_name, file); }
  // Looks through the board's log and also the net model's own record of transfers, since either
  // could repeat the login.
  bool password_logged() const {
    for (const auto &l : log()) {
      if (l.find(kPassword) != std::string::npos) return true;
    }
    for (const auto &t : sim::net_model().transfers) {
      if (t.find(kPassword) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(NetLoadTest, TftpRoundTripBootsThroughUnpack) {
  start(false);
  if (IsSkipped()) return;
  ASSERT_EQ(load_os_file(&ctx), 0u) << log_dump();
  EXPECT_EQ(get(kLoadAddr[BOOT_FILE_OSPKG], pkg.size()), pkg);
  EXPECT_TRUE(logged("Load OS from tftp\r\n"));
  // Attempts count from 0, so "try 0" is the first one and shows that no retry was needed.
  EXPECT_TRUE(logged("Tftp get  ospkg.bin, try 0 time\n\r"));
  char line[64];
  std::snprintf(line, sizeof line, "tftp get file size 0x%zx.\r\n", pkg.size());
  EXPECT_TRUE(logged(line));
  EXPECT_STREQ(g_trans_params.eth, "eth0");
  // The user set in ctx is not passed on for TFTP; the FTP test below expects it in the same
  // field.
  EXPECT_STREQ(g_trans_params.user, "");
  ASSERT_EQ(unpack_os_file(&ctx), 0u) << log_dump();
  EXPECT_EQ(get(kLoadAddr[BOOT_FILE_KERNEL], 0x5000), payload(0x5000, 1));
}

// Each file is tried three times, so its line must appear three times before the closing error.
// The codes are printed in hex: fffffffe is -2 and fffffffd is -3.
TEST_F(NetLoadTest, TftpFailures) {
  start(false);
  if (IsSkipped()) return;
  struct Case {
    const char *file;
    const char *line;
  } cases[] = {
      {"missing.bin", "[ERROR] tftp get fail.[fffffffe]\r\n"},
      // An empty file arrives with size 0, as over FTP.
      {"empty.bin", "tftp get file size 0x0.\r\n"},
      {"big.bin", "[ERROR] tftp get fail.[fffffffd]\r\n"},
  };
  for (const auto &c : cases) {
    board.clear_log();
    // The call count below is per file; without this the second round would see 6 calls.
    board.clear_calls();
    name(c.file);
    EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_NET) << c.file;
    EXPECT_EQ(count_lines(c.line), 3) << c.file << "\n" << log_dump();
    EXPECT_EQ(board.call_count(BS_GROUP_NET, BS_NET_TFTP_GET), 3u);
    std::string wrong = std::string("[ERROR] Tftp get ") + c.file + " from 127.0.0.1 wrong\n\r";
    EXPECT_TRUE(logged(wrong)) << log_dump();
  }
}

TEST_F(NetLoadTest, FtpRoundTripAndPasswordNeverLogged) {
  start(true);
  if (IsSkipped()) return;
  ASSERT_EQ(load_os_file(&ctx), 0u) << log_dump();
  EXPECT_EQ(get(kLoadAddr[BOOT_FILE_OSPKG], pkg.size()), pkg);
  EXPECT_TRUE(logged("Load OS from ftp\r\n"));
  EXPECT_TRUE(logged("Ftp get ospkg.bin, try 0 time\n\r"));
  EXPECT_STREQ(g_trans_params.user, kUser);
  EXPECT_FALSE(password_logged());
}

// FTP prints its codes as signed decimals. A wrong password and a missing file both give -2, so
// that line does not tell them apart. The empty file arrives without an error, but size 0 counts
// as a failed attempt.
TEST_F(NetLoadTest, FtpFailures) {
  start(true);
  if (IsSkipped()) return;
  struct Case {
    const char *what;
    const char *file;
    const char *password;
    const char *line;
  } cases[] = {
      {"wrong password", "ospkg.bin", "not-it", "[ERROR] ftp get fail.[-2]\r\n"},
      {"missing file", "missing.bin", kPassword, "[ERROR] ftp get fail.[-2]\r\n"},
      {"empty file", "empty.bin", kPassword, "ftp get file size 0x0.\r\n"},
      {"oversized file", "big.bin", kPassword, "[ERROR] ftp get fail.[-3]\r\n"},
  };
  for (const auto &c : cases) {
    board.clear_log();
    name(c.file);
    // Set again in each round, because the first row leaves a wrong password in ctx.
    std::strcpy(ctx.net_params.password, c.password);
    EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_NET) << c.what;
    EXPECT_EQ(count_lines(c.line), 3) << c.what << "\n" << log_dump();
    EXPECT_TRUE(logged(std::string("[ERROR] Ftp get ") + c.file + " from 127.0.0.1 wrong\n\r")) << c.what;
  }
  EXPECT_FALSE(password_logged());
}

// The room the loader gives is max_size: a file of exactly that size arrives,
// one byte more is refused by the service.
TEST_F(NetLoadTest, RoomBoundaries) {
  // 0x10000 is 65536 bytes. With TFTP's default block of 512 that is 128 full blocks, so the exact
  // file needs one more, empty block to end the transfer.
  const uint64_t room = 0x10000;
  Bytes exact(room, 0x21), over(room + 1, 0x22);
  dir.write("exact.bin", exact.data(), exact.size());
  dir.write("over.bin", over.data(), over.size());
  ctx.files[BOOT_FILE_OSPKG].max_size = room;
  for (bool ftp : {false, true}) {
    SCOPED_TRACE(ftp ? "ftp" : "tftp");
    // One server object serves both rounds, so the TFTP server has to end before the FTP server
    // starts.
    server.stop();
    start(ftp);
    if (IsSkipped()) return;
    name("exact.bin");
    EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), 0u) << log_dump();
    EXPECT_EQ(get(kLoadAddr[BOOT_FILE_OSPKG], room), exact);
    name("over.bin");
    EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_NET);
  }
}

// Reports success but delivers nothing, so the loader's own check of the size is tested without a
// server.
int empty_tftp_get(const char *, const char *, const char *, uint64_t, uint32_t *size) {
  *size = 0;
  return 0;
}

TEST_F(NetLoadTest, ServerAnsweringSizeZeroIsRetried) {
  ctx.load_type = LOAD_TYPE_TFTP;
  board.set_op_fn(BS_GROUP_NET, BS_NET_TFTP_GET, empty_tftp_get);
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_NET);
  // The return code 0 does not end the loop: a size of 0 is retried until the three attempts are
  // used up.
  EXPECT_EQ(count_lines("tftp get file size 0x0.\r\n"), 3);
  EXPECT_TRUE(logged("[ERROR] Tftp get ospkg.bin from 127.0.0.1 wrong\n\r"));
}

TEST_F(NetLoadTest, RetriesAndMissingService) {
  // No server needed: the service is failed or removed.
  ctx.load_type = LOAD_TYPE_TFTP;
  // Fails the first two attempts with -9, which the log shows as fffffff7. The third goes through
  // to the real service.
  board.fail(BS_GROUP_NET, BS_NET_TFTP_GET, -9, 0, 2);
  sim::net_model().tftp_port = 9;  // nothing listens: the third attempt fails too
  // Keeps the third attempt short; it is expected to fail and nothing is gained by waiting.
  sim::net_model().timeout_ms = 300;
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_NET);
  EXPECT_EQ(board.call_count(BS_GROUP_NET, BS_NET_TFTP_GET), 3u);
  EXPECT_TRUE(logged("[ERROR] tftp get fail.[fffffff7]\r\n"));
  EXPECT_TRUE(logged("Tftp get  ospkg.bin, try 2 time\n\r"));
  sim::net_model().timeout_ms = 3000;

  board.clear_log();
  // A missing operation is still tried three times, up to "try 2", but it returns no code, so no
  // "ftp get fail" line is logged.
  board.remove_op(BS_GROUP_NET, BS_NET_FTP_GET);
  ctx.load_type = LOAD_TYPE_FTP;
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_NET);
  EXPECT_TRUE(logged("Ftp get ospkg.bin, try 2 time\n\r"));
  EXPECT_FALSE(logged_part("ftp get fail"));
}

// Only an address libcurl cannot read as another host passes the guard:
// "0127.0.0.1" is octal to libcurl (87.0.0.1), "127.1" is 127.0.0.1.
TEST_F(NetLoadTest, ServerMustBeCanonicalLoopback) {
  ctx.load_type = LOAD_TYPE_TFTP;
  sim::net_model().tftp_port = 9;
  sim::net_model().timeout_ms = 200;
  for (const char *server : {"0127.0.0.1", "127.0.0.01", "127.0.0.010", "127.1", "127.0.1", "2130706433", "0x7f.0.0.1",
                             "+127.0.0.1", " 127.0.0.1", "127.0.0.1 ", "127.0.0.256", "127.0.0.1.", "127..0.1",
                             "128.0.0.1", "127.0.0.1:69", "localhost.", ""}) {
    std::strcpy(ctx.net_params.server_ip, server);
    // libcurl's result codes are not negative, so a value still at -100 afterwards proves that no
    // transfer was started.
    sim::net_model().last_curl_code = -100;
    board.clear_log();
    EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_NET) << server;
    EXPECT_TRUE(logged("[ERROR] tftp get fail.[ffffffff]\r\n")) << server << "\n" << log_dump();
    EXPECT_EQ(sim::net_model().last_curl_code, -100) << server << ": libcurl was asked";
  }
  // Canonical loopback addresses reach libcurl (nothing listens on port 9).
  for (const char *server : {"127.0.0.1", "127.255.0.9", "localhost"}) {
    std::strcpy(ctx.net_params.server_ip, server);
    sim::net_model().last_curl_code = -100;
    // The result is the same as for a refused address, because no server answers; only
    // last_curl_code shows that the guard let this one through.
    EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_NET) << server;
    EXPECT_NE(sim::net_model().last_curl_code, -100) << server;
  }
  sim::net_model().timeout_ms = 3000;
}

// A parameter too long for its field stops the load before the first attempt; it is not cut short.
TEST_F(NetLoadTest, TransferParametersMustFit) {
  ctx.load_type = LOAD_TYPE_FTP;
  std::strcpy(ctx.net_params.user, "a-user-name-of-25-chars!!");
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), 0xFFFFFFFFu);
  EXPECT_TRUE(logged("[ERROR] format trans param user failed.\r\n"));
  EXPECT_TRUE(logged("[ERROR] ftp jorb trans param set failed.\r\n"));
  EXPECT_EQ(board.call_count(BS_GROUP_NET, BS_NET_FTP_GET), 0u);
  // A user without a password is not an error, but the user field stays empty. The next call gives
  // both, and then the password is stored.
  EXPECT_EQ(trans_param_set("eth0", "127.0.0.1", "u", nullptr), 0);
  EXPECT_STREQ(g_trans_params.user, "");
  EXPECT_EQ(trans_param_set("eth0", "127.0.0.1", "u", "p"), 0);
  EXPECT_STREQ(g_trans_params.pswd, "p");
  // 19 characters and the terminating zero still fit the server field; the 20 characters of the
  // next call do not.
  EXPECT_EQ(trans_param_set("eth0", "1234567890123456789", nullptr, nullptr), 0);
  EXPECT_EQ(trans_param_set("eth0", "12345678901234567890", nullptr, nullptr), -1);
  EXPECT_TRUE(logged("[ERROR] format trans param srv_ip failed.\r\n"));
}

}  // namespace
}  // namespace boot_test

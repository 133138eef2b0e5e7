#include "loopback_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace boot_test {
namespace {

const char kTftpd[] = "/usr/sbin/in.tftpd";
const char kPython[] = "/usr/bin/python3";
// The directory and port come from argv, the login from the environment. The permissions 'elr'
// allow changing directory, listing and reading, but no writing. A zero auth_failed_timeout makes
// a wrong password fail at once instead of after a delay.
const char kFtpScript[] =
    "import logging, os, sys\n"
    "from pyftpdlib.authorizers import DummyAuthorizer\n"
    "from pyftpdlib.handlers import FTPHandler\n"
    "from pyftpdlib.servers import FTPServer\n"
    "logging.disable(logging.CRITICAL)\n"
    "a = DummyAuthorizer()\n"
    "a.add_user(os.environ['TSR_FTP_USER'], os.environ['TSR_FTP_PASS'], sys.argv[1], perm='elr')\n"
    "FTPHandler.authorizer = a\n"
    "FTPHandler.auth_failed_timeout = 0\n"
    "FTPServer(('127.0.0.1', int(sys.argv[2])), FTPHandler).serve_forever()\n";

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

uint16_t free_port(int type) {
  int fd = socket(AF_INET, type, 0);
  if (fd < 0) return 0;
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads it back. A failure
  // leaves the result at 0.
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env_add) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  // putenv keeps the pointer instead of copying, so the strings in env_add must live until execv.
  for (const auto &e : env_add) putenv(const_cast<char *>(e.c_str()));
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited from
  // the test process.
  _exit(127);
}

bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// A TFTP read request for a name that does not exist: any answer (an error
// packet) shows the server is listening.
bool tftp_answers(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in a = loopback(port);
  // Opcode 1 in two bytes, then the file name and the mode, each ended by a zero byte. sizeof
  // counts the literal's own terminator, which ends "octet".
  const char req[] = "\0\1probe-none\0octet";
  sendto(fd, req, sizeof req, 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
  pollfd p{fd, POLLIN, 0};
  bool ok = poll(&p, 1, 100) == 1;
  close(fd);
  return ok;
}

bool tcp_answers(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a = loopback(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

bool wait_ready(pid_t pid, bool (*probe)(uint16_t), uint16_t port) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    // A child that has already quit ends the wait now, not at the deadline.
    if (exited(pid)) return false;
    if (probe(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

bool LoopbackServer::start_tftp(const std::string &dir, std::string *why) {
  if (access(kTftpd, X_OK) != 0) {
    *why = "in.tftpd (tftpd-hpa) is not installed";
    return false;
  }
  if (geteuid() != 0) {
    *why = "in.tftpd needs root to chroot into its directory";
    return false;
  }
  port_ = free_port(SOCK_DGRAM);
  // -L keeps in.tftpd in the foreground, so pid_ stays the pid of the server itself. -s makes dir
  // its root, so clients ask for bare file names.
  pid_ = spawn({kTftpd, "-L", "-a", "127.0.0.1:" + std::to_string(port_), "-s", dir}, {});
  if (pid_ < 0 || !wait_ready(pid_, tftp_answers, port_)) {
    stop();
    *why = "in.tftpd did not come up";
    return false;
  }
  return true;
}

bool LoopbackServer::start_ftp(const std::string &dir, const std::string &user, const std::string &password,
                               std::string *why) {
  if (access(kPython, X_OK) != 0 || std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0) {
    *why = "python3-pyftpdlib is not installed";
    return false;
  }
  port_ = free_port(SOCK_STREAM);
  pid_ = spawn({kPython, "-c", kFtpScript, dir, std::to_string(port_)},
               {"TSR_FTP_USER=" + user, "TSR_FTP_PASS=" + password});
  if (pid_ < 0 || !wait_ready(pid_, tcp_answers, port_)) {
    stop();
    *why = "the FTP server did not come up";
    return false;
  }
  return true;
}

void LoopbackServer::stop() {
  // kill with -1 would signal every process it may reach, so the guard matters. Resetting pid_
  // below makes a repeated stop do nothing.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

ServeDir::ServeDir() {
  char tmpl[] = "/tmp/tessarin-serve-XXXXXX";
  char *d = mkdtemp(tmpl);
  path_ = d ? d : "/tmp";
  // mkdtemp creates the directory with mode 0700, which would shut out a server running as another
  // user.
  chmod(path_.c_str(), 0755);
}

ServeDir::~ServeDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, as a destructor needs.
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
}

void ServeDir::write(const std::string &name, const void *data, size_t len) const {
  std::string p = path_ + "/" + name;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char *>(data), (std::streamsize)len);
  out.close();
  chmod(p.c_str(), 0644);
}

}  // namespace boot_test

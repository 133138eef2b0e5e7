// Real TFTP (in.tftpd) and FTP (pyftpdlib) servers on free loopback ports,
// started and stopped by the test that uses them.
#ifndef TESSARIN_TESTS_BOOT_LOOPBACK_SERVERS_H
#define TESSARIN_TESTS_BOOT_LOOPBACK_SERVERS_H

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace boot_test {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer &) = delete;
  LoopbackServer &operator=(const LoopbackServer &) = delete;

  // Serve dir over TFTP. false with *why when the server cannot run here
  // (binary missing, not root) or did not come up.
  bool start_tftp(const std::string &dir, std::string *why);
  // Serve dir over FTP to one user; the password goes to the server through
  // its environment, never its command line.
  bool start_ftp(const std::string &dir, const std::string &user, const std::string &password, std::string *why);
  void stop();
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// A fresh directory under /tmp readable by the servers; removed with its
// files by the destructor.
class ServeDir {
 public:
  ServeDir();
  ~ServeDir();
  const std::string &path() const { return path_; }
  void write(const std::string &name, const void *data, size_t len) const;

 private:
  std::string path_;
};

}  // namespace boot_test

#endif

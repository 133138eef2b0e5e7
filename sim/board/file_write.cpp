#include "sim/board/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace sim {

bool write_file_bytes(const std::string &path, const void *data, size_t size, std::string *error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok && error != nullptr) *error = path + ": cannot write";
  return ok;
}

}  // namespace sim

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sim/board/file_write.h"
#include "sim/board/sim_board.h"

namespace sim {

bool FlashImage::load(const std::string &path, uint64_t size, std::string *error) {
  auto fail = [&](const std::string &why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("not a regular file");
  }
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  if (length > size) {
    close(fd);
    return fail(std::to_string(length) + " bytes, larger than the flash (" + std::to_string(size) + " bytes)");
  }
  // A whole image is read as the boot reads it, not up front.
  if (length == size && bytes.map_private(fd, static_cast<size_t>(size))) {
    close(fd);
    return true;
  }
  // A short image is the start of an erased device.
  bytes.assign(size, 0xFF);
  uint64_t done = 0;
  while (done < length) {
    const ssize_t n = read(fd, bytes.data() + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return fail(n < 0 ? std::strerror(errno) : "shorter than its size while reading");
    }
    done += static_cast<uint64_t>(n);
  }
  close(fd);
  return true;
}

bool FlashImage::save(const std::string &path, std::string *error) const {
  // A mapped image is its file already: rewriting it would put a new file
  // in place of the one the mapping writes, and every write is in the file's pages at once (forcing them to
  // the disk would only make the run wait).
  std::error_code ec;
  if (bytes.mapped() && std::filesystem::equivalent(bytes.file(), path, ec)) return true;
  // A new file renamed over the old one: a private mapping of it keeps its
  // pages.
  if (write_file_bytes(path, bytes.data(), bytes.size(), nullptr)) return true;
  if (error) *error = "cannot write flash image " + path;
  return false;
}

}  // namespace sim

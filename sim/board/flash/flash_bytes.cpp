#include "sim/board/flash/flash_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

FlashBytes::~FlashBytes() {
  drop_mapping();
}

void FlashBytes::drop_mapping() {
  if (map_ != nullptr) munmap(map_, map_size_);
  if (source_fd_ >= 0) close(source_fd_);
  map_ = nullptr;
  map_size_ = 0;
  shared_ = false;
  source_fd_ = -1;
  file_.clear();
}

FlashBytes &FlashBytes::operator=(const FlashBytes &other) {
  if (this != &other) *this = std::vector<uint8_t>(other.begin(), other.end());
  return *this;
}

FlashBytes &FlashBytes::operator=(std::vector<uint8_t> bytes) {
  // A mapped image keeps its file: what is assigned is written into it when
  // the size is the same.
  if (mapped() && bytes.size() == map_size_) {
    std::memcpy(map_, bytes.data(), bytes.size());
    return *this;
  }
  drop_mapping();
  owned_ = std::move(bytes);
  return *this;
}

void FlashBytes::unmap_into_memory() {
  if (map_ == nullptr) return;
  std::vector<uint8_t> copy(map_, map_ + map_size_);
  drop_mapping();
  owned_ = std::move(copy);
}

void FlashBytes::assign(size_t n, uint8_t v) {
  unmap_into_memory();
  owned_.assign(n, v);
}

void FlashBytes::resize(size_t n, uint8_t v) {
  unmap_into_memory();
  owned_.resize(n, v);
}

bool FlashBytes::map_private(int fd, size_t size) {
  if (size == 0) return false;
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return false;
  const int source = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (source < 0) {
    munmap(p, size);
    return false;
  }
  drop_mapping();
  std::vector<uint8_t>().swap(owned_);
  map_ = static_cast<uint8_t *>(p);
  map_size_ = size;
  source_fd_ = source;
  written_ = false;
  return true;
}

bool FlashBytes::copy_source_into(int fd) const {
  loff_t in = 0, out = 0;
  while (static_cast<size_t>(in) < map_size_) {
    const ssize_t n = copy_file_range(source_fd_, &in, fd, &out, map_size_ - static_cast<size_t>(in), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
  }
  return true;
}

bool FlashBytes::map_to_file(const std::string &path, std::string *error) {
  auto fail = [&](const char *what, int fd) {
    if (error) *error = path + ": " + what + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  };
  // Not truncated: an earlier run's file of the same size is written over,
  // which spares the host freeing and refilling its pages; cut to size below.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot write", fd);
  const FlashBytes &self = *this;
  const uint8_t *src = self.data();
  const size_t n = size();
  // An image its file still holds unchanged: the kernel copies the file.
  const bool copied = map_ != nullptr && !shared_ && !written_ && copy_source_into(fd);
  for (size_t done = copied ? n : 0; done < n;) {
    const ssize_t w = write(fd, src + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return fail("cannot write", fd);
    done += static_cast<size_t>(w);
  }
  if (ftruncate(fd, static_cast<off_t>(n)) != 0) return fail("cannot write", fd);
  if (n == 0) {
    close(fd);
    return true;  // nothing to map: stays an empty image in memory
  }
  void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return fail("cannot map", fd);
  close(fd);
  drop_mapping();
  map_ = static_cast<uint8_t *>(p);
  map_size_ = n;
  shared_ = true;
  file_ = path;
  std::vector<uint8_t>().swap(owned_);
  return true;
}

bool FlashBytes::equal(const FlashBytes &a, const uint8_t *b, size_t n) {
  return a.size() == n && (n == 0 || std::memcmp(a.data(), b, n) == 0);
}

}  // namespace sim

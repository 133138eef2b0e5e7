/*
 * Keeps an image's bytes either in owned_ or in a shared file mapping; a non-null map_ means the
 * mapping counts. map_to_file moves the image into a mapping, while assign, resize or an
 * assignment of another size brings it back to memory. The file then keeps the bytes it had, and
 * later writes no longer reach it.
 */
#include "sim/board/flash_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

FlashBytes::~FlashBytes() {
  if (map_ != nullptr) munmap(map_, map_size_);
}

FlashBytes &FlashBytes::operator=(const FlashBytes &other) {
  // Copies the bytes, not the mapping: a mapped target of equal size writes them into its own
  // file.
  if (this != &other) *this = std::vector<uint8_t>(other.begin(), other.end());
  return *this;
}

FlashBytes &FlashBytes::operator=(std::vector<uint8_t> bytes) {
  // A mapped image keeps its file: what is assigned is written into it when
  // the size is the same.
  if (map_ != nullptr && bytes.size() == map_size_) {
    std::memcpy(map_, bytes.data(), bytes.size());
    return *this;
  }
  if (map_ != nullptr) {
    munmap(map_, map_size_);
    map_ = nullptr;
    map_size_ = 0;
    file_.clear();
  }
  owned_ = std::move(bytes);
  return *this;
}

void FlashBytes::unmap_into_memory() {
  if (map_ == nullptr) return;
  // Copied before munmap, after which the old range can no longer be read.
  std::vector<uint8_t> copy(map_, map_ + map_size_);
  munmap(map_, map_size_);
  map_ = nullptr;
  map_size_ = 0;
  file_.clear();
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

bool FlashBytes::map_to_file(const std::string &path, std::string *error) {
  auto fail = [&](const char *what, int fd) {
    // errno is turned into text before close, which may change it.
    if (error) *error = path + ": " + what + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  };
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot write", fd);
  const uint8_t *src = data();
  const size_t n = size();
  for (size_t done = 0; done < n;) {
    const ssize_t w = write(fd, src + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return fail("cannot write", fd);
    done += static_cast<size_t>(w);
  }
  if (n == 0) {
    close(fd);
    return true;  // nothing to map: stays an empty image in memory
  }
  void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return fail("cannot map", fd);
  // The mapping stays valid without its descriptor.
  close(fd);
  // The old storage has to last until here, as src points into it while the file is written.
  if (map_ != nullptr) munmap(map_, map_size_);
  map_ = static_cast<uint8_t *>(p);
  map_size_ = n;
  file_ = path;
  // Swapping with an empty vector gives the memory back; clear would keep the capacity.
  std::vector<uint8_t>().swap(owned_);
  return true;
}

bool FlashBytes::sync() const {
  return map_ == nullptr || msync(map_, map_size_, MS_SYNC) == 0;
}

bool FlashBytes::equal(const FlashBytes &a, const uint8_t *b, size_t n) {
  return a.size() == n && (n == 0 || std::memcmp(a.data(), b, n) == 0);
}

}  // namespace sim

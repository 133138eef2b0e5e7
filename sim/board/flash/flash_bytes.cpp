#include "sim/board/flash/flash_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/board/file_write.h"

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
  fill_pending_ = false;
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
  // Whatever was mapped is replaced whole: the file keeps its bytes.
  drop_mapping();
  std::vector<uint8_t>().swap(owned_);
  fill_pending_ = true;
  fill_size_ = n;
  fill_value_ = v;
}

void FlashBytes::resize(size_t n, uint8_t v) {
  fill_now();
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
  fill_pending_ = false;
  map_ = static_cast<uint8_t *>(p);
  map_size_ = size;
  source_fd_ = source;
  written_ = false;
  return true;
}

void FlashBytes::read_at(size_t offset, void *dst, size_t len) const {
  if (fill_pending_) {
    std::memset(dst, fill_value_, len);
    return;
  }
  // A shared mapping and its file are the same pages; an unwritten private
  // mapping still equals its file.
  if (map_ != nullptr && source_fd_ >= 0 && (shared_ || !written_)) {
    size_t done = 0;
    while (done < len) {
      const ssize_t n =
          pread(source_fd_, static_cast<uint8_t *>(dst) + done, len - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the mapping gives all of it then
      done += static_cast<size_t>(n);
    }
    if (done == len) return;
  }
  std::memcpy(dst, data() + offset, len);
}

bool FlashBytes::map_into(size_t offset, void *dst, size_t len) const {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t at = reinterpret_cast<uintptr_t>(dst);
  if (map_ == nullptr || source_fd_ < 0 || (!shared_ && written_) || at % page != offset % page) return false;
  const uintptr_t first = (at + page - 1) / page * page, last = (at + len) / page * page;
  if (first >= last) return false;
  // Populated while read-only, so the pages are the file's (a writable
  // private mapping would be populated by copying them), then opened for
  // writing: a write copies its page.
  void *p = mmap(reinterpret_cast<void *>(first), last - first, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE,
                 source_fd_, static_cast<off_t>(offset + (first - at)));
  if (p == MAP_FAILED || mprotect(p, last - first, PROT_READ | PROT_WRITE) != 0) {
    // The range may hold no memory now: give it fresh pages and copy.
    (void)mmap(reinterpret_cast<void *>(first), last - first, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0);
    read_at(offset, dst, len);
    return true;
  }
  read_at(offset, dst, first - at);
  read_at(offset + (last - at), reinterpret_cast<uint8_t *>(last), at + len - last);
  return true;
}

bool FlashBytes::map_to_file(const std::string &path, std::string *error) {
  auto fail = [&](const char *what) {
    if (error) *error = path + ": " + what + ": " + std::strerror(errno);
    return false;
  };
  // A new file renamed over whatever sits at path: a link there is not
  // followed, a FIFO not opened.
  OutputFile out;
  if (!out.create(path, nullptr)) return fail("cannot write");
  const int fd = out.fd();
  const FlashBytes &self = *this;
  const uint8_t *src = self.data();
  const size_t n = size();
  // An image its file still holds unchanged: cloned, or copied by the kernel.
  const bool copied = map_ != nullptr && !shared_ && !written_ && copy_file_contents(source_fd_, fd, n);
  for (size_t done = copied ? n : 0; done < n;) {
    const ssize_t w = write(fd, src + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return fail("cannot write");
    done += static_cast<size_t>(w);
  }
  if (ftruncate(fd, static_cast<off_t>(n)) != 0) return fail("cannot write");
  if (n == 0) return out.commit(error);  // nothing to map: stays an empty image in memory
  void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return fail("cannot map");
  if (!out.commit(error)) {
    munmap(p, n);
    return false;
  }
  drop_mapping();
  map_ = static_cast<uint8_t *>(p);
  map_size_ = n;
  shared_ = true;
  source_fd_ = out.release();  // kept for read_at
  file_ = path;
  std::vector<uint8_t>().swap(owned_);
  fill_pending_ = false;
  return true;
}

bool FlashBytes::equal(const FlashBytes &a, const uint8_t *b, size_t n) {
  return a.size() == n && (n == 0 || std::memcmp(a.data(), b, n) == 0);
}

}  // namespace sim

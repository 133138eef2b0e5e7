// The bytes of a flash image: held in memory, or a shared mapping of a file
// that every write lands in at once (the file is the image; a forked boot's
// writes are the parent's too, and a boot that dies leaves what it wrote).
// An image loaded whole from a file is a private (copy-on-write) mapping of
// it until then: the bytes are not read up front, and an image nobody wrote
// is copied into its output file by the kernel.
// Used like a std::vector<uint8_t> of fixed contents.
#ifndef TESSARIN_SIM_BOARD_FLASH_BYTES_H
#define TESSARIN_SIM_BOARD_FLASH_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class FlashBytes {
 public:
  FlashBytes() = default;
  FlashBytes(const FlashBytes &other) : owned_(other.begin(), other.end()) {}
  FlashBytes &operator=(const FlashBytes &other);
  FlashBytes &operator=(std::vector<uint8_t> bytes);
  ~FlashBytes();

  // Every write goes through the non-const accessors: they mark a private
  // mapping as no longer its file's copy.
  uint8_t *data() {
    written_ = true;
    return map_ != nullptr ? map_ : owned_.data();
  }
  const uint8_t *data() const { return map_ != nullptr ? map_ : owned_.data(); }
  size_t size() const { return map_ != nullptr ? map_size_ : owned_.size(); }
  bool empty() const { return size() == 0; }
  uint8_t *begin() { return data(); }
  uint8_t *end() { return data() + size(); }
  const uint8_t *begin() const { return data(); }
  const uint8_t *end() const { return data() + size(); }
  uint8_t &operator[](size_t i) { return data()[i]; }
  const uint8_t &operator[](size_t i) const { return data()[i]; }
  operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }

  // n bytes of value v (in memory: a mapping is given up).
  void assign(size_t n, uint8_t v);
  // Keeps the first bytes; new ones are v (in memory: a mapping is given up).
  void resize(size_t n, uint8_t v = 0);

  // The first size bytes of the open file fd (at least that long), as a
  // private mapping; false when it cannot be mapped (the bytes are as before).
  bool map_private(int fd, size_t size);

  // Writes the bytes to the file at path (created or truncated) and from then
  // on works on a shared mapping of it. false with *error; the bytes stay
  // in memory then.
  bool map_to_file(const std::string &path, std::string *error);
  bool mapped() const { return map_ != nullptr && shared_; }
  // A private mapping of the file it was loaded from.
  bool file_backed() const { return map_ != nullptr && !shared_; }
  // The mapped file's path, empty when in memory.
  const std::string &file() const { return file_; }

  friend bool operator==(const FlashBytes &a, const FlashBytes &b) { return equal(a, b.data(), b.size()); }
  friend bool operator==(const FlashBytes &a, const std::vector<uint8_t> &b) { return equal(a, b.data(), b.size()); }

 private:
  static bool equal(const FlashBytes &a, const uint8_t *b, size_t n);
  void unmap_into_memory();
  void drop_mapping();
  bool copy_source_into(int fd) const;

  std::vector<uint8_t> owned_;
  uint8_t *map_ = nullptr;
  size_t map_size_ = 0;
  bool shared_ = false;
  // A private mapping's file, kept open; written_: someone may have written.
  int source_fd_ = -1;
  bool written_ = false;
  std::string file_;
};

}  // namespace sim

#endif

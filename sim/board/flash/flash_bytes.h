// The bytes of a flash image: held in memory, or a shared mapping of a file
// that every write lands in at once (the file is the image; a forked boot's
// writes are the parent's too, and a boot that dies leaves what it wrote).
// An image loaded whole from a file is a private (copy-on-write) mapping of
// it until then: the bytes are not read up front, and an image nobody wrote
// is cloned (or, where the filesystem cannot, copied by the kernel) into its
// output file. Reads through read_at come from the file where it holds the
// bytes, so no page of a large image is mapped in for them.
// An image filled with one value (an erased device) takes its memory only
// when its bytes are first asked for, so one replaced before then (a board
// profile's image) never touches its pages.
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
  FlashBytes(const FlashBytes &other)
      : owned_(other.fill_pending_ ? std::vector<uint8_t>() : std::vector<uint8_t>(other.begin(), other.end())),
        fill_pending_(other.fill_pending_),
        fill_size_(other.fill_size_),
        fill_value_(other.fill_value_) {}
  FlashBytes &operator=(const FlashBytes &other);
  FlashBytes &operator=(std::vector<uint8_t> bytes);
  ~FlashBytes();

  // Every write goes through the non-const accessors: they mark a private
  // mapping as no longer its file's copy.
  uint8_t *data() {
    written_ = true;
    fill_now();
    return map_ != nullptr ? map_ : owned_.data();
  }
  const uint8_t *data() const {
    fill_now();
    return map_ != nullptr ? map_ : owned_.data();
  }
  size_t size() const { return map_ != nullptr ? map_size_ : fill_pending_ ? fill_size_ : owned_.size(); }
  bool empty() const { return size() == 0; }
  uint8_t *begin() { return data(); }
  uint8_t *end() { return data() + size(); }
  const uint8_t *begin() const { return data(); }
  const uint8_t *end() const { return data() + size(); }
  uint8_t &operator[](size_t i) { return data()[i]; }
  const uint8_t &operator[](size_t i) const { return data()[i]; }
  operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }

  // Copies len bytes at offset (inside the image) to dst: from the file
  // when it holds the image's bytes, else from memory.
  void read_at(size_t offset, void *dst, size_t len) const;

  // Puts the len bytes at offset at dst like read_at, mapping the whole
  // pages among them from the file copy-on-write (private to this process,
  // no copy until written). For dst inside memory of this process's own
  // mappings that may be replaced (simulated DDR), and only when dst and
  // offset lie alike within a page; false, nothing done, when the file does
  // not hold the bytes or there are no whole pages to map.
  bool map_into(size_t offset, void *dst, size_t len) const;

  // n bytes of value v (in memory: a mapping is given up).
  void assign(size_t n, uint8_t v);
  // Keeps the first bytes; new ones are v (in memory: a mapping is given up).
  void resize(size_t n, uint8_t v = 0);

  // The first size bytes of the open file fd (at least that long), as a
  // private mapping; false when it cannot be mapped (the bytes are as before).
  bool map_private(int fd, size_t size);

  // Writes the bytes as a new file put in place of whatever sits at path
  // and from then on works on a shared mapping of it. false with *error; the bytes stay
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

  // Makes a pending fill's bytes.
  void fill_now() const {
    if (!fill_pending_) return;
    owned_.assign(fill_size_, fill_value_);
    fill_pending_ = false;
  }

  mutable std::vector<uint8_t> owned_;
  // assign(n, v) not yet carried out: the image is fill_size_ bytes of
  // fill_value_.
  mutable bool fill_pending_ = false;
  size_t fill_size_ = 0;
  uint8_t fill_value_ = 0;
  uint8_t *map_ = nullptr;
  size_t map_size_ = 0;
  bool shared_ = false;
  // The mapped file, kept open (for a private mapping: the file it was
  // loaded from); written_: someone may have written a private mapping.
  int source_fd_ = -1;
  bool written_ = false;
  std::string file_;
};

}  // namespace sim

#endif

/*
 * Builds and checks environment images in memory for the storage tests. make_copy lays out a
 * zeroed header, NUL-terminated entries and an end mark, then has seal store the checksum of all
 * bytes after the header. checksum_ok reseals a duplicate and compares, while entries_of walks the
 * same layout back into strings.
 */
#include "tests/storage/env_image.h"

#include <openssl/sha.h>

#include <cstring>

#include "tests/storage/crc_ref.h"

namespace envimg {

namespace {
void put_le(uint8_t *p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

void seal(Mode mode, std::vector<uint8_t> &copy) {
  const uint32_t h = header_size(mode);
  if (mode == Mode::kCrc32) {
    put_le(copy.data(), crc32_ref(copy.data() + h, copy.size() - h), 4);
  } else {
    SHA256(copy.data() + h, copy.size() - h, copy.data() + 8);
  }
}

bool checksum_ok(Mode mode, const std::vector<uint8_t> &copy) {
  // Bytes outside both digest and data, such as 40-263 in SHA-256 mode, are duplicated too, so
  // they can't cause a mismatch.
  std::vector<uint8_t> sealed = copy;
  seal(mode, sealed);
  return sealed == copy;
}

std::vector<uint8_t> make_copy(Mode mode, uint64_t size, const std::vector<std::string> &entries, uint16_t version,
                               uint8_t filler) {
  std::vector<uint8_t> copy(size, filler);
  const uint32_t h = header_size(mode);
  std::memset(copy.data(), 0, h);
  put_le(copy.data() + 4, version, 2);
  // The field counts KiB: 0x2000 bytes are stored as 8.
  put_le(copy.data() + 6, size >> 10, 2);
  size_t pos = h;
  for (const auto &e : entries) {
    std::memcpy(copy.data() + pos, e.data(), e.size());
    pos += e.size();
    copy[pos++] = 0;
  }
  // With a nonzero filler, this byte is what stops entries_of.
  copy[pos] = 0;
  seal(mode, copy);
  return copy;
}

std::vector<std::string> entries_of(Mode mode, const std::vector<uint8_t> &copy) {
  std::vector<std::string> out;
  size_t pos = header_size(mode);
  while (pos < copy.size() && copy[pos] != 0) {
    size_t end = pos;
    while (end < copy.size() && copy[end] != 0) ++end;
    out.emplace_back(reinterpret_cast<const char *>(copy.data() + pos), end - pos);
    pos = end + 1;
  }
  return out;
}

std::set<std::string> as_set(const std::vector<std::string> &entries) {
  return {entries.begin(), entries.end()};
}

}  // namespace envimg

// Building and reading environment copies as they lie on NOR flash, with
// checksums computed independently of the product.
#ifndef TESSARIN_TESTS_STORAGE_ENV_IMAGE_H
#define TESSARIN_TESTS_STORAGE_ENV_IMAGE_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace envimg {

enum class Mode { kCrc32, kSha256 };

inline uint32_t header_size(Mode m) {
  return m == Mode::kCrc32 ? 8u : 264u;
}

// A copy of size bytes whose data area holds the entries, an end mark and
// then filler; checksum valid unless corrupt is set.
std::vector<uint8_t> make_copy(Mode mode, uint64_t size, const std::vector<std::string> &entries, uint16_t version = 1,
                               uint8_t filler = 0);
// Recompute the checksum of a copy in place.
void seal(Mode mode, std::vector<uint8_t> &copy);
bool checksum_ok(Mode mode, const std::vector<uint8_t> &copy);
// Entries up to the end mark (or the end of the data area).
std::vector<std::string> entries_of(Mode mode, const std::vector<uint8_t> &copy);
std::set<std::string> as_set(const std::vector<std::string> &entries);

}  // namespace envimg

#endif

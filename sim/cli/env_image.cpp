/*
 * Reads the environment copies inside a NOR image into name and value lists, and builds such a
 * copy from a list. A layout made from the configuration numbers fixes offsets, size and header
 * kind for both directions. Decoding bounds the copy, compares its checksum and splits the data
 * area at NUL bytes; encoding fills a zeroed buffer and seals it last. seal and sealed cover the
 * same bytes, everything after the header, so they must change together.
 */
#include "sim/cli/env_image.h"

#include <algorithm>

#include "bounded/bounded.h"
#include "platform/platform.h"
#include "loader/storage/crc.h"

namespace simcli {
namespace {

uint64_t number_or(const std::map<std::string, uint64_t> &numbers, const char *key, uint64_t fallback) {
  auto it = numbers.find(key);
  return it == numbers.end() ? fallback : it->second;
}

void put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The top byte is widened before its shift: as a plain int, a byte of 0x80 or more shifted by 24
// would reach the sign bit.
uint32_t get_le32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Checksum of the data area into the header, as the loader keeps it.
void seal(std::vector<uint8_t> &copy, const EnvLayout &layout) {
  // The header stays out of the checksum, which is stored there itself. With the default size and
  // a SHA-256 header, 0x80000 - 264 = 524024 bytes are covered.
  const uint8_t *data = copy.data() + layout.header_size();
  uint64_t len = layout.size - layout.header_size();
  if (layout.crc_mode) {
    uint32_t crc = 0;
    (void)crc32_calc(data, static_cast<uint32_t>(len), &crc);
    put_le32(copy.data(), crc);
  } else {
    sha256_calc(data, len, copy.data() + 8);
  }
}

// The caller must have checked that layout.size bytes lie at copy and that the size exceeds the
// header; otherwise len would wrap.
bool sealed(const uint8_t *copy, const EnvLayout &layout) {
  const uint8_t *data = copy + layout.header_size();
  uint64_t len = layout.size - layout.header_size();
  if (layout.crc_mode) {
    uint32_t crc = 0;
    (void)crc32_calc(data, static_cast<uint32_t>(len), &crc);
    return crc == get_le32(copy);
  }
  uint8_t digest[SHA256_DIGEST_LEN] = {};
  sha256_calc(data, len, digest);
  return std::equal(digest, digest + SHA256_DIGEST_LEN, copy + 8);
}

}  // namespace

EnvLayout env_layout_from_numbers(const std::map<std::string, uint64_t> &numbers) {
  EnvLayout layout;
  layout.main_offset = number_or(numbers, "envmainoffset", 0);
  layout.back_offset = number_or(numbers, "envbackoffset", 0);
  layout.size = number_or(numbers, "envsize", 0x80000);
  layout.crc_mode = number_or(numbers, "env_crc", 0) == 1;
  return layout;
}

EnvCopy env_decode_copy(std::span<const uint8_t> image, uint64_t offset, const EnvLayout &layout) {
  EnvCopy copy;
  // The offset is compared before it is subtracted, so the remainder cannot wrap, and offset +
  // size is never formed, which could overflow. A refused copy keeps present and valid false.
  if (layout.size <= layout.header_size() || offset > image.size() || layout.size > image.size() - offset) {
    return copy;
  }
  copy.present = true;
  const uint8_t *base = image.data() + offset;
  // A bad checksum does not stop decoding: the entries are still listed, and chosen() is what
  // passes such a copy over.
  copy.valid = sealed(base, layout);
  const uint8_t *p = base + layout.header_size();
  const uint8_t *end = base + layout.size;
  // An empty text is the end mark: "a=1", NUL, "b=2", NUL, NUL gives two entries.
  while (p < end && *p != 0) {
    const uint8_t *nul = std::find(p, end, 0);
    std::string entry(p, nul);
    copy.raw.push_back(entry);
    auto eq = entry.find('=');
    if (eq == std::string::npos) {
      // Kept with an empty value so that entries and raw share their indexes, which
      // env_loader_value relies on.
      copy.entries.emplace_back(entry, "");
    } else {
      copy.entries.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    p = (nul == end) ? end : nul + 1;
  }
  return copy;
}

const EnvCopy *EnvState::chosen() const {
  if (main.valid) return &main;
  if (back.valid) return &back;
  return nullptr;
}

EnvState env_decode(std::span<const uint8_t> image, const EnvLayout &layout) {
  EnvState state;
  state.main = env_decode_copy(image, layout.main_offset, layout);
  state.back = env_decode_copy(image, layout.back_offset, layout);
  return state;
}

bool env_encode_copy(const EnvEntries &entries, const EnvLayout &layout, std::vector<uint8_t> *copy,
                     std::string *error) {
  if (layout.size <= layout.header_size()) {
    *error = "envsize is not larger than the environment header";
    return false;
  }
  // The zero fill supplies each entry's NUL and the end mark; the loop below writes neither.
  copy->assign(layout.size, 0);
  // Version 3 and the size in KiB, as in a copy the loader rebuilt.
  (*copy)[4] = 3;
  (*copy)[6] = static_cast<uint8_t>(layout.size >> 10);
  (*copy)[7] = static_cast<uint8_t>(layout.size >> 18);
  uint64_t pos = layout.header_size();
  for (const auto &[name, value] : entries) {
    // pos stays below layout.size, as each accepted entry leaves at least one byte, so the
    // subtraction in the check cannot wrap. With 16 bytes left, 14 characters are the longest
    // entry that fits.
    std::string entry = name + "=" + value;
    // The entry, its NUL and the end mark must fit.
    if (entry.size() + 2 > layout.size - pos) {
      *error = "environment entries do not fit into envsize";
      return false;
    }
    std::copy(entry.begin(), entry.end(), copy->begin() + static_cast<std::ptrdiff_t>(pos));
    pos += entry.size() + 1;
  }
  seal(*copy, layout);
  return true;
}

const std::string *env_find(const EnvEntries &entries, const std::string &name) {
  for (const auto &entry : entries) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}

const std::string *env_loader_value(const EnvCopy &copy, const std::string &name, bool last) {
  const std::string prefix = name + "=";
  const std::string *found = nullptr;
  for (size_t i = 0; i < copy.raw.size(); i++) {
    // The prefix includes '=', so looking up "boot" matches neither "bootdelay=3" nor a bare
    // "boot".
    if (copy.raw[i].compare(0, prefix.size(), prefix) != 0) continue;
    found = &copy.entries[i].second;
    if (!last) break;
  }
  return found;
}

uint64_t env_loader_number(const std::string *value) {
  if (value == nullptr) return 0;
  const bool hex = value->size() >= 2 && (*value)[0] == '0' && ((*value)[1] == 'x' || (*value)[1] == 'X');
  return str_to_ulong(value->c_str(), hex ? 16 : 10);
}

}  // namespace simcli

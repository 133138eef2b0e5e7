// Host view of the flash environment inside a NOR image: where the copies
// lie, decoding a copy's entries, and encoding entries into a fresh copy
// (for generated board profiles).
#ifndef TESSARIN_SIM_CLI_ENV_IMAGE_H
#define TESSARIN_SIM_CLI_ENV_IMAGE_H

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace simcli {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

struct EnvLayout {
  uint64_t main_offset = 0;
  uint64_t back_offset = 0;
  uint64_t size = 0x80000;
  bool crc_mode = false;  // CRC-32 header of 8 bytes, else SHA-256 header of 264
  uint64_t header_size() const { return crc_mode ? 8 : 264; }
};

// The layout the loader reads from these configuration numbers ("envmainoffset",
// "envbackoffset", "env_crc", "envsize"); absent keys take the loader's defaults.
EnvLayout env_layout_from_numbers(const std::map<std::string, uint64_t> &numbers);

struct EnvCopy {
  bool present = false;  // the copy lies inside the image
  bool valid = false;    // its checksum matches
  EnvEntries entries;    // in flash order, up to the end mark
  // The entries as stored: one without '=' is no entry to the loader.
  std::vector<std::string> raw;
};

EnvCopy env_decode_copy(std::span<const uint8_t> image, uint64_t offset, const EnvLayout &layout);

// The copy the loader would work with: main when valid, else back.
struct EnvState {
  EnvCopy main;
  EnvCopy back;
  const EnvCopy *chosen() const;
};
EnvState env_decode(std::span<const uint8_t> image, const EnvLayout &layout);

// One whole copy (layout.size bytes) holding entries, with its checksum, or
// false with *error when they do not fit.
bool env_encode_copy(const EnvEntries &entries, const EnvLayout &layout, std::vector<uint8_t> *copy,
                     std::string *error);

// The value of name in entries, or null.
const std::string *env_find(const EnvEntries &entries, const std::string &name);

// The value the loader's lookup gives for name: the first stored entry that
// begins with name and '=' (or the last such entry when `last`), or null.
const std::string *env_loader_value(const EnvCopy &copy, const std::string &name, bool last = false);

// A value as the loader reads it as a number: the whole text in base 16 when
// it begins with "0x" or "0X", else base 10, with the loader's own routine.
uint64_t env_loader_number(const std::string *value);

}  // namespace simcli

#endif

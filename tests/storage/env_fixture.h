// An environment on the simulated NOR flash: configuration keys, copies
// placed on flash and read back, and the writes the product made.
#ifndef TESSARIN_TESTS_STORAGE_ENV_FIXTURE_H
#define TESSARIN_TESTS_STORAGE_ENV_FIXTURE_H

#include <cstring>

#include "bounded/bounded.h"

#include "loader/storage/env.h"
#include "loader/storage/env_store.h"
#include "tests/storage/env_image.h"
#include "tests/storage/storage_fixture.h"

// Places environment copies on the simulated NOR flash and reads the outcome back from three
// places: the flash image, the recorded write calls and the product's working copy in memory.
// configure() comes first, because it gives the product its layout and sets the mode and copy_size
// by which the helpers build, cut out and check copies.
class EnvTest : public StorageBoardTest {
 public:
  // The two lie 0x100000 apart, so copies up to that size do not overlap.
  static constexpr uint64_t kMain = 0x200000;
  static constexpr uint64_t kBack = 0x300000;

 protected:
  void configure(envimg::Mode m, uint64_t size) {
    mode = m;
    copy_size = size;
    board.pcf().numbers["envmainoffset"] = kMain;
    board.pcf().numbers["envbackoffset"] = kBack;
    board.pcf().numbers["env_crc"] = m == envimg::Mode::kCrc32 ? 1 : 0;
    board.pcf().numbers["envsize"] = size;
  }
  // Writes straight into the image, so write_offsets() does not see it. The copy must fit between
  // offset and the end of the image.
  void put(uint64_t offset, const std::vector<uint8_t> &copy) {
    std::memcpy(board.nor().image.bytes.data() + offset, copy.data(), copy.size());
  }
  void put_both(const std::vector<std::string> &entries) {
    put(kMain, envimg::make_copy(mode, copy_size, entries));
    put(kBack, envimg::make_copy(mode, copy_size, entries));
  }
  std::vector<uint8_t> flash_copy(uint64_t offset) {
    const auto &b = board.nor().image.bytes;
    return {b.begin() + offset, b.begin() + offset + copy_size};
  }
  std::vector<std::string> flash_entries(uint64_t offset) { return envimg::entries_of(mode, flash_copy(offset)); }
  bool flash_good(uint64_t offset) { return envimg::checksum_ok(mode, flash_copy(offset)); }
  // Offsets of the NOR writes since the last clear_calls.
  std::vector<uint64_t> write_offsets() const {
    std::vector<uint64_t> out;
    for (const auto &c : board.calls(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE)) out.push_back(c.args[1]);
    return out;
  }
  // The working copy as it would go to flash.
  std::vector<uint8_t> working_copy() const {
    // Without a buffer there is no working copy, and the result is empty. The length otherwise
    // comes from the product's store, not from the fixture's copy_size.
    if (g_env_store.buffer == nullptr) return {};
    return {g_env_store.buffer, g_env_store.buffer + g_env_store.copy_size};
  }
  std::vector<std::string> working_entries() const { return envimg::entries_of(mode, working_copy()); }

  envimg::Mode mode = envimg::Mode::kCrc32;
  uint64_t copy_size = 0x1000;
};

#endif

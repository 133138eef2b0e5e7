// The NOR and NAND models: their images, the NOR power cut and NAND read
// failures.
#ifndef TESSARIN_SIM_BOARD_FLASH_FLASH_MODELS_H
#define TESSARIN_SIM_BOARD_FLASH_FLASH_MODELS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/flash/flash_bytes.h"

namespace sim {

// Byte image of a flash device. NOR images start erased (0xFF), NAND ones too.
struct FlashImage {
  FlashBytes bytes;
  void resize(uint64_t size) { bytes.assign(size, 0xFF); }
  // Reads the regular file at path into an image of `size` bytes, the rest
  // erased. false with *error when it cannot be read, is not a regular file
  // or is longer than size (nothing beyond size is read).
  bool load(const std::string &path, uint64_t size, std::string *error);
  // false with *error when the file cannot be written.
  bool save(const std::string &path, std::string *error) const;
};

struct NorModel {
  FlashImage image;
  // Power cut: once cut_at_byte bytes have been written in all (counted by
  // bytes_written), the write in progress stops there and fails with
  // cut_code, and so does every later write (nothing more reaches the flash)
  // until the cut is cleared.
  std::optional<uint64_t> cut_at_byte;
  int cut_code = -1;
  bool power_lost = false;
  uint64_t bytes_written = 0;
  // Cut the power after `bytes` more bytes.
  void cut_power_after(uint64_t bytes, int code = -1) {
    cut_at_byte = bytes_written + bytes;
    cut_code = code;
    power_lost = false;
  }
  void clear_power_cut() {
    cut_at_byte.reset();
    power_lost = false;
  }
};

struct NandModel {
  FlashImage image;
  struct BadRange {
    uint64_t offset;
    uint64_t len;
    int code;
  };
  // A read touching any of these ranges fails with its code.
  std::vector<BadRange> bad_reads;
  void fail_reads_in(uint64_t offset, uint64_t len, int code) { bad_reads.push_back({offset, len, code}); }
  // Reads into simulated DDR take the image file's pages copy-on-write
  // (FlashBytes::map_into) instead of copying them. Only for a run in which
  // nothing writes the image's file (tessarin-sim: NAND has no write
  // operation), since unwritten DDR pages would show such a write.
  bool map_reads_into_ddr = false;
};

}  // namespace sim

#endif

// Host view of the secure log areas inside a NOR image.
#ifndef TESSARIN_SIM_CLI_SEC_LOG_IMAGE_H
#define TESSARIN_SIM_CLI_SEC_LOG_IMAGE_H

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace simcli {

struct SecLogRecord {
  std::string text;
  bool crc_ok = false;
};

struct SecLogArea {
  uint64_t offset = 0;
  bool present = false;  // the header lies inside the image
  bool magic_ok = false;
  uint32_t count = 0;
  std::vector<SecLogRecord> records;  // slots 0 to count-1 that lie inside the image
};

struct SecLogState {
  // "sb_log_area_addr" did not give two areas: the loader keeps no secure log.
  bool configured = false;
  bool on_nand = false;  // the records of a NAND board stay in its memory
  std::vector<SecLogArea> areas;
};

// Decode both areas as the configuration places them.
SecLogState sec_log_decode(std::span<const uint8_t> nor_image,
                           const std::map<std::string, std::vector<uint64_t>> &arrays,
                           const std::map<std::string, uint64_t> &numbers);

}  // namespace simcli

#endif

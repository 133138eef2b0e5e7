// Simulated network and ext4 services backed by real peers: TFTP and FTP
// transfers through libcurl to servers on loopback, and ext4 partitions read
// from real images through libext2fs.
#ifndef TESSARIN_SIM_BOARD_NET_EXT4_H
#define TESSARIN_SIM_BOARD_NET_EXT4_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sim {

struct NetModel {
  uint16_t tftp_port = 69;
  uint16_t ftp_port = 21;
  long timeout_ms = 3000;
  // One entry per transfer: "tftp <server> <file>" or "ftp <user>@<server> <file>"
  // (the password is never recorded).
  std::vector<std::string> transfers;
  int last_curl_code = 0;
};

struct Ext4Model {
  // Image file of each partition number (1 main area, 2 backup area).
  std::map<uint32_t, std::string> partition_images;
  uint32_t mounted = 0;             // 0: none
  std::vector<std::string> events;  // "mount 1", "mount 1 failed", "read <path>", "umount"
};

// Results of the simulated services beside 0.
constexpr int kSimNetRefused = -1;   // bad argument, server not on loopback, no memory at dest
constexpr int kSimNetFailed = -2;    // the transfer failed (login, missing file, timeout)
constexpr int kSimNetTooLarge = -3;  // the file is larger than the room given
constexpr int kSimExt4Failed = -1;   // no image, bad filesystem, not mounted, bad argument
constexpr int kSimExt4NoFile = -2;
constexpr int kSimExt4TooLarge = -3;

NetModel &net_model();
Ext4Model &ext4_model();
// Fresh models (ports kept at their defaults), any mounted image closed.
void reset_net_ext4_models();

// Profile keys of these models, from the checked profile document:
//   "ext4": {"partitions": {"1": "main.img", "2": "backup.img"}}  (paths
//   relative to base_dir), "net": {"tftp_port": 6969, "ftp_port": 2121}.
// false with *error on a malformed entry.
bool load_net_ext4_profile(const nlohmann::json &doc, const std::string &base_dir, std::string *error);

}  // namespace sim

#endif

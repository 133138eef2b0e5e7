// Board profile keys of the net and ext4 models (checked by check_profile
// before they get here).
#include <nlohmann/json.hpp>

#include "sim/board/net_ext4/net_ext4.h"
#include "sim/board/profile/profile_keys.h"

namespace sim {

bool load_net_ext4_profile(const nlohmann::json &doc, const std::string &base_dir, std::string *error) {
  using json = nlohmann::json;
  if (doc.contains("ext4") && doc["ext4"].contains("partitions")) {
    for (const auto &[number, image] : doc["ext4"]["partitions"].items()) {
      std::string path;
      if (!check_profile_path("ext4.partitions." + number, image, base_dir, &path, error)) return false;
      ext4_model().partition_images[static_cast<uint32_t>(std::stoul(number))] = path;
    }
  }
  if (doc.contains("net")) {
    const json &net = doc["net"];
    if (net.contains("tftp_port")) net_model().tftp_port = static_cast<uint16_t>(profile_u64(net["tftp_port"]));
    if (net.contains("ftp_port")) net_model().ftp_port = static_cast<uint16_t>(profile_u64(net["ftp_port"]));
  }
  return true;
}

}  // namespace sim

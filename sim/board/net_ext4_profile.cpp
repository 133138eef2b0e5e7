// Board profile keys of the net and ext4 models.
#include <nlohmann/json.hpp>

#include "sim/board/net_ext4.h"

namespace sim {

// Entries go into the models as they are read, so an error in a later key leaves the earlier ones
// applied.
bool load_net_ext4_profile(const std::string &profile_json, const std::string &base_dir, std::string *error) {
  using json = nlohmann::json;
  // Parsing reports bad input through a discarded value instead of an exception, and allows
  // comments in the profile.
  json doc = json::parse(profile_json, nullptr, false, true);
  auto bad = [&](const std::string &what) {
    if (error) *error = what;
    return false;
  };
  if (doc.is_discarded()) return bad("profile is not JSON");
  if (doc.contains("ext4")) {
    const json &parts = doc["ext4"].value("partitions", json::object());
    if (!parts.is_object()) return bad("ext4.partitions: an object of partition number to image");
    for (const auto &[number, image] : parts.items()) {
      // At most 9 digits: the number must fit a partition number (u32).
      if (!image.is_string() || number.empty() || number.size() > 9 ||
          number.find_first_not_of("0123456789") != std::string::npos) {
        return bad("ext4.partitions: \"" + number + "\"");
      }
      std::string path = image.get<std::string>();
      // Absolute paths are kept; "main.img" with base_dir "/b" becomes "/b/main.img".
      if (path.empty() || path[0] != '/') path = base_dir + "/" + path;
      // The key is the numeric value, so "1" and "01" name the same partition.
      ext4_model().partition_images[(uint32_t)std::stoul(number)] = path;
    }
  }
  if (doc.contains("net")) {
    const json &net = doc["net"];
    for (const char *key : {"tftp_port", "ftp_port"}) {
      if (!net.contains(key)) continue;
      // The range check comes before the conversion to 16 bits below, which would otherwise turn
      // 65537 into 1.
      if (!net[key].is_number_unsigned() || net[key].get<uint64_t>() > 65535) return bad(std::string("net.") + key);
      (std::string(key) == "tftp_port" ? net_model().tftp_port : net_model().ftp_port) = net[key].get<uint16_t>();
    }
  }
  return true;
}

}  // namespace sim

/*
 * Copies a whole image between memory and a file through streams, returning false with a message
 * in error, if given, on failure. load takes the image's size from the file and sets source only
 * after a full read.
 */
#include <fstream>
#include <iterator>

#include "sim/board/sim_board.h"

namespace sim {

bool FlashImage::load(const std::string &path, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open flash image " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // Resized before the read, so a failed read does not leave the earlier image in place.
  bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
  in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) {
    if (error) *error = "cannot read flash image " + path;
    return false;
  }
  source = path;
  return true;
}

bool FlashImage::save(const std::string &path, std::string *error) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    if (error) *error = "cannot write flash image " + path;
    return false;
  }
  return true;
}

}  // namespace sim

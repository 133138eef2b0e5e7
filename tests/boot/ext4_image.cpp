/*
 * Builds throwaway ext4 images from files held in memory and damages them on request.
 * make_ext4_image writes the files into a scratch directory beside the image, has the mke2fs tool
 * copy that tree in, and removes the directory again whether or not the tool succeeded.
 * corrupt_superblock works on an image that already exists.
 */
#include "ext4_image.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace boot_test {

std::string mke2fs_path() {
  for (const char *p : {"/usr/sbin/mke2fs", "/sbin/mke2fs"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return {};
}

bool make_ext4_image(const std::string &image_path, const std::map<std::string, std::vector<uint8_t>> &files,
                     uint32_t size_kib, std::string *why) {
  std::string mke2fs = mke2fs_path();
  if (mke2fs.empty()) {
    *why = "mke2fs (e2fsprogs) is not installed";
    return false;
  }
  namespace fs = std::filesystem;
  fs::path root = image_path + ".d";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root);
  for (const auto &[name, data] : files) {
    // relative_path drops the leading slash; joining root with an absolute path would discard root
    // and write to the host's own directories.
    fs::path p = root / fs::path(name).relative_path();
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), (std::streamsize)data.size());
  }
  fs::remove(image_path, ec);
  std::string cmd = mke2fs + " -q -F -t ext4 -d '" + root.string() + "' '" + image_path + "' " +
                    std::to_string(size_kib) + "k >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  fs::remove_all(root, ec);
  if (rc != 0) {
    *why = "mke2fs failed";
    return false;
  }
  return true;
}

bool corrupt_superblock(const std::string &image_path) {
  std::fstream f(image_path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return false;
  std::vector<char> zeros(1024, 0);
  // ext4 keeps its primary superblock at byte 1024, so bytes 1024 to 2047 are cleared.
  f.seekp(1024);
  f.write(zeros.data(), (std::streamsize)zeros.size());
  return (bool)f;
}

}  // namespace boot_test

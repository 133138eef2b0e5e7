// Real ext4 images for the SATA source, made with mke2fs -d from a directory.
#ifndef TESSARIN_TESTS_BOOT_EXT4_IMAGE_H
#define TESSARIN_TESTS_BOOT_EXT4_IMAGE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace boot_test {

// Where mke2fs lives, or empty when e2fsprogs is not installed.
std::string mke2fs_path();

// Build an ext4 image at image_path holding the files (path inside the
// filesystem -> content); false with *why on failure.
bool make_ext4_image(const std::string &image_path, const std::map<std::string, std::vector<uint8_t>> &files,
                     uint32_t size_kib, std::string *why);

// Zero the primary superblock: a real mount failure.
bool corrupt_superblock(const std::string &image_path);

}  // namespace boot_test

#endif

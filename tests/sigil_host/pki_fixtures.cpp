/*
 * Reads test inputs from a directory fixed at build time, and lists a subdirectory as names that
 * can go straight back into pki_fixture.
 */
#include "tests/sigil_host/pki_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sigil_host {

std::string pki_fixture_dir() {
  return TESSARIN_PKI_FIXTURES;
}

Bytes pki_fixture(const std::string &name) {
  std::ifstream in(pki_fixture_dir() + "/" + name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "missing PKI fixture %s\n", name.c_str());
    std::abort();
  }
  // Stream buffer iterators take raw characters, so whitespace bytes in binary data are kept.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> pki_fixture_names(const std::string &subdir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(pki_fixture_dir() + "/" + subdir))
    if (entry.is_regular_file()) names.push_back(subdir + "/" + entry.path().filename().string());
  // Directory iteration has no specified order; sorting keeps it repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sigil_host

// The PKI fixture set of tests/fixtures/pki, read from the source tree.
#ifndef TESSARIN_TESTS_SIGIL_HOST_PKI_FIXTURES_H
#define TESSARIN_TESTS_SIGIL_HOST_PKI_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace sigil_host {

using Bytes = std::vector<uint8_t>;

// Directory of the fixture set.
std::string pki_fixture_dir();
// The bytes of a fixture, by its path below that directory ("certs/root.der");
// aborts when it cannot be read.
Bytes pki_fixture(const std::string &name);
// Every fixture below a subdirectory ("certs", "crls", "cms", "streams"),
// sorted by name, as paths below the fixture directory.
std::vector<std::string> pki_fixture_names(const std::string &subdir);

}  // namespace sigil_host

#endif

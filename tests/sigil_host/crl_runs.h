// Which of two CRL runs is newer, as the loader asks it of the library: each
// run described in a context of its own that trusts root. Compiled into the
// tests that use it (it calls the library, which the others link their own
// way).
#ifndef TESSARIN_TESTS_SIGIL_HOST_CRL_RUNS_H
#define TESSARIN_TESTS_SIGIL_HOST_CRL_RUNS_H

#include <cstdint>
#include <vector>

namespace sigil_host {

// The library's code; *state its comparison of run2 against run1 on
// success. Leaves no context or list behind.
uint32_t compare_crl_runs(const std::vector<uint8_t> &root, const std::vector<uint8_t> &run1,
                          const std::vector<uint8_t> &run2, uint32_t *state);

}  // namespace sigil_host

#endif

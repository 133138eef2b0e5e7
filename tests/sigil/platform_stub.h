// Counting stand-ins for the loader's heap and log, for the Sigil tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sigil_test {

struct StubState {
    uint64_t allocations = 0;   // mem_malloc calls so far
    uint64_t failAt = 0;        // the allocation number that returns NULL (0: none)
    std::vector<void *> live;   // blocks handed out and not freed
    uint64_t badFrees = 0;      // frees of blocks the heap never gave out
    std::vector<std::string> log;  // every log_print line, formatted
};

StubState &Stub();
// Fresh counters, no failure, empty log.
void ResetStub();
// Every line logged so far, joined.
std::string LogText();
bool LogHas(const std::string &text);

}  // namespace sigil_test

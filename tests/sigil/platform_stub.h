// The Sigil unit tests' view of the host heap and log stand-ins.
#pragma once

#include <string>

#include "tests/sigil_host/host_platform.h"

namespace sigil_test {

// No block outstanding, fresh counters, no failure planned, empty log.
void ResetStub();
// Every line logged so far, joined.
std::string LogText();
bool LogHas(const std::string &text);

}  // namespace sigil_test

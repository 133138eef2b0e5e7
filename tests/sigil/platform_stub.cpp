/*
 * Resets the host heap and log between tests and joins the logged texts, so a search may match
 * across several lines.
 */
#include "tests/sigil/platform_stub.h"

namespace sigil_test {

void ResetStub() {
  sigil_host::heap_release_all();
  sigil_host::heap_reset();
  sigil_host::log_clear();
}

std::string LogText() {
  std::string all;
  for (const std::string &text : sigil_host::log_texts()) {
    all += text;
  }
  return all;
}

bool LogHas(const std::string &text) {
  return LogText().find(text) != std::string::npos;
}

}  // namespace sigil_test

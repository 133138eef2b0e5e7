// Test build: the TPM measurement call, recording each list it was given.
#ifndef TESSARIN_TESTS_HANDOFF_TPM_EXTEND_FAKE_H
#define TESSARIN_TESTS_HANDOFF_TPM_EXTEND_FAKE_H

#include <cstdint>
#include <string>
#include <vector>

namespace handoff_test {

struct ExtendedFile {
  std::string name;
  const uint8_t *digest;
  uint32_t slot;
};
struct ExtendCall {
  uint32_t pcr;
  std::vector<ExtendedFile> files;
};

extern std::vector<ExtendCall> g_extend_calls;
extern uint32_t g_extend_result;

}  // namespace handoff_test

#endif

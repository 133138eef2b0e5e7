// Linked in place of the product's TPM measurement.
#include "tests/boot/prepare/tpm_extend_fake.h"

#include "loader/devices/tpm.h"

namespace handoff_test {
std::vector<ExtendCall> g_extend_calls;
uint32_t g_extend_result = 0;
}  // namespace handoff_test

uint32_t tpm_extend_file_hash(const TpmExtendList *list) {
  handoff_test::ExtendCall call{list->pcr, {}};
  for (uint32_t i = 0; i < list->count && i < 3; ++i) {
    call.files.push_back({list->entries[i].file_name, list->entries[i].digest, list->entries[i].slot});
  }
  handoff_test::g_extend_calls.push_back(call);
  return handoff_test::g_extend_result;
}

// Stand-in until the TPM is driven: measurement is never switched on in this
// build, and a list handed over anyway is refused.
#include "loader/devices/tpm.h"

uint32_t tpm_extend_file_hash(const TpmExtendList *list) {
  (void)list;
  return 0xFFFFFFFFu;
}

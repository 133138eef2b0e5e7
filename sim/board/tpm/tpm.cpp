// TPM presence only; the TPM itself is a model of its own.
#include "sim/board/models.h"

namespace sim {
namespace {

uint32_t tpm_exist() {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_TPM, BS_TPM_TPM_EXIST, {})) return static_cast<uint32_t>(*f);
  return b.tpm_exist;
}

}  // namespace

void fill_tpm(SimBoard::GroupOps &ops) {
  ops[BS_TPM_TPM_EXIST] = op_ptr<BsTpmTpmExistFn>(tpm_exist);
}

}  // namespace sim

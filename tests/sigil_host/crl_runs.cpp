/*
 * Compares two CRL runs by decoding each in its own context and handing both lists to the library.
 * Each step runs only while rc is 0, so the first error is what the caller gets, and cleanup
 * follows on every path.
 */
#include "tests/sigil_host/crl_runs.h"

#include "sigil/sigil.h"

namespace sigil_host {

uint32_t compare_crl_runs(const std::vector<uint8_t> &root, const std::vector<uint8_t> &run1,
                          const std::vector<uint8_t> &run2, uint32_t *state) {
  SigilVerifyCtx *ctx[2] = {nullptr, nullptr};
  SigilCrlInfoList *list[2] = {nullptr, nullptr};
  const std::vector<uint8_t> *runs[2] = {&run1, &run2};
  uint32_t rc = 0;
  for (int i = 0; i < 2 && rc == 0; i++) {
    SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
    rc = SigilVerifyCreateCtx(&ctx[i], &params);
    if (rc == 0) rc = SigilVerifyAddCert(ctx[i], root.data(), static_cast<uint32_t>(root.size()));
    if (rc == 0) rc = SigilDecodeCrl(ctx[i], runs[i]->data(), static_cast<uint32_t>(runs[i]->size()), &list[i]);
  }
  // Both contexts stay open until the comparison, made in the first one, is over.
  if (rc == 0) rc = SigilCrlCompare(ctx[0], list[0], list[1], state);
  for (int i = 0; i < 2; i++) {
    SigilFreeCrlInfoList(list[i]);
    if (ctx[i] != nullptr) (void)SigilVerifyDestroyCtx(ctx[i]);
  }
  return rc;
}

}  // namespace sigil_host

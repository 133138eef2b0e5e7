/*
 * Copies an octet view into a fixed-size integer, so the value no longer depends on the memory
 * behind the view.
 */
#include "sigil/cms/bigint.h"

#include "bounded/bounded.h"
#include "sigil/log.h"
#include "sigil/result.h"

uint32_t InternalGetBigIntFromOcts(SigilBigInt *out, const SigilAsnOcts *view) {
  if (out == nullptr || view == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // 512 bytes (4096 bits) pass; 513 are refused and logged as 4104.
  if (view->length > SIGIL_BIGINT_MAX_BYTES) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalGetBigIntFromOcts", SIGIL_ERR_GENERIC, "Unsupported key length %d",
                  static_cast<int>(view->length * 8u));
    return SIGIL_ERR_PARAM;
  }
  const int rc = memcpy_s(out->bytes, sizeof(out->bytes), view->data, view->length);
  if (rc != EOK) {
    return static_cast<uint32_t>(rc);
  }
  // Set last, so a failed copy leaves the old length.
  out->length = view->length;
  return SIGIL_OK;
}

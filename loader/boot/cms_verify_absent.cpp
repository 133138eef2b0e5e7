// Stand-in until signature verification is built: no signature can be
// verified, so a board that demands signatures refuses every file.
#include "loader/boot/cms_verify.h"

uint32_t cms_verify_file(const CcHead *head, uint32_t type) {
  (void)head;
  (void)type;
  return CMS_VERIFY_SETUP_FAILED;
}

// Signature verification of one OS file (detached CMS, with CRLs).
#ifndef TESSARIN_LOADER_BOOT_CMS_VERIFY_H
#define TESSARIN_LOADER_BOOT_CMS_VERIFY_H

#include <stdint.h>

#include "loader/boot/cc_head.h"

#define CMS_VERIFY_SETUP_FAILED 0xFFFF0011u
#define CMS_VERIFY_REFUSED 0xFFFF0013u

// 0 when the file's signature verified; CMS_VERIFY_SETUP_FAILED or
// CMS_VERIFY_REFUSED otherwise. head is the whole loaded file.
[[nodiscard]] uint32_t cms_verify_file(const CcHead *head, uint32_t type);

#endif

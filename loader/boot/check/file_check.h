// The check every OS file passes right after it was loaded: head and data
// checksums, the length bound, the SHA-256 for the measurement, and the
// signature when the board demands one.
#ifndef TESSARIN_LOADER_BOOT_FILE_CHECK_H
#define TESSARIN_LOADER_BOOT_FILE_CHECK_H

#include <stdint.h>

#include "loader/boot/boot_context.h"

// -1 until the first file reaches the signature step; then 0 (signatures
// are not checked) or 1 (every file is verified) for the rest of the boot.
extern int32_t g_sig_verify_need;
// 1 at start; cleared for the rest of the boot by a file of kind
// CC_KIND_NO_CRL_TO_KERNEL when "crl_to_kernel_enable" is 2.
extern uint32_t g_crl_to_kernel_allowed;

// Check the loaded file of type 0..4 at its load address. 0 when good; -1
// for a bad type, head, length or data; the signature check's code
// otherwise. With measurement on, the file's sha256 is written and up to 7
// zero bytes of padding behind the file (still inside max_size). An OS
// package whose kernel, initrd or device tree lies outside the contiguous
// signed range is refused with CMS_VERIFY_REFUSED when signatures are
// verified.
[[nodiscard]] uint32_t bootfile_check(BootOsContext *ctx, uint32_t type);
// The same with the measurement flag given.
[[nodiscard]] uint32_t bootfile_check_with(BootOsContext *ctx, uint32_t type, bool measure);

#endif

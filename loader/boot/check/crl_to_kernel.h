// The CRL copy that the kernel receives (address and length on its command
// line), kept below the DDR top by the signature checks.
#ifndef TESSARIN_LOADER_BOOT_CRL_TO_KERNEL_H
#define TESSARIN_LOADER_BOOT_CRL_TO_KERNEL_H

#include <stdint.h>

// One CRL stream in memory.
struct CrlBlob {
  uint32_t length;
  const uint8_t *data;
};

// The copy for the kernel; length 0 when there is none.
extern CrlBlob g_crl_to_kernel;

#endif

// Fixed-size big-endian integers for key and signature values (no
// allocation per key): at most 512 bytes, a 4096-bit RSA modulus.
#ifndef TESSARIN_SIGIL_CMS_BIGINT_H
#define TESSARIN_SIGIL_CMS_BIGINT_H

#include <stdint.h>

#include "sigil/asn1/types.h"

#define SIGIL_BIGINT_MAX_BYTES 512u

struct SigilBigInt {
  uint32_t length;                        // bytes used
  uint8_t bytes[SIGIL_BIGINT_MAX_BYTES];  // most significant first, as in the DER view
};

// Copies the view's bytes into out. A view above 512 bytes is refused with
// "Unsupported key length %d" (its length in bits) and SIGIL_ERR_PARAM;
// NULL out or view: SIGIL_ERR_PARAM; a failing copy: its code.
[[nodiscard]] uint32_t InternalGetBigIntFromOcts(SigilBigInt *out, const SigilAsnOcts *view);

#endif

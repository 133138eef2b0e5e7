// The PEM block kinds a certificate/CRL stream understands.
#ifndef TESSARIN_SIGIL_PKI_PEM_BLOCKS_H
#define TESSARIN_SIGIL_PKI_PEM_BLOCKS_H

#include <stdint.h>

#include "sigil/list.h"

#define SIGIL_PEM_BEGIN "-----BEGIN"
#define SIGIL_PEM_END "-----END"
#define SIGIL_PEM_DASHES "-----"

// Decodes one object of the kind from DER (the object points into it).
typedef uint32_t (*SigilPemObjectDecodeFn)(const uint8_t *der, uint32_t length, void **out, uint32_t *used);

struct SigilPemBlockKind {
  const char *header;     // the exact first line, e.g. "-----BEGIN CERTIFICATE-----"
  const char *endMarker;  // e.g. "-----END CERTIFICATE-----"
  uint32_t textOffset;    // where the Base64 text starts, from the block start
  const char *logName;
  SigilPemObjectDecodeFn decode;
  SigilReleaseFn release;
  bool isCrl;
};

// The kind whose header begins the block, or NULL (other labels are skipped).
const SigilPemBlockKind *InternalFindPemBlockKind(const char *block);

#endif

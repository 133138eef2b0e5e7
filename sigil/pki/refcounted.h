// Decoding and releasing of the reference-counted objects (certificates and
// CRLs share one shape: a decoded record with derStart, derLength, refCount).
#ifndef TESSARIN_SIGIL_PKI_REFCOUNTED_H
#define TESSARIN_SIGIL_PKI_REFCOUNTED_H

#include <stdint.h>

#include "sigil/asn1/decoder.h"
#include "sigil/memory.h"
#include "sigil/result.h"

// Decodes DER into an object that starts with one reference, held by the caller. The object points
// into der, so that buffer must outlive it. derLength is the part the decoder used, not the length
// passed in: an 800-byte object at the start of 1000 bytes gets 800.
template <typename Object>
[[nodiscard]] uint32_t InternalNewObjectFromDer(const SigilAsnTemplate *tpl, const uint8_t *der, uint32_t length,
                                                Object **out, uint32_t *used) {
  if (der == nullptr || length == 0 || out == nullptr || used == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  Object *object = nullptr;
  const uint32_t rc = InternalDecodeByTemplate(der, length, tpl, &object, used);
  if (rc != SIGIL_OK) {
    return rc;
  }
  object->derStart = der;
  object->derLength = *used;
  object->refCount = 1;
  *out = object;
  return SIGIL_OK;
}

// The same, handing the object out untyped.
template <typename Object>
[[nodiscard]] uint32_t InternalNewUntypedFromDer(const SigilAsnTemplate *tpl, const uint8_t *der, uint32_t length,
                                                 void **out, uint32_t *used) {
  Object *object = nullptr;
  // A NULL out is passed on as NULL so that the callee refuses it and *out is not written.
  const uint32_t rc = InternalNewObjectFromDer(tpl, der, length, out != nullptr ? &object : nullptr, used);
  if (rc == SIGIL_OK) {
    *out = object;
  }
  return rc;
}

// Gives up one reference and frees the object with the last: created at 1 and raised to 2 by the
// store, it survives the first release.
template <typename Object>
void InternalObjectRelease(Object *object) {
  if (object == nullptr) {
    return;
  }
  object->refCount--;
  if (object->refCount <= 0) {
    InternalFree(object);
  }
}

#endif

#include "sigil/pki/stream.h"

#include "bounded/bounded.h"
#include "sigil/asn1/base64.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/pem_blocks.h"
#include "sigil/result.h"

// A DER stream may end in padding of up to this many bytes.
#define SIGIL_DER_TOLERATED_TAIL 32u

namespace {

// Pushes a decoded object into list, or releases it when there is no list.
// A failing push releases it too.
[[nodiscard]] uint32_t KeepObject(SigilList *list, void *object, SigilReleaseFn release) {
  // The caller gives up object here whatever the result, which lets DecodePemBlock ignore the
  // code. A missing list counts as success, so unwanted CRLs do not stop a stream.
  if (list == nullptr) {
    release(object);
    return SIGIL_OK;
  }
  const uint32_t rc = InternalListPush(list, object);
  if (rc != SIGIL_OK) {
    release(object);
  }
  return rc;
}

// One object at der[0..remaining): a certificate, else a CRL. When neither
// decodes, *decoded is false and the code returned is that of a decoder
// that could not run (no memory, say), else the CRL decoder's.
[[nodiscard]] uint32_t DecodeOneObject(const uint8_t *der, uint32_t remaining, SigilList *certs, SigilList *crls,
                                       uint32_t *used, bool *decoded) {
  SigilCert *cert = nullptr;
  *decoded = true;
  const uint32_t certRc = InternalNewCertFromDer(der, remaining, &cert, used);
  if (certRc == SIGIL_OK) {
    return KeepObject(certs, cert, InternalCertReleaseItem);
  }
  SigilCrl *crl = nullptr;
  const uint32_t rc = InternalNewCrlFromDer(der, remaining, &crl, used);
  if (rc == SIGIL_OK) {
    return KeepObject(crls, crl, InternalCrlReleaseItem);
  }
  *decoded = false;
  return SigilResultIsVerdict(certRc) ? rc : certRc;
}

[[nodiscard]] uint32_t DecodeDerStream(SigilList *buffers, const uint8_t *data, uint32_t length, SigilList *certs,
                                       SigilList *crls) {
  uint8_t *copy = nullptr;
  uint32_t rc = InternalMallocChecked(&copy, length);
  if (rc == SIGIL_OK && memcpy_s(copy, length, data, length) != EOK) {
    rc = SIGIL_ERR_GENERIC;
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilDecodeStreamCertCrl", rc);
    InternalFreeSafe(copy);
    return rc;
  }
  uint32_t pos = 0;
  while (rc == SIGIL_OK && pos < length) {
    const uint32_t remaining = length - pos;
    uint32_t used = 0;
    bool decoded = false;
    rc = DecodeOneObject(copy + pos, remaining, certs, crls, &used, &decoded);
    if (!decoded) {
      // Example: objects of 600 and 380 bytes in a stream of 1000 leave 20 bytes, and the stream
      // succeeds. This cannot excuse the very first object, because the entry point lets through
      // only streams of at least 38 bytes.
      if (remaining <= SIGIL_DER_TOLERATED_TAIL) {
        rc = SIGIL_OK;
      }
      break;
    }
    if (rc != SIGIL_OK) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilDecodeStreamCertCrl", rc);
    }
    pos += used;
  }
  if (rc == SIGIL_OK) {
    // The copy changes owner only here, after the whole walk; until then this function has to free
    // it on failure.
    rc = InternalListPush(buffers, copy);
  }
  if (rc != SIGIL_OK) {
    InternalFree(copy);
  }
  return rc;
}

// Decodes one armoured block of a known kind; failures are logged and the
// block is skipped. Only a failure to find out (no memory, say) ends the
// stream, with its code: the block might have been a good one.
[[nodiscard]] uint32_t DecodePemBlock(const SigilPemBlockKind *kind, const char *block, SigilList *buffers,
                                      SigilList *certs, SigilList *crls) {
  const char *text = block + kind->textOffset;
  const char *end = InternalStrStr(block, kind->endMarker);
  // A text start at or past its END marker has no Base64 text at all.
  if (end == nullptr || end <= text) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, kind->logName, SIGIL_ERR_INPUT_FORMAT);
    return SIGIL_OK;
  }
  uint8_t *der = nullptr;
  int32_t derLength = 0;
  uint32_t rc = InternalBase64Decode(text, static_cast<int32_t>(end - text), &der, &derLength);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, kind->logName, rc);
    return SigilResultIsVerdict(rc) ? SIGIL_OK : rc;
  }
  void *object = nullptr;
  uint32_t used = 0;
  rc = kind->decode(der, static_cast<uint32_t>(derLength), &object, &used);
  if (rc == SIGIL_OK) {
    rc = InternalListPush(buffers, der);
    if (rc != SIGIL_OK) {
      kind->release(object);
    }
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, kind->logName, rc);
    InternalFree(der);
    return SigilResultIsVerdict(rc) ? SIGIL_OK : rc;
  }
  (void)KeepObject(kind->isCrl ? crls : certs, object, kind->release);
  return SIGIL_OK;
}

[[nodiscard]] uint32_t DecodePemStream(SigilList *buffers, const uint8_t *data, uint32_t length, SigilList *certs,
                                       SigilList *crls) {
  char *copy = nullptr;
  uint32_t rc = InternalCopyText(data, length, &copy);
  if (rc != SIGIL_OK) {
    return rc;
  }
  const char *block = InternalStrStr(copy, SIGIL_PEM_BEGIN);
  while (block != nullptr) {
    const char *endLine = InternalStrStr(block, SIGIL_PEM_END);
    const char *close =
        endLine != nullptr ? InternalStrStr(endLine + sizeof(SIGIL_PEM_END) - 1, SIGIL_PEM_DASHES) : nullptr;
    if (close == nullptr) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalDecodePemCertCrl", SIGIL_ERR_INPUT_FORMAT);
      rc = SIGIL_ERR_INPUT_FORMAT;
      break;
    }
    const SigilPemBlockKind *kind = InternalFindPemBlockKind(block);
    if (kind != nullptr) {
      rc = DecodePemBlock(kind, block, buffers, certs, crls);
      if (rc != SIGIL_OK) {
        break;
      }
    }
    block = InternalStrStr(close + sizeof(SIGIL_PEM_DASHES) - 1, SIGIL_PEM_BEGIN);
  }
  InternalFree(copy);
  return rc;
}

}  // namespace

uint32_t SigilDecodeStreamCertCrl(SigilList *buffers, const uint8_t *data, uint32_t length, SigilList *certs,
                                  SigilList *crls) {
  if (buffers == nullptr || data == nullptr || certs == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  if (length <= SIGIL_MIN_STREAM_LEN) {
    return SIGIL_ERR_INPUT_FORMAT;
  }
  // The length check has to come first: it leaves at least 38 bytes, more than the 10 compared
  // here.
  if (InternalStrNCmp(reinterpret_cast<const char *>(data), SIGIL_PEM_BEGIN, sizeof(SIGIL_PEM_BEGIN) - 1) == 0) {
    return DecodePemStream(buffers, data, length, certs, crls);
  }
  return DecodeDerStream(buffers, data, length, certs, crls);
}

/*
 * Wraps the platform heap and a few string calls so that failures come back as library codes. The
 * allocators build on each other: the zeroing one calls the size-checking one, which calls the
 * plain one. Blocks from any of them are released through InternalFree or its two aliases, which
 * fit where a release function is expected.
 */
#include "sigil/memory.h"

#include "bounded/bounded.h"
#include "platform/platform.h"
#include "sigil/result.h"

uint32_t InternalMalloc(void **out, uint32_t size) {
  if (out == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  *out = mem_malloc(size);
  return *out == nullptr ? SIGIL_ERR_NO_MEMORY : SIGIL_OK;
}

uint32_t InternalMallocChecked(void **out, uint32_t size) {
  if (out == nullptr || size == 0) {
    return SIGIL_ERR_PARAM;
  }
  return InternalMalloc(out, size);
}

uint32_t InternalMallocZero(void **out, uint32_t size) {
  if (out == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const uint32_t rc = InternalMallocChecked(out, size);
  if (rc != SIGIL_OK) {
    return rc;
  }
  const int clear = memset_s(*out, size, size);
  if (clear != EOK) {
    mem_free(*out);
    return static_cast<uint32_t>(clear);
  }
  return SIGIL_OK;
}

void InternalFree(void *block) {
  if (block != nullptr) {
    mem_free(block);
  }
}

void InternalFreeSafe(void *block) {
  InternalFree(block);
}

void InternalFreeItem(void *block) {
  InternalFree(block);
}

uint32_t InternalCopyText(const uint8_t *data, uint32_t length, char **out) {
  if (data == nullptr || out == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  void *copy = nullptr;
  // The extra zeroed byte becomes the terminator: 5 bytes of data take a block of 6. A length of
  // 0xFFFFFFFF wraps to size 0, which InternalMallocChecked refuses with SIGIL_ERR_PARAM.
  const uint32_t rc = InternalMallocZero(&copy, length + 1);
  if (rc != SIGIL_OK) {
    return rc;
  }
  if (memcpy_s(copy, length + 1, data, length) != EOK) {
    mem_free(copy);
    return SIGIL_ERR_GENERIC;
  }
  *out = static_cast<char *>(copy);
  return SIGIL_OK;
}

int32_t InternalStrNCmp(const char *a, const char *b, uint32_t n) {
  if (a == nullptr) {
    return -1;
  }
  return str_ncmp(a, b, n);
}

const char *InternalStrStr(const char *haystack, const char *needle) {
  if (haystack == nullptr) {
    return nullptr;
  }
  return str_str(haystack, needle);
}

// Allocation wrappers over the platform heap (mem_malloc / mem_free).
#ifndef TESSARIN_SIGIL_MEMORY_H
#define TESSARIN_SIGIL_MEMORY_H

#include <stdint.h>

// *out = mem_malloc(size); SIGIL_ERR_NO_MEMORY when that is NULL. Not cleared.
[[nodiscard]] uint32_t InternalMalloc(void **out, uint32_t size);
// SIGIL_ERR_PARAM for a NULL out or size 0, else InternalMalloc.
[[nodiscard]] uint32_t InternalMallocChecked(void **out, uint32_t size);
// InternalMallocChecked, then the block is zeroed. When the clearing fails
// the block is given back and its code returned (*out is then not to be used).
[[nodiscard]] uint32_t InternalMallocZero(void **out, uint32_t size);
// mem_free; NULL is ignored.
void InternalFree(void *block);
void InternalFreeSafe(void *block);
// A release operation for lists of plain blocks.
void InternalFreeItem(void *block);

// Typed forms of the above for record pointers.
template <typename T>
[[nodiscard]] inline uint32_t InternalMallocTyped(uint32_t (*allocate)(void **, uint32_t), T **out, uint32_t size) {
  void *block = nullptr;
  const uint32_t rc = allocate(out ? &block : nullptr, size);
  if (out) {
    *out = static_cast<T *>(block);
  }
  return rc;
}
template <typename T>
[[nodiscard]] inline uint32_t InternalMallocZero(T **out, uint32_t size) {
  return InternalMallocTyped<T>(InternalMallocZero, out, size);
}
template <typename T>
[[nodiscard]] inline uint32_t InternalMallocChecked(T **out, uint32_t size) {
  return InternalMallocTyped<T>(InternalMallocChecked, out, size);
}

// A NUL-terminated copy of length bytes (length + 1 zeroed, then copied),
// freed by the caller with InternalFree. On failure *out is untouched.
[[nodiscard]] uint32_t InternalCopyText(const uint8_t *data, uint32_t length, char **out);

// str_ncmp of at most n characters; -1 when a is NULL.
int32_t InternalStrNCmp(const char *a, const char *b, uint32_t n);
// str_str; NULL when haystack is NULL.
const char *InternalStrStr(const char *haystack, const char *needle);

#endif

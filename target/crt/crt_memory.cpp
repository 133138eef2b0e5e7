// The C library's allocation calls for libcrypto, over the firmware heap
// (mem_malloc/mem_free). Each block carries a header with the firmware's
// block and the usable size, so realloc can copy and free can give back.
// Clearing and copying go through the bounded routines, so calloc and the
// copy of realloc refuse more than BOUNDED_MAX_SIZE (libcrypto's blocks are
// far smaller).
#include <stddef.h>
#include <stdint.h>

#include "bounded/bounded.h"
#include "platform/platform.h"

namespace {

constexpr size_t kAlign = 16;

struct BlockHeader {
  void *raw;    // what mem_malloc returned
  size_t size;  // bytes the caller asked for
};
static_assert(sizeof(BlockHeader) <= kAlign, "header fits in the alignment gap");

// Room for the header and for aligning the caller's part up to kAlign.
constexpr size_t kOverhead = 2 * kAlign;

BlockHeader *header_of(void *p) {
  return static_cast<BlockHeader *>(p) - 1;
}

}  // namespace

extern "C" void *malloc(size_t size) {
  if (size > SIZE_MAX - kOverhead) return nullptr;
  void *raw = mem_malloc(size + kOverhead);
  if (raw == nullptr) return nullptr;
  uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHeader) + kAlign - 1) & ~(kAlign - 1);
  void *p = reinterpret_cast<void *>(user);
  header_of(p)->raw = raw;
  header_of(p)->size = size;
  return p;
}

extern "C" void free(void *p) {
  if (p == nullptr) return;
  mem_free(header_of(p)->raw);
}

extern "C" void *calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  const size_t total = count * size;
  void *p = malloc(total);
  if (p == nullptr || total == 0) return p;
  if (total <= BOUNDED_MAX_SIZE && memset_s(p, total, total) == EOK) return p;
  free(p);
  return nullptr;
}

extern "C" void *realloc(void *old, size_t size) {
  if (old == nullptr) return malloc(size);
  if (size == 0) {
    free(old);
    return nullptr;
  }
  void *p = malloc(size);
  if (p == nullptr) return nullptr;  // the old block stays valid
  const size_t keep = header_of(old)->size < size ? header_of(old)->size : size;
  if (keep != 0 && (keep > BOUNDED_MAX_SIZE || memcpy_s(p, keep, old, keep) != EOK)) {
    free(p);
    return nullptr;
  }
  free(old);
  return p;
}

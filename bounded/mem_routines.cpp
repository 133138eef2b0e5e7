// memcpy_s, memmove_s, memset_s: the memory routines reset all destMax bytes.
#include "bounded/bounded.h"

#include <stdint.h>

namespace {

// The first rules of memcpy_s and memmove_s. True when they pass; otherwise
// *rc is the result.
inline bool copy_wanted(int *rc, void *dest, size_t destMax, const void *src, size_t count) {
  *rc = EOK;
  if (destMax == 0 || destMax > BOUNDED_MAX_SIZE) {
    *rc = ERANGE;
  } else if (dest == nullptr) {
    *rc = EINVAL;
  } else if (src == nullptr) {
    __builtin_memset(dest, 0, destMax);
    *rc = EINVAL_RESET;
  } else if (count > destMax) {
    __builtin_memset(dest, 0, destMax);
    *rc = ERANGE_RESET;
  } else {
    return true;
  }
  return false;
}

}  // namespace

namespace {

// Every failing memcpy_s call, in rule order; kept out of the copy path.
__attribute__((noinline, cold)) int memcpy_refused(void *dest, size_t destMax, const void *src, size_t count) {
  int rc;
  if (!copy_wanted(&rc, dest, destMax, src, count)) {
    return rc;
  }
  if (dest == src) {
    return EOK;
  }
  __builtin_memset(dest, 0, destMax);
  return EOVERLAP_RESET;
}

}  // namespace

extern "C" int memcpy_s(void *dest, size_t destMax, const void *src, size_t count) {
  // One test for the usual call: a size in range, both pointers, a count
  // that fits and ranges that do not overlap (two ranges of one length
  // overlap when each starts before the other ends; with count 0 neither
  // does). Bitwise '&' keeps it to few branches.
  const uintptr_t to = reinterpret_cast<uintptr_t>(dest);
  const uintptr_t from = reinterpret_cast<uintptr_t>(src);
  const bool size_ok = destMax - 1 < BOUNDED_MAX_SIZE;
  const bool pointers_ok = (to != 0) & (from != 0);
  const bool fits = count <= destMax;
  const bool apart = (to >= from + count) | (from >= to + count);
  if (__builtin_expect(size_ok & pointers_ok & fits & apart, 1)) {
    __builtin_memcpy(dest, src, count);
    return EOK;
  }
  return memcpy_refused(dest, destMax, src, count);
}

extern "C" int memmove_s(void *dest, size_t destMax, const void *src, size_t count) {
  int rc;
  if (!copy_wanted(&rc, dest, destMax, src, count)) {
    return rc;
  }
  if (dest == src || count == 0) {
    return EOK;
  }
  unsigned char *to = static_cast<unsigned char *>(dest);
  const unsigned char *from = static_cast<const unsigned char *>(src);
  const uintptr_t to_addr = reinterpret_cast<uintptr_t>(dest);
  const uintptr_t from_addr = reinterpret_cast<uintptr_t>(src);
  if (from_addr < to_addr && to_addr - from_addr < count) {
    // The destination starts inside the source: copy from the end down.
    for (size_t i = count; i > 0; --i) {
      to[i - 1] = from[i - 1];
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      to[i] = from[i];
    }
  }
  return EOK;
}

extern "C" int memset_s(void *dest, size_t destMax, size_t count) {
  if (dest != nullptr && destMax <= BOUNDED_MAX_SIZE && count <= destMax) {
    __builtin_memset(dest, 0, count);
    return EOK;
  }
  if (destMax == 0 || destMax > BOUNDED_MAX_SIZE) {
    return ERANGE;
  }
  if (dest == nullptr) {
    return EINVAL;
  }
  __builtin_memset(dest, 0, destMax);
  return ERANGE_RESET;
}

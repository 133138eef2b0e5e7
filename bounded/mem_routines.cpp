// memcpy_s, memmove_s, memset_s: the memory routines reset all destMax bytes.
#include "bounded/bounded.h"
#include "bounded/scan.h"

#include <stdint.h>

namespace {

// The rules memcpy_s and memmove_s share. True when bytes are still to be
// copied; otherwise *rc is the result.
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
    // Equal ranges and empty ones need no copy (and overlap nothing).
    return dest != src && count != 0;
  }
  return false;
}

}  // namespace

extern "C" int memcpy_s(void *dest, size_t destMax, const void *src, size_t count) {
  int rc;
  if (!copy_wanted(&rc, dest, destMax, src, count)) {
    return rc;
  }
  if (ranges_overlap(dest, count, src, count)) {
    __builtin_memset(dest, 0, destMax);
    return EOVERLAP_RESET;
  }
  __builtin_memcpy(dest, src, count);
  return EOK;
}

extern "C" int memmove_s(void *dest, size_t destMax, const void *src, size_t count) {
  int rc;
  if (!copy_wanted(&rc, dest, destMax, src, count)) {
    return rc;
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

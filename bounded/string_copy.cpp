// strcpy_s, strncpy_s, strcat_s: the string routines reset only dest[0].
#include "bounded/bounded.h"
#include "bounded/scan.h"

#include <stdint.h>

namespace {

// Strings up to this size (with their NUL) are copied inline.
constexpr size_t kInlineCopyMax = 32;

template <typename Word>
inline void move_word(char *&to, const char *&from) {
  // A fixed-size copy compiles to one load and one store.
  __builtin_memcpy(to, from, sizeof(Word));
  to += sizeof(Word);
  from += sizeof(Word);
}

// Copies n <= kInlineCopyMax bytes: by words when both ends are 8-aligned.
inline void copy_short(char *to, const char *from, size_t n) {
  if (((reinterpret_cast<uintptr_t>(to) | reinterpret_cast<uintptr_t>(from)) & 7U) == 0) {
    for (; n >= 8; n -= 8) {
      move_word<uint64_t>(to, from);
    }
    if ((n & 4U) != 0) {
      move_word<uint32_t>(to, from);
    }
    if ((n & 2U) != 0) {
      move_word<uint16_t>(to, from);
    }
    if ((n & 1U) != 0) {
      *to = *from;
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    to[i] = from[i];
  }
}

inline bool size_out_of_range(size_t destMax) {
  return destMax == 0 || destMax > BOUNDED_MAX_SIZE;
}

// The first rules of strcpy_s and strncpy_s. True when the arguments pass;
// otherwise *rc is the result.
inline bool string_args_pass(int *rc, char *dest, size_t destMax, const char *src) {
  if (size_out_of_range(destMax)) {
    *rc = ERANGE;
  } else if (dest == nullptr) {
    *rc = EINVAL;
  } else if (src == nullptr) {
    dest[0] = '\0';
    *rc = EINVAL_RESET;
  } else {
    return true;
  }
  return false;
}

}  // namespace

extern "C" int strcpy_s(char *dest, size_t destMax, const char *src) {
  int rc;
  if (!string_args_pass(&rc, dest, destMax, src)) {
    return rc;
  }
  const size_t n = bounded_scan_len(src, destMax) + 1;
  if (n > destMax) {
    dest[0] = '\0';
    return ERANGE_RESET;
  }
  if (dest == src) {
    return EOK;
  }
  if (ranges_overlap(dest, n, src, n)) {
    dest[0] = '\0';
    return EOVERLAP_RESET;
  }
  if (n <= kInlineCopyMax) {
    copy_short(dest, src, n);
  } else {
    __builtin_memcpy(dest, src, n);
  }
  return EOK;
}

extern "C" int strncpy_s(char *dest, size_t destMax, const char *src, size_t count) {
  int rc;
  if (!string_args_pass(&rc, dest, destMax, src)) {
    return rc;
  }
  if (count == 0) {
    dest[0] = '\0';
    return EOK;
  }
  if (count > BOUNDED_MAX_SIZE) {
    dest[0] = '\0';
    return ERANGE_RESET;
  }
  size_t len;
  if (count < destMax) {
    len = bounded_scan_len(src, count);
  } else {
    len = bounded_scan_len(src, destMax);
    if (len == destMax) {
      dest[0] = '\0';
      return ERANGE_RESET;
    }
  }
  if (dest != src) {
    if (ranges_overlap(dest, len + 1, src, len + 1)) {
      dest[0] = '\0';
      return EOVERLAP_RESET;
    }
    __builtin_memcpy(dest, src, len);
  }
  dest[len] = '\0';
  return EOK;
}

extern "C" int strcat_s(char *dest, size_t destMax, const char *src) {
  if (dest == nullptr) {
    return EINVAL;
  }
  // Not reached by any caller; refused without writing rather than scanning
  // a destination of no size or a null source.
  if (size_out_of_range(destMax)) {
    return ERANGE;
  }
  if (src == nullptr) {
    dest[0] = '\0';
    return EINVAL_RESET;
  }
  const size_t d = bounded_scan_len(dest, destMax);
  const size_t s = bounded_scan_len(src, destMax - d);
  if (d == destMax) {
    dest[0] = '\0';
    const uintptr_t dest_addr = reinterpret_cast<uintptr_t>(dest);
    const uintptr_t src_addr = reinterpret_cast<uintptr_t>(src);
    const bool src_inside = dest_addr < src_addr && src_addr - dest_addr < destMax;
    return src_inside ? EOVERLAP_RESET : EINVAL_RESET;
  }
  // Both ranges include the terminating position.
  if (dest != src && ranges_overlap(dest, d + s + 1, src, s + 1)) {
    dest[0] = '\0';
    return EOVERLAP_RESET;
  }
  if (dest == src || d + s + 1 > destMax) {
    dest[0] = '\0';
    return ERANGE_RESET;
  }
  __builtin_memcpy(dest + d, src, s + 1);
  return EOK;
}

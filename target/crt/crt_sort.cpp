// qsort for libcrypto's sorted stacks and parameter merging: lists of a few
// dozen entries, so an insertion sort that swaps in place.
#include <stddef.h>

typedef int (*CompareFn)(const void *, const void *);

namespace {

void swap_bytes(unsigned char *a, unsigned char *b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

}  // namespace

extern "C" void qsort(void *base, size_t count, size_t size, CompareFn compare) {
  unsigned char *items = static_cast<unsigned char *>(base);
  for (size_t i = 1; i < count; ++i) {
    for (size_t j = i; j > 0 && compare(items + (j - 1) * size, items + j * size) > 0; --j) {
      swap_bytes(items + (j - 1) * size, items + j * size, size);
    }
  }
}

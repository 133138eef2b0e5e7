#include "sim/board/memory/large_bytes.h"

#include <sys/mman.h>

namespace sim {

std::vector<uint8_t> reserve_large_bytes(size_t n) {
  constexpr uintptr_t kHugePage = 2u << 20;
  std::vector<uint8_t> v;
  v.reserve(n);
  // Only the huge pages wholly inside the buffer: its edges may share
  // pages with other allocations.
  const uintptr_t start = reinterpret_cast<uintptr_t>(v.data());
  const uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t last = (start + n) / kHugePage * kHugePage;
  if (n >= kHugePage && first < last) (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
  return v;
}

}  // namespace sim

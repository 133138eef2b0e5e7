// Simulated DDR behind phys_to_ptr. The ranges live in one host reservation
// (PROT_NONE) at a host address of the kernel's choosing, not at their
// physical address: low addresses collide with the host and with ASan's
// shadow. Only the ranges are made accessible, so an access into a hole or
// past the last range faults instead of scribbling.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "sim/board/models.h"

namespace sim {
namespace {

struct DdrMapping {
  uint64_t base;
  uint64_t size;
  uint8_t *host;
};

constexpr uint64_t kHugePage = 2u << 20;

uint8_t *g_span = nullptr;
size_t g_span_len = 0;
std::vector<DdrMapping> g_ddr;

uint64_t page_size() {
  return static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void unmap_all() {
  if (g_span != nullptr) munmap(g_span, g_span_len);
  g_span = nullptr;
  g_span_len = 0;
  g_ddr.clear();
}

}  // namespace

void *ddr_host_pointer(uint64_t addr, uint64_t len) {
  for (const auto &m : g_ddr) {
    if (addr < m.base) continue;
    uint64_t off = addr - m.base;
    if (off > m.size || len > m.size - off) continue;
    return m.host + off;
  }
  return nullptr;
}

bool ddr_holds_host_range(const void *p, uint64_t len) {
  const uintptr_t host = reinterpret_cast<uintptr_t>(p);
  for (const auto &m : g_ddr) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(m.host);
    if (host >= start && host - start <= m.size && len <= m.size - (host - start)) return true;
  }
  return false;
}

bool SimBoard::map_ddr(const std::vector<DdrRange> &ranges, std::string *why) {
  unmap_all();
  ddr_.clear();
  auto refuse = [why](const std::string &what) {
    if (why) *why = what;
    return false;
  };
  if (ranges.empty()) return true;
  const uint64_t page = page_size();
  uint64_t low = UINT64_MAX, high = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const DdrRange &r = ranges[i];
    const std::string name = "ddr[" + std::to_string(i) + "]";
    if (r.size == 0) return refuse(name + ": size 0");
    // The end is rounded up to a page below: it must stay below 2^64 then.
    if (r.base > UINT64_MAX - r.size || r.base + r.size > UINT64_MAX - page + 1)
      return refuse(name + ": base + size wraps past the top of the 64-bit address space");
    low = std::min(low, r.base);
    high = std::max(high, r.base + r.size);
  }
  low -= low % page;
  high = (high + page - 1) / page * page;
  if (high - low > UINT64_MAX - 2 * page) return refuse("ddr: the ranges span more than the host can reserve");
  // One guard page before and after the whole span.
  const uint64_t span = high - low + 2 * page;
  if (span > UINT64_MAX - kHugePage) return refuse("ddr: the ranges span more than the host can reserve");
  void *p = mmap(nullptr, span + kHugePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return refuse("ddr: the host cannot reserve " + std::to_string(span) + " bytes for the ranges");
  // The ranges start on a huge-page boundary and are backed by huge pages
  // where the host allows: a boot that fills tens of MiB of DDR then takes
  // a page fault per 2 MiB instead of per 4 KiB.
  uint8_t *const reserved = static_cast<uint8_t *>(p);
  const uintptr_t first_byte = reinterpret_cast<uintptr_t>(reserved) + page;
  const size_t head = static_cast<size_t>((kHugePage - first_byte % kHugePage) % kHugePage);
  if (head > 0) munmap(reserved, head);
  munmap(reserved + head + span, kHugePage - head);
  g_span = reserved + head;
  g_span_len = span;
  (void)madvise(g_span, g_span_len, MADV_HUGEPAGE);
  for (const auto &r : ranges) {
    uint64_t first = (r.base - low) / page * page;
    uint64_t last = (r.base + r.size - low + page - 1) / page * page;
    if (mprotect(g_span + page + first, last - first, PROT_READ | PROT_WRITE) != 0) {
      unmap_all();
      return refuse("ddr: the host cannot open the ranges");
    }
    g_ddr.push_back(DdrMapping{r.base, r.size, g_span + page + (r.base - low)});
  }
  ddr_ = ranges;
  return true;
}

}  // namespace sim

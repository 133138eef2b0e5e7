// The load and reserved areas the configuration names, taken from the
// firmware with AllocatePages before the loader runs: the loader copies to
// these physical addresses, so the firmware must not live there.
#include "bounded/bounded.h"
#include "target/qemu-board/board.h"

namespace {

constexpr uint64_t kPage = 0x1000u;
constexpr uint32_t kMaxPieces = 32;

struct Piece {
  uint64_t base;
  uint64_t end;
};

Piece g_pieces[kMaxPieces];
uint32_t g_piece_count = 0;

uint64_t pcf_num(const char *name) {
  const QbEntry *e = qb_config_find("num", name);
  return e == nullptr ? 0 : e->values[0];
}

uint64_t ddr_top() {
  uint64_t top = 0;
  for (uint32_t i = 0; i < g_board.entry_count; ++i) {
    const QbEntry &e = g_board.entries[i];
    if (str_cmp(e.kind, "board") == 0 && str_cmp(e.name, "ddr") == 0 && e.count == 2 &&
        e.values[0] + e.values[1] > top) {
      top = e.values[0] + e.values[1];
    }
  }
  return top;
}

// Takes [base, end) less what is already taken; false when the firmware holds a page of it.
bool take(uint64_t base, uint64_t end) {
  while (base < end) {
    uint64_t stop = end;
    bool skip = false;
    for (uint32_t i = 0; i < g_piece_count; ++i) {
      const Piece &p = g_pieces[i];
      if (p.base <= base && base < p.end) {
        base = p.end;
        skip = true;
        break;
      }
      if (p.base > base && p.base < stop) stop = p.base;
    }
    if (skip) continue;
    if (g_piece_count == kMaxPieces) return false;
    uint64_t address = base;
    const EfiStatus s = efi_bs<EfiAllocatePagesFn>(g_board.bs->allocate_pages)(kEfiAllocateAddress, kEfiLoaderData,
                                                                               (stop - base) / kPage, &address);
    if (s != EFI_SUCCESS) return false;
    g_pieces[g_piece_count++] = Piece{base, stop};
    base = stop;
  }
  return true;
}

bool reserve(const char *name, uint64_t base, uint64_t size) {
  if (size == 0) return true;
  if (base > UINT64_MAX - size || g_board.area_count == QB_MAX_AREAS) {
    qb_print("the %s area 0x%llx (0x%llx bytes) cannot be reserved\n", name, static_cast<unsigned long long>(base),
             static_cast<unsigned long long>(size));
    return false;
  }
  const uint64_t first = base & ~(kPage - 1);
  const uint64_t end = (base + size + kPage - 1) & ~(kPage - 1);
  if (!take(first, end)) {
    qb_print("the firmware holds memory in the %s area 0x%llx-0x%llx: not starting the loader\n", name,
             static_cast<unsigned long long>(base), static_cast<unsigned long long>(base + size - 1));
    return false;
  }
  g_board.areas[g_board.area_count++] = QbArea{name, base, size};
  qb_print("reserved %s 0x%llx-0x%llx\n", name, static_cast<unsigned long long>(base),
           static_cast<unsigned long long>(base + size - 1));
  return true;
}

}  // namespace

bool qb_reserve_areas(void) {
  static const char *const kLoadAreas[] = {"ospkg", "kernel", "initrd", "dtb"};
  for (const char *type : kLoadAreas) {
    char key[32];
    if (sprintf_s(key, sizeof(key), "%sloadaddr", type) < 0) return false;
    const uint64_t base = pcf_num(key);
    if (sprintf_s(key, sizeof(key), "%ssize", type) < 0) return false;
    if (!reserve(type, base, pcf_num(key))) return false;
  }
  const uint64_t top = ddr_top();
  const uint64_t crl_offset = pcf_num("crl_to_kernel_addr");
  if (crl_offset != 0 && crl_offset <= top && !reserve("kernel CRL", top - crl_offset, pcf_num("crl_to_kernel_size"))) {
    return false;
  }
  const uint64_t high = pcf_num("rsvmem_size_high");
  if (high > top) {
    qb_print("the reserved top (0x%llx bytes) is larger than the DDR\n", static_cast<unsigned long long>(high));
    return false;
  }
  return reserve("reserved top", top - high, high);
}

const QbArea *qb_area(const char *name) {
  for (uint32_t i = 0; i < g_board.area_count; ++i) {
    if (str_cmp(g_board.areas[i].name, name) == 0) return &g_board.areas[i];
  }
  return nullptr;
}

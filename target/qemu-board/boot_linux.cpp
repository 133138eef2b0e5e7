// The kernel hand-off as a board firmware does it: /chosen gets the command
// line and the initrd's range, boot services end, the kernel, initrd and
// tree are cleaned to the point of coherency, and the kernel is entered with
// the MMU and caches off and x0 = the tree (the arm64 boot protocol).
extern "C" {
#include <libfdt.h>
}

#include "bounded/bounded.h"
#include "loader/boot/prepare/handoff/handoff.h"
#include "target/qemu-board/board.h"

namespace {

// The tree's room: up to the end of the reserved area that holds it.
bool tree_room(uint64_t tree, uint64_t size, uint64_t *room) {
  const QbArea *a = qb_area("dtb");
  if (a == nullptr || tree < a->base || tree - a->base > a->size || size > a->size - (tree - a->base)) return false;
  *room = a->size - (tree - a->base);
  if (*room > 0x200000u) *room = 0x200000u;  // the kernel maps at most 2 MiB of tree
  return true;
}

bool add_chosen(const BootLinuxParams *p) {
  void *tree = reinterpret_cast<void *>(static_cast<uintptr_t>(p->dtb_addr));
  uint64_t room = 0;
  if (!tree_room(p->dtb_addr, p->dtb_size, &room)) {
    qb_print("the tree at 0x%llx (0x%llx bytes) lies outside the reserved dtb area\n",
             static_cast<unsigned long long>(p->dtb_addr), static_cast<unsigned long long>(p->dtb_size));
    return false;
  }
  int r = fdt_open_into(tree, tree, static_cast<int>(room));
  int chosen = r == 0 ? fdt_path_offset(tree, "/chosen") : r;
  if (chosen == -FDT_ERR_NOTFOUND) chosen = fdt_add_subnode(tree, 0, "chosen");
  r = chosen < 0 ? chosen : 0;
  const char *cmdline = reinterpret_cast<const char *>(static_cast<uintptr_t>(p->cmdline));
  if (r == 0 && cmdline != nullptr) r = fdt_setprop_string(tree, chosen, "bootargs", cmdline);
  if (r == 0 && p->initrd_size != 0) {
    r = fdt_setprop_u64(tree, chosen, "linux,initrd-start", p->initrd_addr);
    if (r == 0) r = fdt_setprop_u64(tree, chosen, "linux,initrd-end", p->initrd_addr + p->initrd_size);
  }
  if (r == 0) r = fdt_pack(tree);
  if (r != 0) {
    qb_print("the tree cannot take /chosen: %s\n", fdt_strerror(r));
    return false;
  }
  return true;
}

// ExitBootServices with a fresh map key; a map that changed meanwhile is read again once.
bool exit_boot_services() {
  EfiBootServices *bs = g_board.bs;
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint64_t size = 0;
    uint64_t key = 0;
    uint64_t descriptor_size = 0;
    uint32_t version = 0;
    EfiStatus s = efi_bs<EfiGetMemoryMapFn>(bs->get_memory_map)(&size, nullptr, &key, &descriptor_size, &version);
    if (s != EFI_BUFFER_TOO_SMALL) return false;
    size += 8 * descriptor_size;
    void *map = nullptr;
    if (efi_bs<EfiAllocatePoolFn>(bs->allocate_pool)(kEfiLoaderData, size, &map) != EFI_SUCCESS) return false;
    s = efi_bs<EfiGetMemoryMapFn>(bs->get_memory_map)(&size, static_cast<EfiMemoryDescriptor *>(map), &key,
                                                      &descriptor_size, &version);
    if (s == EFI_SUCCESS && efi_bs<EfiExitBootServicesFn>(bs->exit_boot_services)(g_board.image, key) == EFI_SUCCESS) {
      return true;
    }
  }
  return false;
}

}  // namespace

void qb_clean_dcache(uint64_t base, uint64_t size) {
  uint64_t ctr;
  asm volatile("mrs %0, ctr_el0" : "=r"(ctr));
  const uint64_t line = 4ull << ((ctr >> 16) & 0xF);  // DminLine: log2 of words
  for (uint64_t a = base & ~(line - 1); a < base + size; a += line) {
    asm volatile("dc cvac, %0" : : "r"(a) : "memory");
  }
  asm volatile("dsb sy" : : : "memory");
}

extern "C" char qb_enter_kernel_end[];

int qb_boot_linux_fdt(const BootLinuxParams *params) {
  if (params == nullptr) return -1;
  qb_print("kernel 0x%llx (0x%llx bytes), initrd 0x%llx (0x%llx bytes), tree 0x%llx (0x%llx bytes)\n",
           static_cast<unsigned long long>(params->kernel_addr), static_cast<unsigned long long>(params->kernel_size),
           static_cast<unsigned long long>(params->initrd_addr), static_cast<unsigned long long>(params->initrd_size),
           static_cast<unsigned long long>(params->dtb_addr), static_cast<unsigned long long>(params->dtb_size));
  if (!add_chosen(params)) return -1;
  const BootLinuxParams p = *params;  // the loader's memory is the kernel's once boot services end
  const uint64_t tree_size = fdt_totalsize(reinterpret_cast<const void *>(static_cast<uintptr_t>(p.dtb_addr)));
  qb_print_pcr13();
  qb_print("starting the kernel\n");
  qb_flush_files();
  if (!exit_boot_services()) {
    qb_print("ExitBootServices failed\n");
    return -1;
  }
  asm volatile("msr daifset, #0xf" : : : "memory");
  qb_clean_dcache(p.kernel_addr, p.kernel_size);
  qb_clean_dcache(p.initrd_addr, p.initrd_size);
  qb_clean_dcache(p.dtb_addr, tree_size);
  // The code that runs with the MMU off is fetched from memory, not the cache.
  const uint64_t enter = reinterpret_cast<uint64_t>(&qb_enter_kernel);
  qb_clean_dcache(enter, reinterpret_cast<uint64_t>(qb_enter_kernel_end) - enter);
  qb_enter_kernel(p.dtb_addr, p.kernel_addr);
}

// Opening the device tree into a heap copy and writing it back.
#include "bounded/bounded.h"
#include "loader/boot/boot_context.h"
#include "loader/boot/prepare/memory/os_mem.h"
#include "platform/board_services.h"
#include "platform/byte_order.h"
#include "platform/phys_mem.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kFdtHeaderSize = 40;
constexpr uint32_t kFdtMagic = 0xD00DFEEDu;
// The header layout read here (with size_dt_struct) is version 17's.
constexpr uint32_t kFdtVersion = 17;
constexpr uint32_t kFdtRsvEntrySize = 16;

// Whether a property was set in the open copy: an unchanged copy is not
// written back.
bool g_fdt_changed = false;

// The header word at offset of a tree.
uint32_t fdt_word(const void *fdt, uint32_t offset) {
  return be32_at(static_cast<const uint8_t *>(fdt) + offset);
}

// The bytes the copy's blocks use: the open tree keeps its free space
// behind its last block. 0 when the header does not describe such a tree.
uint32_t fdt_used_size(const void *fdt) {
  const uint64_t total = fdt_word(fdt, 4);
  const uint64_t rsvmap = fdt_word(fdt, 16);
  const uint64_t dt_struct = fdt_word(fdt, 8);
  const uint64_t dt_strings = fdt_word(fdt, 12);
  const uint64_t struct_end = dt_struct + fdt_word(fdt, 36);
  const uint64_t strings_end = dt_strings + fdt_word(fdt, 32);
  if (rsvmap > dt_struct || rsvmap < kFdtHeaderSize) return 0;
  const uint64_t used = struct_end > strings_end ? struct_end : strings_end;
  return used > total ? 0 : (uint32_t)used;
}

// A block [offset, offset + size) lies behind the header and inside the tree.
bool fdt_block_inside(uint64_t offset, uint64_t size, uint64_t total) {
  return offset >= kFdtHeaderSize && offset <= total && size <= total - offset;
}

// The reserve map ends inside the tree: an entry of size 0 closes it.
bool fdt_rsvmap_ends(const uint8_t *tree, uint32_t offset, uint32_t total) {
  for (uint64_t at = offset; total - at >= kFdtRsvEntrySize; at += kFdtRsvEntrySize) {
    if ((be32_at(tree + at + 8) | be32_at(tree + at + 12)) == 0) return true;
  }
  return false;
}

// The firmware's tree operations trust the header: every field is checked
// against the tree's own size before any of them sees it. Null when the
// header holds, else the field at fault.
const char *fdt_header_fault(const uint8_t *tree, uint32_t total) {
  if (be32_at(tree) != kFdtMagic) return "magic";
  const uint32_t version = be32_at(tree + 20);
  const uint32_t last_comp = be32_at(tree + 24);
  if (version < kFdtVersion || last_comp > kFdtVersion || last_comp > version) return "version";
  const uint32_t rsvmap = be32_at(tree + 16);
  if (!fdt_block_inside(rsvmap, 0, total) || !fdt_rsvmap_ends(tree, rsvmap, total)) return "off_mem_rsvmap";
  if (!fdt_block_inside(be32_at(tree + 8), be32_at(tree + 36), total)) return "dt_struct";
  if (!fdt_block_inside(be32_at(tree + 12), be32_at(tree + 32), total)) return "dt_strings";
  return nullptr;
}

}  // namespace

const char *fdt_error_string(int err) {
  BsFdtFdtStrerrorFn fn = bs_op<BsFdtFdtStrerrorFn>(BS_GROUP_FDT, BS_FDT_FDT_STRERROR);
  if (fn == nullptr) return "<unknown error>";
  const char *text = fn(err);
  return text == nullptr ? "<unknown error>" : text;
}

void *fdt_open(void) {
  uint64_t addr = 0;
  if (pcf_get_num("dtbloadaddr", &addr) != 0) {
    log_print(LOG_ERROR, "[ERROR] Can't find load addr to open fdt\r\n");
    return nullptr;
  }
  const void *head = phys_to_ptr(addr, kFdtHeaderSize);
  const uint32_t total = head == nullptr ? 0 : fdt_word(head, 4);
  const void *tree = total < kFdtHeaderSize || total > FDT_MAX_TOTAL_SIZE ? nullptr : phys_to_ptr(addr, total);
  if (tree == nullptr) {
    log_print(LOG_ERROR, "[ERROR] fdt size is 0x%x! Exceed the limit size or too small\n\r", total);
    return nullptr;
  }
  const char *fault = fdt_header_fault(static_cast<const uint8_t *>(tree), total);
  if (fault != nullptr) {
    log_print(LOG_ERROR, "[ERROR] fdt header check failed: %s\n\r", fault);
    return nullptr;
  }
  const uint32_t n = total + FDT_EDIT_MARGIN;
  void *buf = mem_malloc(n);
  if (buf == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Malloc(0x%x) for open fdt failed\n\r", n);
    return nullptr;
  }
  BsFdtFdtOpenIntoFn open_into = bs_op<BsFdtFdtOpenIntoFn>(BS_GROUP_FDT, BS_FDT_FDT_OPEN_INTO);
  int r = -1;
  if (open_into != nullptr) {
    r = open_into(tree, buf, (int)n);
    if (r != 0) log_print(LOG_ERROR, "[ERROR] Fdt_open_into failed.[%d]\n\r", r);
  }
  if (r != 0) {
    mem_free(buf);
    log_print(LOG_ERROR, "[ERROR] Open fdt failed: %s [%d]\n\r", fdt_error_string(r), r);
    return nullptr;
  }
  g_fdt_changed = false;
  return buf;
}

void fdt_close(void *copy) {
  if (copy == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Close fdt failed, invalid fdt\r\n");
    return;
  }
  uint64_t addr = 0;
  if (pcf_get_num("dtbloadaddr", &addr) != 0) {
    log_print(LOG_ERROR, "[ERROR] Can't find load addr to close fdt\r\n");
  } else if (g_fdt_changed) {
    const uint32_t size = fdt_used_size(copy);
    BootFile &dtb = g_bt_os.files[BOOT_FILE_DTB];
    void *dest = phys_to_ptr(addr, size);
    if (size == 0 || size > FDT_MAX_TOTAL_SIZE) {
      log_print(LOG_ERROR, "[ERROR] fdt size is 0x%x! Exceed the limit size or too small\n\r", size);
    } else if (size > dtb.max_size || dest == nullptr) {
      log_print(LOG_ERROR, "[ERROR] fdt size 0x%x exceeds the dtb area of 0x%llx\r\n", size,
                (unsigned long long)dtb.max_size);
    } else {
      put_be32(static_cast<uint8_t *>(copy) + 4, size);
      int r = memcpy_s(dest, size, copy, size);
      if (r != EOK) {
        log_print(LOG_ERROR, "[ERROR] Copy fdt to load address failed, ret %d\n\r", r);
      } else {
        dtb.length = size;
      }
    }
  }
  g_fdt_changed = false;
  mem_free(copy);
}

int fdt_set_property(void *fdt, int node, const char *name, const void *value, int len) {
  BsFdtFdtSetpropFn fn = bs_op<BsFdtFdtSetpropFn>(BS_GROUP_FDT, BS_FDT_FDT_SETPROP);
  if (fn == nullptr) return -1;
  int r = fn(fdt, node, name, value, len);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Fdt_setprop failed.[%d]\n\r", r);
    return r;
  }
  g_fdt_changed = true;
  return 0;
}

uint32_t memtype_get(void) {
  uint64_t v = 0;
  if (pcf_get_num("memtype", &v) != 0) return 0;
  return (uint32_t)v;
}

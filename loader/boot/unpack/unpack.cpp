#include "loader/boot/unpack/unpack.h"

#include "bounded/bounded.h"
#include "loader/boot/check/cc_head.h"
#include "loader/boot/file_region.h"
#include "platform/platform.h"

namespace {

const uint32_t kSubFileIds[4] = {0, CC_ID_KERNEL, CC_ID_INITRD, CC_ID_DTB};

bool takes_part(const BootOsContext *ctx, uint32_t type) {
  if (ctx->files[type].load_addr == 0) {
    return false;
  }
  return !(type == BOOT_FILE_DTB && ctx->acpi_boot_flag == 1);
}

// The package's head, or null when the package does not lie inside its
// region (its sub-file ranges are only bounded by its data length).
const CcHead *package_head(const BootFile &pkg) {
  const CcHead *head = reinterpret_cast<const CcHead *>(boot_file_region(pkg));
  if (head == nullptr || pkg.max_size < CC_HEAD_SIZE || cc_file_len(head) > pkg.max_size - CC_HEAD_SIZE) {
    return nullptr;
  }
  return head;
}

uint32_t extract_fail(uint32_t code) {
  log_print(LOG_ERROR, "[ERROR] Extract ospkg failed, ret %d\r\n", (int)code);
  return code;
}

// Finds the package's sub-file of this type and checks that it fits the
// file's region; *info is the sub-file with its own head.
uint32_t locate_one(BootOsContext *ctx, uint32_t type, CcSubFileInfo *info) {
  BootFile &file = ctx->files[type];
  const BootFile &pkg = ctx->files[BOOT_FILE_OSPKG];
  const CcHead *head = package_head(pkg);
  uint32_t r = cc_sub_file_get(head, kSubFileIds[type], info);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Get %s from os pkg failed, ret=%d\r\n", file.type_name, (int)r);
    return extract_fail(r);
  }
  if (info->data == nullptr || info->length == 0 || info->length > file.max_size) {
    log_print(LOG_ERROR, "[ERROR] Invalid %s info in os pkg: len=0x%x\r\n", file.type_name, info->length);
    return extract_fail((uint32_t)-1);
  }
  log_print(LOG_PROGRESS, "Copy %s, size=0x%x\r\n", file.type_name, info->length);
  if (boot_file_region(file) == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Copy %s to load address failed\r\n", file.type_name);
    return extract_fail((uint32_t)-1);
  }
  file.length = info->length;
  return 0;
}

uint32_t strip_fail(uint32_t code) {
  log_print(LOG_ERROR, "[ERROR] Remove file head failed, ret %d\r\n", (int)code);
  return code;
}

// The bare length the file's own head gives; 0 after the lines when it is 0
// or exceeds present (the data behind the head) or the file's region.
uint64_t bare_length(const BootFile &file, const CcHead *head, uint64_t present) {
  const uint64_t n = head == nullptr ? 0 : cc_sub_file_size(head, 1);
  if (n == 0 || n > present || n > file.max_size - CC_HEAD_SIZE) {
    log_print(LOG_ERROR, "[ERROR] Invalid %s file length: len=0x%x,\r\n", file.type_name, (uint32_t)n);
    return 0;
  }
  return n;
}

// A loaded file: moves the content behind the head down over it.
uint32_t strip_head(BootFile &file) {
  uint8_t *region = boot_file_region(file);
  const bool whole = region != nullptr && file.max_size >= CC_HEAD_SIZE;
  const CcHead *head = whole ? reinterpret_cast<const CcHead *>(region) : nullptr;
  const uint64_t present = head == nullptr ? 0 : cc_file_len(head);
  const uint64_t n = bare_length(file, head, present);
  if (n == 0) return strip_fail(UNPACK_ERR_FILE_LEN);
  int r = memmove_s(region, n, region + CC_HEAD_SIZE, n);
  if (r != EOK) {
    log_print(LOG_ERROR, "[ERROR] Adjust boot memmove failed \r\n");
    return strip_fail((uint32_t)r);
  }
  r = memset_s(region + n, CC_HEAD_SIZE, CC_HEAD_SIZE);
  if (r != EOK) {
    log_print(LOG_ERROR, "[ERROR] Adjust boot memset_s Failed \r\n");
    return strip_fail((uint32_t)r);
  }
  file.length = n;
  return 0;
}

// A package's sub-file: its content goes straight to the load address, laid
// out as a copy with its head and a strip of that head would leave it (the
// content, the head's length of zeros, then what followed the content).
uint32_t place_bare(BootFile &file, const CcSubFileInfo &info) {
  uint8_t *region = boot_file_region(file);
  const uint64_t present = info.length >= CC_HEAD_SIZE ? info.length - CC_HEAD_SIZE : 0;
  // The sub-file's head may lie at any offset in the package: read an
  // aligned copy of it.
  CcHead head;
  const bool have_head = present != 0 && memcpy_s(&head, sizeof(head), info.data, CC_HEAD_SIZE) == EOK;
  const uint64_t n = bare_length(file, have_head ? &head : nullptr, present);
  if (n == 0) return strip_fail(UNPACK_ERR_FILE_LEN);
  const uint64_t tail = info.length - CC_HEAD_SIZE - n;
  int r = memcpy_s(region, file.max_size, info.data + CC_HEAD_SIZE, n);
  if (r == EOK) r = memset_s(region + n, file.max_size - n, CC_HEAD_SIZE);
  if (r == EOK && tail != 0) {
    r = memcpy_s(region + n + CC_HEAD_SIZE, file.max_size - n - CC_HEAD_SIZE, info.data + n + CC_HEAD_SIZE, tail);
  }
  if (r != EOK) {
    log_print(LOG_ERROR, "[ERROR] Copy %s to load address failed\r\n", file.type_name);
    return strip_fail((uint32_t)r);
  }
  file.length = n;
  return 0;
}

uint32_t select_fallback() {
  log_print(LOG_ERROR, "[ERROR] Get match dtb failed.\r\n");
  log_print(LOG_NOTABLE, "Use dtb as single-dtb\r\n");
  return 0;
}

}  // namespace

uint32_t orv_bt_select_dtb(BootOsContext *ctx) {
  uint64_t mode = 0;
  if (pcf_get_num("multdtbmod", &mode) != 0 || mode == 0) {
    return 0;
  }
  BootFile &dtb = ctx->files[BOOT_FILE_DTB];
  if (dtb.load_addr == 0) {
    log_print(LOG_ERROR, "[ERROR] Mult dtb null addr\r\n");
    log_print(LOG_NOTABLE, "Dtb is single dtb type\r\n");
    return 0;
  }
  uint8_t *base = boot_file_region(dtb);
  uint64_t bare_len = dtb.length;
  if (base == nullptr || bare_len > dtb.max_size || bare_len < MULTI_DTB_HEAD_SIZE ||
      be32_at(base) != MULTI_DTB_MAGIC) {
    log_print(LOG_NOTABLE, "Dtb is single dtb type\r\n");
    return 0;
  }
  uint32_t count = be32_at(base + 4);
  uint64_t start = MULTI_DTB_HEAD_SIZE + (uint64_t)MULTI_DTB_ENTRY_SIZE * count;
  uint64_t chosen_size = 0;
  if (count == 0) {
    // Nothing to choose: the move below is asked for 0 bytes and refused.
    log_print(LOG_NOTABLE, "Mult dtb data have no dts\r\n");
  } else if (count > MULTI_DTB_MAX_COUNT) {
    log_print(LOG_ERROR, "[ERROR] Mult dtb data have %u dts,this only support %d.\r\n", count,
              (int)MULTI_DTB_MAX_COUNT);
    log_print(LOG_NOTABLE, "Use dtb as single-dtb\r\n");
    return 0;
  } else {
    uint64_t sel[4] = {0, 0, 0, 0};
    uint32_t got = pcf_get_array("multdtbsselectflag", sel, 4);
    if (got != 4) {
      log_print(LOG_ERROR, "[ERROR] Get %u select flags, please check pcf\r\n", got);
      return select_fallback();
    }
    if (start > bare_len) {
      // The entry table itself does not fit inside the tree's data.
      log_print(LOG_ERROR, "[ERROR] Dtb data err,over size 0x%lx \r\n", (unsigned long)start);
      return select_fallback();
    }
    bool found = false;
    for (uint32_t i = 0; i < count && !found; i++) {
      const uint8_t *entry = base + MULTI_DTB_HEAD_SIZE + (uint64_t)MULTI_DTB_ENTRY_SIZE * i;
      uint32_t magic = be32_at(entry);
      if (magic != MULTI_DTB_ENTRY_MAGIC) {
        log_print(LOG_ERROR, "[ERROR] Dts no %u head is invalid,0x%x\r\n", i, magic);
        return select_fallback();
      }
      uint64_t size = be32_at(entry + 4);
      if (size > bare_len - start) {
        log_print(LOG_ERROR, "[ERROR] Dtb data err,over size 0x%lx \r\n", (unsigned long)size);
        return select_fallback();
      }
      if ((uint64_t)be32_at(entry + 8) == sel[0] && (uint64_t)be32_at(entry + 12) == sel[1] &&
          (uint64_t)be32_at(entry + 16) == sel[2] && (uint64_t)be32_at(entry + 20) == sel[3]) {
        log_print(LOG_PROGRESS, "Select dtb index %u\r\n", i);
        chosen_size = size;
        found = true;
      } else {
        start += size;
      }
    }
    if (!found) {
      log_print(LOG_ERROR, "[ERROR] No dtb matching ,it will use the default dtb\r\n");
      return select_fallback();
    }
  }
  log_print(LOG_PROGRESS, "Select dtb offset: 0x%lx\r\n", (unsigned long)start);
  int r = memmove_s(base, chosen_size, base + start, chosen_size);
  if (r != EOK) {
    log_print(LOG_ERROR, "[ERROR] orv_bt_select_dtb memmove_s err\r\n");
    return strip_fail((uint32_t)r);
  }
  dtb.length = chosen_size;
  return 0;
}

uint32_t unpack_os_file(BootOsContext *ctx) {
  if (ctx == nullptr) {
    return (uint32_t)-1;
  }
  // Every sub-file is found and checked before any is placed.
  CcSubFileInfo info[4] = {};
  const bool package = ctx->file_mode == FILE_MODE_OSPKG;
  for (uint32_t type = BOOT_FILE_KERNEL; package && type <= BOOT_FILE_DTB; type++) {
    if (!takes_part(ctx, type)) {
      continue;
    }
    uint32_t r = locate_one(ctx, type, &info[type]);
    if (r != 0) {
      return r;
    }
  }
  for (uint32_t type = BOOT_FILE_KERNEL; type <= BOOT_FILE_DTB; type++) {
    if (!takes_part(ctx, type)) {
      continue;
    }
    uint32_t r = package ? place_bare(ctx->files[type], info[type]) : strip_head(ctx->files[type]);
    if (r != 0) {
      return r;
    }
  }
  if (ctx->acpi_boot_flag == 1) {
    return 0;
  }
  return orv_bt_select_dtb(ctx);
}

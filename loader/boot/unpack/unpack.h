// Third boot stage: take kernel, initrd and device tree out of the OS
// package (package mode), strip each file's head in place, and pick one tree
// out of a multi-tree container.
#ifndef TESSARIN_LOADER_BOOT_UNPACK_H
#define TESSARIN_LOADER_BOOT_UNPACK_H

#include <stdint.h>

#include "loader/boot/boot_context.h"

#define UNPACK_ERR_FILE_LEN 0x8040000Du

#define MULTI_DTB_MAGIC 0x4454424Eu        // "DTBN"
#define MULTI_DTB_ENTRY_MAGIC 0x4454423Au  // "DTB:"
#define MULTI_DTB_MAX_COUNT 256u
#define MULTI_DTB_HEAD_SIZE 16u
#define MULTI_DTB_ENTRY_SIZE 32u

// 0, or the code of the step that failed. On success files 1..3 that take
// part lie bare at their load addresses and their length fields hold the bare
// lengths. Every move stays inside the data present (the data length, or in
// package mode the sub-file's length less its head) and inside max_size.
[[nodiscard]] uint32_t unpack_os_file(BootOsContext *ctx);

// Multi-tree choice on the bare device tree of ctx (already stripped). 0 also
// for every fallback that keeps the container as the tree; the memmove_s code
// when the chosen tree could not be moved.
[[nodiscard]] uint32_t orv_bt_select_dtb(BootOsContext *ctx);

#endif

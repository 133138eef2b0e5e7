// Input: a configured command line, a NUL, then a "config_cmdline" text. Both
// are split into items, merged, and the line is written back into the
// 1024-byte buffer; the items are released after each input.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/loader_board.h"
#include "loader/boot/boot_context.h"
#include "loader/boot/prepare/cmdline/cmdline.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::loader_board().clear_captures();
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t nul = input.find('\0');
  std::string configured = input.substr(0, nul);
  std::string merged = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  merged = merged.substr(0, merged.find('\0'));

  static char bootargs[BOOTARGS_LEN];
  std::memset(bootargs, 'x', sizeof bootargs - 1);
  bootargs[sizeof bootargs - 1] = '\0';
  cmdline_parse(configured.c_str());
  cmdline_parse(merged.c_str());
  cmdline_rebuild(bootargs);
  if (std::memchr(bootargs, '\0', sizeof bootargs) == nullptr) __builtin_trap();

  CmdlineItem *it = g_cmdline_item_list.next;
  while (it != &g_cmdline_item_list) {
    CmdlineItem *next = it->next;
    mem_free(it);
    it = next;
  }
  g_cmdline_item_list.next = g_cmdline_item_list.prev = &g_cmdline_item_list;
  return 0;
}

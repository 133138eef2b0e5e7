// The kernel command line: the configured "bootargs", the loader's own
// items, and "config_cmdline" merged in by key.
#ifndef TESSARIN_LOADER_BOOT_CMDLINE_H
#define TESSARIN_LOADER_BOOT_CMDLINE_H

#include <stdint.h>

#include "loader/boot/boot_context.h"

#define CMDLINE_KEY_LEN 128u
#define CMDLINE_VALUE_LEN 256u
#define ETHADDR_TEXT_LEN 18u

// One key=value item; an empty value is an item without "=". Items live in
// a circular list and are never freed.
struct CmdlineItem {
  char key[CMDLINE_KEY_LEN];
  char value[CMDLINE_VALUE_LEN];
  CmdlineItem *next;
  CmdlineItem *prev;
};

// Compose ctx->bootargs. Nothing here fails the boot: every failure is
// logged and the line goes on with what it has. Without a configured
// "bootargs" the line is left as it was.
void bootargs_prepare(BootOsContext *ctx);

// The MAC text for the command line: "eth0.ethaddr" when stored, else a
// generated locally administered unicast address, stored in "eth0.ethaddr".
// out is empty on failure.
void ethaddr_prepare(char out[ETHADDR_TEXT_LEN]);

// Split text at blanks into items and add each (cmdline_item_add).
void cmdline_parse(const char *text);
// Add or update one item; "isolcpus" also sets "nohz_full" and "rcu_nocbs".
void cmdline_item_add(CmdlineItem *item);
// Add or update one item. An existing protected key keeps its first value.
void do_cmdline_item_add(CmdlineItem *item);
// Write "key=value" (or "key"), preceded by one blank unless first, to dest
// with room size. The number of characters written, or negative on failure
// (a failed copy leaves dest[0] NUL).
[[nodiscard]] int32_t cmdline_item_splice(const CmdlineItem *item, uint32_t first, char *dest, uint32_t size);

// Write ctx's line anew from the item list, items in list order with one
// blank between them. An item that cannot be written ends the line before
// it; the items after it are dropped.
void cmdline_rebuild(char bootargs[BOOTARGS_LEN]);

// The item list, linked to itself while empty.
extern CmdlineItem g_cmdline_item_list;

// The timing-entropy collector for MAC generation without a random source.
struct EntropyState {
  uint64_t value;       // last 64-bit output
  uint32_t last_tick;   // low 32 bits of the tick counter after the last trial
  uint32_t last_delta;  // ticks of the last trial
};

// The two 2 MiB regions the collector times its reads over.
extern uint64_t g_entropy_region[2];
// Trial counter; only grows.
extern uint32_t g_entropy_pass;

// One bit: 1 when a trial was faster than the one before it.
[[nodiscard]] uint32_t entropy_bit(EntropyState *s);
// 256 bits hashed down to 64; the result is also s->value.
uint64_t entropy_word(EntropyState *s);

#endif

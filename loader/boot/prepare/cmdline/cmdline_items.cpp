// The command-line item list: parsing a line into items, merging items by
// key, and writing the line back from the list.
#include "bounded/bounded.h"
#include "loader/boot/prepare/cmdline/cmdline.h"
#include "platform/platform.h"

static_assert(sizeof(CmdlineItem) == 400, "item record of 400 bytes");

#define CMDLINE_SPLICE_LEN 384u

CmdlineItem g_cmdline_item_list = {{0}, {0}, &g_cmdline_item_list, &g_cmdline_item_list};

// Keys set by the loader that neither the configuration's later words nor
// "config_cmdline" may change once they have a value.
static const char *const kProtectedKeys[] = {
    "biosarea", "jorb_rsvd_mem", "jorb_rsvd_mem_size", "himem_bsp_info", "blkr_mem", "eblkr",
};

static bool key_protected(const char *key) {
  for (const char *k : kProtectedKeys) {
    if (str_cmp(key, k) == 0) return true;
  }
  return false;
}

static CmdlineItem *item_find(const char *key) {
  for (CmdlineItem *it = g_cmdline_item_list.next; it != &g_cmdline_item_list; it = it->next) {
    if (str_ncmp(it->key, key, CMDLINE_KEY_LEN) == 0) return it;
  }
  return nullptr;
}

void do_cmdline_item_add(CmdlineItem *item) {
  log_print(LOG_PROGRESS, "Cmdline item add: key[%s] value[%s]\r\n", item->key, item->value);
  CmdlineItem *found = item_find(item->key);
  if (found != nullptr) {
    if (key_protected(found->key)) return;
    int r = strcpy_s(found->value, CMDLINE_VALUE_LEN, item->value);
    if (r != 0) log_print(LOG_ERROR, "[ERROR] Do cmdline item add strcpy error 0x%x\r\n", r);
    return;
  }
  CmdlineItem *node = static_cast<CmdlineItem *>(mem_malloc(sizeof(CmdlineItem)));
  if (node == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Do cmdline item add malloc failed\r\n");
    return;
  }
  if (memcpy_s(node, sizeof(CmdlineItem), item, sizeof(CmdlineItem)) != 0) {
    // Equal sizes and distinct blocks: cannot fail; drop the item if it does.
    mem_free(node);
    return;
  }
  node->prev = g_cmdline_item_list.prev;
  node->next = &g_cmdline_item_list;
  g_cmdline_item_list.prev->next = node;
  g_cmdline_item_list.prev = node;
}

void cmdline_item_add(CmdlineItem *item) {
  do_cmdline_item_add(item);
  if (str_cmp(item->key, "isolcpus") != 0) return;
  CmdlineItem copy;
  if (memcpy_s(&copy, sizeof copy, item, sizeof copy) != 0) return;
  int r = strcpy_s(copy.key, CMDLINE_KEY_LEN, "nohz_full");
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Cmdline item copy nohz failed, 0x%x\r\n", r);
    return;
  }
  do_cmdline_item_add(&copy);
  r = strcpy_s(copy.key, CMDLINE_KEY_LEN, "rcu_nocbs");
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Cmdline item copy rcu nocbs failed, 0x%x\r\n", r);
    return;
  }
  do_cmdline_item_add(&copy);
}

// Ends the item being read with what it holds, adds it and starts afresh.
static void parse_item_end(CmdlineItem *item, uint32_t *k, uint32_t *n) {
  item->key[*k] = '\0';
  item->value[*n] = '\0';
  cmdline_item_add(item);
  (void)memset_s(item, sizeof(CmdlineItem), sizeof(CmdlineItem));
  *k = 0;
  *n = 0;
}

void cmdline_parse(const char *text) {
  CmdlineItem item;
  (void)memset_s(&item, sizeof item, sizeof item);
  uint32_t k = 0;
  uint32_t n = 0;
  bool in_value = false;
  for (const char *p = text; *p != '\0'; p++) {
    char c = *p;
    if (!in_value) {
      if (c == '=' || k == CMDLINE_KEY_LEN - 1) {
        in_value = true;  // the character is consumed, not stored
      } else if (c == ' ') {
        if (k > 0) parse_item_end(&item, &k, &n);
      } else {
        item.key[k++] = c;
      }
    } else if (c == ' ' || n == CMDLINE_VALUE_LEN - 1) {
      parse_item_end(&item, &k, &n);
      in_value = false;
    } else {
      item.value[n++] = c;
    }
  }
  if (k != 0 || n != 0) parse_item_end(&item, &k, &n);
}

int32_t cmdline_item_splice(const CmdlineItem *item, uint32_t first, char *dest, uint32_t size) {
  char buf[CMDLINE_SPLICE_LEN];
  (void)memset_s(buf, sizeof buf, sizeof buf);
  int r;
  if (item->value[0] != '\0') {
    r = first != 0 ? sprintf_s(buf, sizeof buf, "%s=%s", item->key, item->value)
                   : sprintf_s(buf, sizeof buf, " %s=%s", item->key, item->value);
  } else {
    r = first != 0 ? sprintf_s(buf, sizeof buf, "%s", item->key) : sprintf_s(buf, sizeof buf, " %s", item->key);
  }
  if (r < 0) {
    log_print(LOG_ERROR, "[ERROR] Spice cmdline format failed 0x%x\r\n", r);
    return r;
  }
  int c = strcpy_s(dest, size, buf);
  if (c != 0) {
    log_print(LOG_ERROR, "[ERROR] Spice cmdline append buff failed 0x%x\r\n", c);
    return -1;
  }
  return r;
}

void cmdline_rebuild(char bootargs[BOOTARGS_LEN]) {
  uint32_t used = 0;
  uint32_t first = 1;
  for (const CmdlineItem *it = g_cmdline_item_list.next; it != &g_cmdline_item_list; it = it->next) {
    int32_t r = cmdline_item_splice(it, first, bootargs + used, BOOTARGS_LEN - used);
    if (r < 0) {
      log_print(LOG_ERROR, "[ERROR] Cmdline dynamic adapt failed 0x%x\r\n", r);
      // Cut the line here: the tail of the old text must not reach the kernel.
      bootargs[used] = '\0';
      return;
    }
    used += static_cast<uint32_t>(r);
    first = 0;
  }
}

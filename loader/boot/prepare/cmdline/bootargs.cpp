// Composes the kernel command line: the configured "bootargs", the loader's
// own items in a fixed order, then "config_cmdline" merged in by key.
#include "bounded/bounded.h"
#include "loader/boot/check/crl_to_kernel.h"
#include "loader/boot/check/file_check.h"
#include "loader/boot/prepare/cmdline/cmdline.h"
#include "loader/boot/prepare/memory/mem_map.h"
#include "loader/startup/build_info.h"
#include "loader/startup/dfx.h"
#include "loader/storage/env.h"
#include "platform/platform.h"

#define ITEM_TEXT_LEN 100u
// A row's formatter found nothing to add (its own lines are logged).
#define ITEM_ABSENT 0

#define BLKR_MEM_SIZE 0xB00000ull
#define BLKR_MEM_BELOW_TOP 0x1000000ull
#define EBLKR_SIZE 0x100000ull
#define EBLKR_BELOW_TOP 0x500000ull

namespace {

struct ItemInputs {
  uint64_t top;       // DDR top
  uint64_t reserved;  // reserved memory below the top
};

// Formats one item into a zeroed ITEM_TEXT_LEN buffer: the length (above 0),
// ITEM_ABSENT, or negative on a format failure.
typedef int (*ItemFormatFn)(char *buf, const ItemInputs *in);

struct LoaderItem {
  const char *progress;  // logged before the row; may be null
  ItemFormatFn format;
  bool needs_previous;  // left out unless the row before it was formatted
  const char *format_failed;
  const char *append_failed;
};

typedef unsigned long long ull;

// false after the line when the item's range does not lie below the DDR top:
// the kernel never gets a wrapped address or one outside DDR.
bool item_below_top(const char *name, uint64_t below, const ItemInputs *in, uint64_t *start) {
  if (ddr_below_top(below, start) == 0) return true;
  log_print(LOG_ERROR, "[ERROR] %s does not fit below ddr top 0x%llx.\n\r", name, (ull)in->top);
  return false;
}

int item_blkr(char *buf, const ItemInputs *in) {
  uint64_t start = 0;
  if (!item_below_top("blkr_mem", BLKR_MEM_BELOW_TOP, in, &start)) return ITEM_ABSENT;
  return sprintf_s(buf, ITEM_TEXT_LEN, " blkr_mem=0x%llx@0x%llx,0x200000,64", (ull)BLKR_MEM_SIZE, (ull)start);
}

int item_eblkr(char *buf, const ItemInputs *in) {
  uint64_t start = 0;
  if (!item_below_top("eblkr", EBLKR_BELOW_TOP, in, &start)) return ITEM_ABSENT;
  return sprintf_s(buf, ITEM_TEXT_LEN, " eblkr=0x%llx$0x%llx", (ull)EBLKR_SIZE, (ull)start);
}

int item_bios_version(char *buf, const ItemInputs *) {
  return sprintf_s(buf, ITEM_TEXT_LEN, " %s=%s", "bios_version", build_version_text());
}

// "Mmm dd yyyy" (day padded with a space) as "yyyy.mm.dd"; false when the
// text has another form.
bool build_date_dotted(const char *date, char out[11]) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (str_len(date) != 11 || date[3] != ' ' || date[6] != ' ') return false;
  uint32_t month = 0;
  for (uint32_t m = 0; m < 12; m++) {
    if (str_ncmp(date, kMonths + 3 * m, 3) == 0) month = m + 1;
  }
  if (month == 0) return false;
  char d0 = date[4] == ' ' ? '0' : date[4];
  return sprintf_s(out, 11, "%.4s.%02u.%c%c", date + 7, month, d0, date[5]) == 10;
}

int item_bios_build(char *buf, const ItemInputs *) {
  char date[11];
  if (!build_date_dotted(build_date_text(), date)) return -1;
  return sprintf_s(buf, ITEM_TEXT_LEN, " %s=%s/%s", "bios_build", date, build_time_text());
}

int item_biosarea(char *buf, const ItemInputs *) {
  return sprintf_s(buf, ITEM_TEXT_LEN, " biosarea=%u", get_boot_area());
}

// The map's rule for the reserved memory (a size of the whole top is refused
// too); the two items after it follow only when it was formatted.
int item_rsvd_mem(char *buf, const ItemInputs *in) {
  uint64_t start = 0;
  const uint64_t below = in->reserved < in->top ? in->reserved : UINT64_MAX;
  if (!item_below_top("jorb_rsvd_mem", below, in, &start)) return ITEM_ABSENT;
  return sprintf_s(buf, ITEM_TEXT_LEN, " jorb_rsvd_mem=0x%llx", (ull)start);
}

int item_rsvd_mem_size(char *buf, const ItemInputs *in) {
  return sprintf_s(buf, ITEM_TEXT_LEN, " jorb_rsvd_mem_size=0x%llx", (ull)in->reserved);
}

int item_himem_bsp_info(char *buf, const ItemInputs *in) {
  return sprintf_s(buf, ITEM_TEXT_LEN, " himem_bsp_info=0x%llx@0x%llx", (ull)in->reserved,
                   (ull)(in->top - in->reserved));
}

int item_crl(char *buf, const ItemInputs *) {
  if (g_crl_to_kernel_allowed == 0) {
    log_print(LOG_PROGRESS, "Zarv not support crl to ko\r\n");
    return ITEM_ABSENT;
  }
  if (g_crl_to_kernel.length == 0) return ITEM_ABSENT;
  uint64_t addr = 0;
  if (get_crl_to_kernel_addr(&addr) != 0) {
    log_print(LOG_ERROR, "[ERROR] failed to find crl to kernel addr\r\n");
    return ITEM_ABSENT;
  }
  return sprintf_s(buf, ITEM_TEXT_LEN, " crl_addr=0x%x@0x%llx", g_crl_to_kernel.length, (ull)addr);
}

int item_ethaddr(char *buf, const ItemInputs *) {
  char mac[ETHADDR_TEXT_LEN];
  ethaddr_prepare(mac);
  int r = sprintf_s(buf, ITEM_TEXT_LEN, " ethaddr=%s", mac);
  return r > 0 ? r : -1;
}

int item_isolcpus(char *buf, const ItemInputs *) {
  if (cpu_isolate_enabled() == 0) return ITEM_ABSENT;
  log_print(LOG_PROGRESS, "Prepare deeply cpu isolate info\r\n");
  const CpuIsolateInfo &c = g_cpu_isol_info;
  uint32_t healthy = c.core_num - c.fail_num;
  if (c.deep_isolate == 0 || healthy < c.isolcpus) return ITEM_ABSENT;
  uint32_t first = c.isolcpus;
  uint32_t last = healthy - 1;
  return sprintf_s(buf, ITEM_TEXT_LEN, " isolcpus=%u-%u nohz_full=%u-%u rcu_nocbs=%u-%u", first, last, first, last,
                   first, last);
}

int item_isolcpurst(char *buf, const ItemInputs *) {
  return sprintf_s(buf, ITEM_TEXT_LEN, " isolcpurst=0x%llx", (ull)g_cpu_isol_info.core_map[0]);
}

const LoaderItem kLoaderItems[] = {
    {"Prepare blkr/eblkr\r\n", item_blkr, false, "[ERROR] format blkr_mem buffer failed.\n\r",
     "[ERROR] blkr_mem failed.\n\r"},
    {nullptr, item_eblkr, true, "[ERROR] format eblkr_mem buffer failed.\n\r", "[ERROR] eblkr failed.\n\r"},
    {"Prepare bios version\r\n", item_bios_version, false, "[ERROR] format bios_version failed.\n\r",
     "[ERROR] prepare bios_version failed.\n\r"},
    {"Prepare bios buildtime\r\n", item_bios_build, false, "[ERROR] format bios buildtime failed.\n\r",
     "[ERROR] prepare bios buildtime failed.\n\r"},
    {"Prepare bootarea\r\n", item_biosarea, false, "[ERROR] format biosarea buffer failed.\n\r",
     "[ERROR] biosarea failed.\n\r"},
    {"Prepare himem\r\n", item_rsvd_mem, false, "[ERROR] format rsvd_mem buffer failed.\n\r",
     "[ERROR] jorb_rsvd_mem failed.\n\r"},
    {nullptr, item_rsvd_mem_size, true, "[ERROR] format rsvd_mem_size buffer failed.\n\r",
     "[ERROR] jorb_rsvd_mem_size failed.\n\r"},
    {nullptr, item_himem_bsp_info, true, "[ERROR] format himem_bsp_info buffer failed.\n\r",
     "[ERROR] himem_bsp_info failed.\n\r"},
    {"Prepare crl himem\r\n", item_crl, false, "[ERROR] format crl buffer failed.\n\r",
     "[ERROR] add crl addr failed.\n\r"},
    {"Prepare ethaddr\r\n", item_ethaddr, false, "[ERROR] format mac cmdline failed.\r\n",
     "[ERROR] set to cmdline failed.\r\n"},
    {nullptr, item_isolcpus, false, "[ERROR] format isocpus buffer failed.\n\r", "[ERROR] isocpus failed.\n\r"},
    {"Prepare cpu isolate result\r\n", item_isolcpurst, false, "[ERROR] format isolcpurst buffer failed.\n\r",
     "[ERROR] isolcpurst failed.\n\r"},
};

void loader_items_append(char bootargs[BOOTARGS_LEN]) {
  ItemInputs in = {get_ddr_top(), get_reserve_mem_size()};
  bool previous_formatted = false;
  for (const LoaderItem &row : kLoaderItems) {
    if (row.progress != nullptr) log_print(LOG_PROGRESS, "%s", row.progress);
    if (row.needs_previous && !previous_formatted) continue;
    char buf[ITEM_TEXT_LEN];
    (void)memset_s(buf, sizeof buf, sizeof buf);
    int r = row.format(buf, &in);
    previous_formatted = r > 0;
    if (r < 0) {
      log_print(LOG_ERROR, "%s", row.format_failed);
      continue;
    }
    if (r == ITEM_ABSENT) continue;
    // A failed append empties the line; the next items go on from there.
    if (strcat_s(bootargs, BOOTARGS_LEN, buf) != 0) log_print(LOG_ERROR, "%s", row.append_failed);
  }
}

}  // namespace

void bootargs_prepare(BootOsContext *ctx) {
  const char *configured = pcf_get_string("bootargs");
  if (configured == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Can not find bootargs config\r\n");
    log_print(LOG_ERROR, "[ERROR] Prepare bootargs failed\r\n");
    return;
  }
  log_print(LOG_PROGRESS, "Read from config [%s][%s]\r\n", "bootargs", configured);
  if (strcpy_s(ctx->bootargs, BOOTARGS_LEN, configured) != 0) {
    log_print(LOG_ERROR, "[ERROR] Read bootargs failed.\r\n");
    ctx->bootargs[0] = '\0';
  }
  loader_items_append(ctx->bootargs);

  log_print(LOG_PROGRESS, "Dynamically modify cmdline\r\n");
  cmdline_parse(ctx->bootargs);
  const char *merged = env_get("config_cmdline");
  if (merged != nullptr) {
    log_print(LOG_PROGRESS, "Config cmdline [%s] from env\r\n", merged);
    cmdline_parse(merged);
  } else {
    log_print(LOG_PROGRESS, "No config cmdline in env\r\n");
  }
  cmdline_rebuild(ctx->bootargs);
  log_print(LOG_PROGRESS, "bootargs=%s\n\r", ctx->bootargs);
}

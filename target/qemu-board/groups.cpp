// The service groups backed by files, the configuration and UEFI itself.
#include "bounded/bounded.h"
#include "loader/boot/prepare/handoff/handoff.h"
#include "platform/ddr_range.h"
#include "target/qemu-board/board.h"

namespace {

const EfiGuid kRngGuid = EFI_RNG_PROTOCOL_GUID_INIT;

// Only the range inside the file; offsets compared without wrapping.
bool in_file(uint64_t size, uint64_t offset, uint64_t len) {
  return !(offset > size || len > size - offset);
}

// NOR: nor.bin, every write written through and flushed, so the
// environment and the secure log outlive the machine.
int nor_read(uint32_t device, uint64_t offset, void *buf, uint64_t len) {
  if (device != 0 || buf == nullptr || !in_file(g_board.nor_size, offset, len)) return -1;
  return qb_read_at(g_board.nor, offset, buf, len) == EFI_SUCCESS ? 0 : -1;
}

int nor_write(uint32_t device, uint64_t offset, const void *buf, uint64_t len) {
  if (device != 0 || buf == nullptr || !in_file(g_board.nor_size, offset, len)) return -1;
  if (qb_write_at(g_board.nor, offset, buf, len) != EFI_SUCCESS) return -1;
  return g_board.nor->flush(g_board.nor) == EFI_SUCCESS ? 0 : -1;
}

int nand_read(uint64_t offset, uint64_t border_offset, void *dst, uint64_t len) {
  const uint64_t limit = border_offset < g_board.nand_size ? border_offset : g_board.nand_size;
  if (dst == nullptr || !in_file(limit, offset, len)) return -1;
  return qb_read_at(g_board.nand, offset, dst, len) == EFI_SUCCESS ? 0 : -1;
}

int pcf_init(uint32_t) {
  return 0;
}

const char *pcf_get_string(const char *name) {
  const QbEntry *e = qb_config_find("str", name);
  return e == nullptr ? nullptr : e->text;
}

// An absent key answers 2, as the board firmware's database does.
int pcf_get_num(const char *name, uint64_t *value) {
  if (name == nullptr || value == nullptr) return -1;
  const QbEntry *e = qb_config_find("num", name);
  if (e == nullptr) return 2;
  *value = e->values[0];
  return 0;
}

uint32_t pcf_get_array(const char *name, uint64_t *values, uint32_t max_count) {
  if (values == nullptr) return 0;
  const QbEntry *e = qb_config_find("arr", name);
  if (e == nullptr) return 0;
  const uint32_t n = e->count < max_count ? e->count : max_count;
  for (uint32_t i = 0; i < n; ++i) values[i] = e->values[i];
  return n;
}

// The "board ddr <base> <size>" lines, in order.
int ddr_get_ddr_range(DdrRangeInfo *info) {
  if (info == nullptr) return -1;
  uint64_t n = 0;
  for (uint32_t i = 0; i < g_board.entry_count; ++i) {
    const QbEntry &e = g_board.entries[i];
    if (str_cmp(e.kind, "board") != 0 || str_cmp(e.name, "ddr") != 0 || e.count != 2) continue;
    if (n == DDR_RANGE_MAX) return -1;
    info->ranges[n].base = e.values[0];
    info->ranges[n].size = e.values[1];
    ++n;
  }
  info->count = n;
  return n == 0 ? -1 : 0;
}

int boot_linux_acpi(const BootLinuxAcpiParams *) {
  qb_print("ACPI boot is not supported on this board\n");
  return -1;
}

uint32_t boot_area() {
  return static_cast<uint32_t>(qb_board_num("boot_area", 0));
}

uint32_t board_is_secure() {
  return static_cast<uint32_t>(qb_board_num("board_is_secure", 0));
}

uint32_t tpm_exist() {
  return static_cast<uint32_t>(qb_board_num("tpm_exist", 0));
}

// The generic timer; the time stamp is microseconds since this firmware started.
uint64_t counter_get_count() {
  uint64_t v;
  asm volatile("isb\n\tmrs %0, cntpct_el0" : "=r"(v));
  return v;
}

uint64_t counter_get_freq() {
  uint64_t v;
  asm volatile("mrs %0, cntfrq_el0" : "=r"(v));
  return v;
}

uint64_t counter_get_time() {
  const uint64_t freq = counter_get_freq();
  if (freq == 0) return 0;
  const uint64_t ticks = counter_get_count() - g_board.counter_start;
  return ticks / freq * 1000000u + ticks % freq * 1000000u / freq;
}

int timer_create_event(EfiEvent *event, EfiEventNotifyFn notify, void *context) {
  if (event == nullptr) return -1;
  const EfiStatus s =
      g_board.bs->create_event(EFI_EVT_TIMER | EFI_EVT_NOTIFY_SIGNAL, kEfiTplCallback, notify, context, event);
  return s == EFI_SUCCESS ? 0 : -1;
}

int timer_set_timer(EfiEvent event, uint64_t period_100ns) {
  const uint32_t type = period_100ns == 0 ? EFI_TIMER_CANCEL : EFI_TIMER_PERIODIC;
  return g_board.bs->set_timer(event, type, period_100ns) == EFI_SUCCESS ? 0 : -1;
}

int timer_close_event(EfiEvent event) {
  return g_board.bs->close_event(event) == EFI_SUCCESS ? 0 : -1;
}

void *sys_malloc(uint64_t size) {
  void *block = nullptr;
  if (efi_bs<EfiAllocatePoolFn>(g_board.bs->allocate_pool)(kEfiLoaderData, size, &block) != EFI_SUCCESS) {
    return nullptr;
  }
  return block;
}

void sys_free(void *block) {
  if (block != nullptr) (void)efi_bs<EfiFreePoolFn>(g_board.bs->free_pool)(block);
}

void sys_delay_us(uint32_t microseconds) {
  (void)efi_bs<EfiStallFn>(g_board.bs->stall)(microseconds);
}

void reset_reboot(uint32_t type) {
  qb_print("reset (type %u)\n", type);
  qb_flush_files();
  reinterpret_cast<EfiRuntimeServicesTable *>(g_board.st->runtime_services)
      ->reset_system(kEfiResetCold, EFI_SUCCESS, 0, nullptr);
}

int reset_get_cause(uint32_t) {
  return static_cast<int>(qb_board_num("reset_cause", static_cast<uint64_t>(-1)));
}

// The firmware log: firmware.log on the volume, as the loader hands it over
// (a line may come in pieces). Not on the serial console: its lines would
// cut into the console's own.
int log_save(uint32_t, const char *line, uint32_t len) {
  if (line == nullptr || g_board.log == nullptr) return -1;
  uint64_t put = len;
  return g_board.log->write(g_board.log, &put, const_cast<char *>(line)) == EFI_SUCCESS ? 0 : -1;
}

int rng_get_random(uint8_t *buf, uint32_t len) {
  if (buf == nullptr) return -1;
  void *found = nullptr;
  if (g_board.bs->locate_protocol(&kRngGuid, nullptr, &found) != EFI_SUCCESS) return -1;
  EfiRngProtocol *rng = static_cast<EfiRngProtocol *>(found);
  return rng->get_rng(rng, nullptr, len, buf) == EFI_SUCCESS ? 0 : -1;
}

}  // namespace

void qb_fill_storage(void **nor, void **nand) {
  nor[BS_NOR_FLASH_READ] = qb_op<BsNorFlashReadFn>(nor_read);
  nor[BS_NOR_FLASH_WRITE] = qb_op<BsNorFlashWriteFn>(nor_write);
  nand[BS_NAND_FLASH_READ] = qb_op<BsNandFlashReadFn>(nand_read);
}

void qb_fill_config(void **pcf, void **ddr, void **boot, void **tpm) {
  pcf[BS_PCF_INIT] = qb_op<BsPcfInitFn>(pcf_init);
  pcf[BS_PCF_GET_STRING] = qb_op<BsPcfGetStringFn>(pcf_get_string);
  pcf[BS_PCF_GET_NUM] = qb_op<BsPcfGetNumFn>(pcf_get_num);
  pcf[BS_PCF_GET_ARRAY] = qb_op<BsPcfGetArrayFn>(pcf_get_array);
  ddr[BS_DDR_GET_DDR_RANGE] = qb_op<BsDdrGetDdrRangeFn>(ddr_get_ddr_range);
  boot[BS_BOOT_BOOTUP_LINUX_FDT] = qb_op<BsBootBootupLinuxFdtFn>(qb_boot_linux_fdt);
  boot[BS_BOOT_BOOTUP_LINUX_ACPI] = qb_op<BsBootBootupLinuxAcpiFn>(boot_linux_acpi);
  boot[BS_BOOT_BOOT_AREA] = qb_op<BsBootBootAreaFn>(boot_area);
  boot[BS_BOOT_GET_BOARD_IS_SECURE] = qb_op<BsBootGetBoardIsSecureFn>(board_is_secure);
  tpm[BS_TPM_TPM_EXIST] = qb_op<BsTpmTpmExistFn>(tpm_exist);
}

void qb_fill_time(void **counter, void **timer, void **sys) {
  g_board.counter_start = counter_get_count();
  counter[BS_COUNTER_GET_COUNT] = qb_op<BsCounterGetCountFn>(counter_get_count);
  counter[BS_COUNTER_GET_FREQ] = qb_op<BsCounterGetFreqFn>(counter_get_freq);
  counter[BS_COUNTER_GET_TIME] = qb_op<BsCounterGetTimeFn>(counter_get_time);
  timer[BS_TIMER_SET_TIMER] = qb_op<BsTimerSetTimerFn>(timer_set_timer);
  timer[BS_TIMER_CREATE_EVENT] = qb_op<BsTimerCreateEventFn>(timer_create_event);
  timer[BS_TIMER_CLOSE_EVENT] = qb_op<BsTimerCloseEventFn>(timer_close_event);
  sys[BS_SYS_MALLOC] = qb_op<BsSysMallocFn>(sys_malloc);
  sys[BS_SYS_FREE] = qb_op<BsSysFreeFn>(sys_free);
  sys[BS_SYS_DELAY_US] = qb_op<BsSysDelayUsFn>(sys_delay_us);
}

void qb_fill_system(void **reset, void **log, void **rng) {
  reset[BS_RESET_REBOOT] = qb_op<BsResetRebootFn>(reset_reboot);
  reset[BS_RESET_GET_CAUSE] = qb_op<BsResetGetCauseFn>(reset_get_cause);
  log[BS_LOG_SAVE] = qb_op<BsLogSaveFn>(log_save);
  rng[BS_RNG_GET_RANDOM] = qb_op<BsRngGetRandomFn>(rng_get_random);
}

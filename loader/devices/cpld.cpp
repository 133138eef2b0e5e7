/*
 * Turns a register number into a bus word address and a lane shift, then moves 16 bits through the
 * MMIO layer. cpld_word does this arithmetic for both directions, fetching base, stride and bus
 * width from the configuration on first use; three file-level variables hold them, with 0 meaning
 * unread. On a 4-byte bus registers can share a word, so a write there has to preserve the
 * neighbouring lane.
 */
#include "loader/devices/cpld.h"

#include "platform/mmio.h"
#include "platform/platform.h"

namespace {

// Read on first use and kept; 0 means not read yet.
uint64_t g_cpld_base = 0;
uint64_t g_cpld_stride = 0;
uint64_t g_lbc_width = 0;

// The address of the bus word holding the register, its lane shift and the
// bus width; false when the access cannot be made.
bool cpld_word(uint32_t reg, uint64_t *addr, uint32_t *width, uint32_t *shift, bool write) {
  uint64_t base = 0;
  if (cpld_base_get(&base) != 0) {
    return false;
  }
  uint64_t stride = g_cpld_stride != 0 ? g_cpld_stride : cpld_align_get();
  // With stride 2 and a 4-byte bus, register 3 has offset 6: the word is at base + 4 and the shift
  // is 16. On a 2-byte bus the same register is at base + 6, and both callers ignore the shift.
  uint64_t offset = (uint64_t)reg * stride;
  uint64_t bus = g_lbc_width != 0 ? g_lbc_width : lbc_align_get();
  if (bus != 2 && bus != 4) {
    log_print(LOG_ERROR,
              write ? "[ERROR] Lbc write addr width is invalid, %llu\r\n"
                    : "[ERROR] Lbc read addr width is invalid, %llu\r\n",
              (unsigned long long)bus);
    return false;
  }
  *width = (uint32_t)bus;
  *shift = (uint32_t)((offset % 4) * 8);
  *addr = base + (offset / bus) * bus;
  return true;
}

}  // namespace

int cpld_base_get(uint64_t *out) {
  if (g_cpld_base != 0) {
    *out = g_cpld_base;
    return 0;
  }
  if (pcf_get_num("cpldbase", out) != 0) {
    log_print(LOG_ERROR, "[ERROR] Get cpldbase config failedr\r\n");
    return -1;
  }
  g_cpld_base = *out;
  return 0;
}

uint64_t cpld_align_get(void) {
  // Asks the configuration on every call; cpld_word calls here only while the kept value is 0.
  if (pcf_get_num("cpld_align", &g_cpld_stride) != 0) {
    g_cpld_stride = 2;
    log_print(LOG_PROGRESS, "Can not get cpld addr align config, use default\r\n");
  }
  return g_cpld_stride;
}

uint64_t lbc_align_get(void) {
  if (pcf_get_num("lbc_align", &g_lbc_width) != 0) {
    g_lbc_width = 4;
    log_print(LOG_PROGRESS, "Can not get localbus addr align config, use default\r\n");
  }
  return g_lbc_width;
}

int cpld_reg_write(uint32_t reg, uint16_t value) {
  uint64_t addr = 0;
  uint32_t width = 0;
  uint32_t shift = 0;
  if (!cpld_word(reg, &addr, &width, &shift, true)) {
    return -1;
  }
  if (width == 2) {
    return mmio_write(addr, 2, value);
  }
  // Replaces one 16-bit lane: writing 0xABCD at shift 16 over 0x11112222 gives 0xABCD2222. If the
  // read fails, nothing is written.
  uint32_t v = 0;
  if (mmio_read(addr, 4, &v) != 0) {
    return -1;
  }
  v &= ~((uint32_t)0xFFFF << shift);
  v |= (uint32_t)value << shift;
  return mmio_write(addr, 4, v);
}

int cpld_reg_read(uint32_t reg, uint16_t *out) {
  uint64_t addr = 0;
  uint32_t width = 0;
  uint32_t shift = 0;
  if (out == nullptr || !cpld_word(reg, &addr, &width, &shift, false)) {
    return -1;
  }
  uint32_t v = 0;
  if (mmio_read(addr, width, &v) != 0) {
    return -1;
  }
  *out = (uint16_t)(width == 2 ? v : v >> shift);
  return 0;
}

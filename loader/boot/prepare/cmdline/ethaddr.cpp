// The MAC address for the kernel: the stored one, or a generated locally
// administered unicast address that is stored for the next boots.
#include "bounded/bounded.h"
#include "loader/boot/prepare/cmdline/cmdline.h"
#include "loader/storage/env.h"
#include "platform/board_services.h"
#include "platform/platform.h"

#define MAC_LEN 6u
#define ENTROPY_REGION_STEP 0x200000ull
#define ENTROPY_WEAK_DELTA 1999u

static void mac_from_ticks(uint8_t m[MAC_LEN]) {
  uint64_t t1 = get_tick_count();
  log_print(LOG_NOTABLE, "Generate random mac\r\n");
  uint64_t t2 = get_tick_count();
  uint64_t x = (t1 << 32) | t2;
  for (uint32_t k = 0; k < MAC_LEN; k++) m[k] = static_cast<uint8_t>(x >> (8 * k));
  log_print(LOG_PROGRESS, "Generate random mac from systick\r\n");
}

static bool mac_from_rng(uint8_t m[MAC_LEN]) {
  BsRngGetRandomFn get_random = bs_op<BsRngGetRandomFn>(BS_GROUP_RNG, BS_RNG_GET_RANDOM);
  if (get_random == nullptr || get_random(m, MAC_LEN) != 0) return false;
  log_print(LOG_PROGRESS, "Get random data from rng\r\n");
  return true;
}

// Takes bytes from the collector's outputs, least significant first,
// skipping a byte equal to the one looked at just before it.
static void mac_from_entropy(uint8_t m[MAC_LEN], uint64_t region) {
  g_entropy_region[0] = region;
  g_entropy_region[1] = region + ENTROPY_REGION_STEP;
  EntropyState s = {0, 0, 0};
  (void)entropy_word(&s);
  uint8_t prev = static_cast<uint8_t>(s.value >> 56);
  uint32_t taken = 0;
  uint32_t next = 0;
  while (taken < MAC_LEN) {
    if (next == 8) {
      (void)entropy_word(&s);
      next = 0;
    }
    uint8_t b = static_cast<uint8_t>(s.value >> (8 * next++));
    if (b != prev) m[taken++] = b;
    prev = b;
  }
  if (s.last_delta <= ENTROPY_WEAK_DELTA) log_print(LOG_NOTABLE, "warning: random %u is not enough\r\n", s.last_delta);
}

// false when no source could give the bytes (the lines are logged).
static bool mac_generate(uint8_t m[MAC_LEN]) {
  uint64_t type = 0;
  if (pcf_get_num("mac_get_type", &type) == 0 && type == 1) {
    mac_from_ticks(m);
    return true;
  }
  if (mac_from_rng(m)) return true;
  uint64_t region = 0;
  if (pcf_get_num("initrdloadaddr", &region) != 0) {
    log_print(LOG_ERROR, "[ERROR] Failed to get sdram to generate random\r\n");
    return false;
  }
  if (region == 0) {
    log_print(LOG_ERROR, "[ERROR] entropy read para is null\r\n");
  } else {
    mac_from_entropy(m, region);
  }
  log_print(LOG_PROGRESS, "Get random data from entroy\r\n");
  return true;
}

void ethaddr_prepare(char out[ETHADDR_TEXT_LEN]) {
  (void)memset_s(out, ETHADDR_TEXT_LEN, ETHADDR_TEXT_LEN);
  const char *stored = env_get("eth0.ethaddr");
  if (stored != nullptr && stored[0] != '\0') {
    // Used as stored, without a check of its form.
    if (strcpy_s(out, ETHADDR_TEXT_LEN, stored) != 0) {
      log_print(LOG_ERROR, "[ERROR] Failed to generate random mac.\r\n");
    }
    return;
  }
  log_print(LOG_PROGRESS, "Begin generate random mac\r\n");
  uint8_t m[MAC_LEN] = {0, 0, 0, 0, 0, 0};
  if (!mac_generate(m)) {
    log_print(LOG_ERROR, "[ERROR] Failed to generate random mac.\r\n");
    return;
  }
  m[0] = static_cast<uint8_t>((m[0] & 0xFCu) | 0x02u);
  char text[ETHADDR_TEXT_LEN];
  if (sprintf_s(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]) < 0) {
    log_print(LOG_ERROR, "[ERROR] Format random mac buffer failed.\r\n");
    log_print(LOG_ERROR, "[ERROR] Failed to generate random mac.\r\n");
    return;
  }
  if (env_set("eth0.ethaddr", text) != 0) {
    log_print(LOG_ERROR, "[ERROR] Set env(%s) failed\r\n", "eth0.ethaddr");
    log_print(LOG_ERROR, "[ERROR] Failed to generate random mac.\r\n");
    return;
  }
  log_print(LOG_PROGRESS, "Generate random mac success\r\n");
  if (strcpy_s(out, ETHADDR_TEXT_LEN, text) != 0) {
    log_print(LOG_ERROR, "[ERROR] Failed to copy ethaddr\n\r");
    log_print(LOG_ERROR, "[ERROR] Failed to generate random mac.\r\n");
  }
}

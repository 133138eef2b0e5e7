// Timing entropy for MAC generation on boards without a random source: how
// long strided reads over DDR take varies with refresh and bus contention.
#include "loader/boot/prepare/cmdline/cmdline.h"
#include "platform/phys_mem.h"
#include "platform/platform.h"

#define ENTROPY_REGION_SIZE 0x200000u
#define ENTROPY_STRIDE 32u
#define ENTROPY_PASSES 3u
#define ENTROPY_TRIALS 100u

uint64_t g_entropy_region[2];
uint32_t g_entropy_pass;

// Three strided passes over one region; only the time they take matters.
static void entropy_touch(uint64_t region) {
  const volatile uint8_t *p = static_cast<const volatile uint8_t *>(phys_to_ptr(region, ENTROPY_REGION_SIZE));
  if (p == nullptr) return;
  for (uint32_t pass = 0; pass < ENTROPY_PASSES; pass++) {
    for (uint32_t off = 0; off < ENTROPY_REGION_SIZE; off += ENTROPY_STRIDE) (void)p[off];
  }
}

uint32_t entropy_bit(EntropyState *s) {
  uint32_t trials = 1;
  uint32_t bit = 1;
  for (;;) {
    g_entropy_pass++;
    entropy_touch((g_entropy_pass & 1u) != 0 ? g_entropy_region[0] : g_entropy_region[1]);
    uint32_t now = static_cast<uint32_t>(get_tick_count());
    if (now < s->last_tick) {  // the counter wrapped
      s->last_tick = now;
      trials = (trials + 1) % ENTROPY_TRIALS;
      if (trials == 0) return bit;
      continue;
    }
    uint32_t delta = now - s->last_tick;
    if (delta == s->last_delta) {
      bit = 0;
      s->last_tick = now;
      trials = (trials + 1) % ENTROPY_TRIALS;
      if (trials == 0) return 0;
      continue;
    }
    bit = delta < s->last_delta ? 1u : 0u;
    s->last_tick = now;
    s->last_delta = delta;
    return bit;
  }
}

uint64_t entropy_word(EntropyState *s) {
  (void)entropy_bit(s);
  uint8_t bytes[32];
  for (uint32_t k = 0; k < 4; k++) {
    uint64_t w = s->value;
    for (uint32_t i = 0; i < 64; i++) {
      w ^= entropy_bit(s);
      w = (w << 1) | (w >> 63);
    }
    s->value = w;
    for (uint32_t b = 0; b < 8; b++) bytes[k * 8 + b] = static_cast<uint8_t>(w >> (8 * b));
  }
  uint8_t d[SHA256_DIGEST_LEN];
  sha256_calc(bytes, sizeof bytes, d);
  uint64_t v = 0;
  for (uint32_t k = 0; k < 4; k++) {
    uint64_t part = 0;
    for (uint32_t b = 0; b < 8; b++) part |= static_cast<uint64_t>(d[k * 8 + b]) << (8 * b);
    v ^= part;
  }
  s->value = v;
  return v;
}

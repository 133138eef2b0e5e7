// Random bytes from a seeded generator, so runs repeat exactly.
#include "sim/board/models.h"

namespace sim {
namespace {

int rng_get_random(uint8_t *buf, uint32_t len) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_RNG, BS_RNG_GET_RANDOM, {arg(buf), len})) return *f;
  if (buf == nullptr) return -1;
  for (uint32_t i = 0; i < len; ++i) {
    // xorshift64: deterministic, never stuck at zero for a nonzero seed.
    uint64_t x = b.rng_state == 0 ? 0x9E3779B97F4A7C15ULL : b.rng_state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b.rng_state = x;
    buf[i] = static_cast<uint8_t>(x >> 32);
  }
  return 0;
}

}  // namespace

void fill_rng(SimBoard::GroupOps &ops) {
  ops[BS_RNG_GET_RANDOM] = op_ptr<BsRngGetRandomFn>(rng_get_random);
}

}  // namespace sim

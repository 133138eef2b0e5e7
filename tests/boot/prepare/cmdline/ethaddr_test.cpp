// The MAC address sources: stored, tick counter, random-number service and
// the timing-entropy collector, each checked in the address the kernel gets
// and in the environment.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>

#include "tests/boot/boot_fixture.h"
#include "loader/boot/prepare/cmdline/cmdline.h"

namespace boot_test {
namespace {

class EthaddrTest : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    init_env();
    (void)env_set("eth0.ethaddr", nullptr);
  }
  std::string prepare() {
    char out[ETHADDR_TEXT_LEN];
    std::memset(out, 'x', sizeof out);
    ethaddr_prepare(out);
    return out;
  }
  std::string stored() {
    const char *v = env_get("eth0.ethaddr");
    return v ? v : "<absent>";
  }
};

std::string mac_text(const uint8_t m[6]) {
  char b[18];
  std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", (m[0] & 0xFC) | 2, m[1], m[2], m[3], m[4], m[5]);
  return b;
}

TEST_F(EthaddrTest, StoredAddressIsUsedUnchecked) {
  ASSERT_EQ(env_set("eth0.ethaddr", "zz"), 0);
  EXPECT_EQ(prepare(), "zz");
  EXPECT_FALSE(logged("Begin generate random mac\r\n"));
}

TEST_F(EthaddrTest, StoredAddressTooLongGivesEmptyText) {
  ASSERT_EQ(env_set("eth0.ethaddr", "00:11:22:33:44:555"), 0);
  EXPECT_EQ(prepare(), "");
  EXPECT_TRUE(logged("[ERROR] Failed to generate random mac.\r\n"));
  EXPECT_EQ(stored(), "00:11:22:33:44:555");
}

TEST_F(EthaddrTest, TickCounterWhenConfigured) {
  board.pcf().numbers["mac_get_type"] = 1;
  board.clock().counter_freq = 1000000;
  board.clock().now_us = 0x0123456789ull;
  uint64_t x = (0x0123456789ull << 32) | 0x0123456789ull;
  uint8_t m[6];
  for (int k = 0; k < 6; k++) m[k] = (uint8_t)(x >> (8 * k));
  std::string mac = prepare();
  EXPECT_EQ(mac, mac_text(m));
  EXPECT_EQ(mac.substr(0, 2), "8a");  // 0x89: bit 1 set, bit 0 cleared
  EXPECT_EQ(stored(), mac);
  EXPECT_TRUE(logged("Generate random mac from systick\r\n"));
  EXPECT_TRUE(logged("Generate random mac success\r\n"));
}

int fixed_random(uint8_t *buf, uint32_t len) {
  for (uint32_t i = 0; i < len; i++) buf[i] = (uint8_t)(0xF1 + i);
  return 0;
}

TEST_F(EthaddrTest, RandomServiceWhenNoTickMode) {
  board.pcf().numbers["mac_get_type"] = 2;
  board.set_op_fn<BsRngGetRandomFn>(BS_GROUP_RNG, BS_RNG_GET_RANDOM, fixed_random);
  EXPECT_EQ(prepare(), "f2:f2:f3:f4:f5:f6");
  EXPECT_EQ(stored(), "f2:f2:f3:f4:f5:f6");
  EXPECT_TRUE(logged("Get random data from rng\r\n"));
}

TEST_F(EthaddrTest, EntropyWithoutRegionGivesTheZeroAddress) {
  board.remove_group(BS_GROUP_RNG);
  board.pcf().numbers["initrdloadaddr"] = 0;
  EXPECT_EQ(prepare(), "02:00:00:00:00:00");
  EXPECT_EQ(stored(), "02:00:00:00:00:00");
  EXPECT_TRUE(logged("[ERROR] entropy read para is null\r\n"));
  EXPECT_TRUE(logged("Get random data from entroy\r\n"));
}

TEST_F(EthaddrTest, NoSourceAtAllStoresNothing) {
  board.fail(BS_GROUP_RNG, BS_RNG_GET_RANDOM, -1);
  EXPECT_EQ(prepare(), "");
  EXPECT_EQ(stored(), "<absent>");
  EXPECT_TRUE(logged("[ERROR] Failed to get sdram to generate random\r\n"));
  EXPECT_TRUE(logged("[ERROR] Failed to generate random mac.\r\n"));
}

TEST_F(EthaddrTest, FailedStoreGivesEmptyText) {
  board.pcf().numbers["mac_get_type"] = 1;
  g_env_store = EnvStore{};  // not ready: env_set refuses
  EXPECT_EQ(prepare(), "");
  EXPECT_TRUE(logged("[ERROR] Set env(eth0.ethaddr) failed\r\n"));
}

// A counter whose trials take pseudo-random times, replayed by the model.
struct TickScript {
  uint64_t tick = 0;
  uint64_t lcg = 12345;
  uint64_t next() {
    lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
    tick += 1000 + (lcg >> 61);  // few distinct deltas: equal trials happen
    return tick;
  }
};
TickScript g_script;
uint64_t scripted_count() {
  return g_script.next();
}

// The collector written out independently from its description.
struct EntropyModel {
  TickScript ticks;
  uint64_t value = 0;
  uint32_t last_tick = 0, last_delta = 0;
  uint32_t bit() {
    uint32_t trials = 1, b = 1;
    for (;;) {
      uint32_t now = (uint32_t)ticks.next();
      if (now < last_tick) {
        last_tick = now;
        if ((trials = (trials + 1) % 100) == 0) return b;
        continue;
      }
      uint32_t delta = now - last_tick;
      if (delta == last_delta) {
        b = 0;
        last_tick = now;
        if ((trials = (trials + 1) % 100) == 0) return 0;
        continue;
      }
      b = delta < last_delta;
      last_tick = now;
      last_delta = delta;
      return b;
    }
  }
  uint64_t word() {
    bit();
    uint8_t bytes[32];
    for (int k = 0; k < 4; k++) {
      uint64_t w = value;
      for (int i = 0; i < 64; i++) {
        w ^= bit();
        w = (w << 1) | (w >> 63);
      }
      value = w;
      std::memcpy(bytes + 8 * k, &w, 8);  // little-endian host
    }
    uint8_t d[32];
    SHA256(bytes, sizeof bytes, d);
    uint64_t v = 0;
    for (int k = 0; k < 4; k++) {
      uint64_t part;
      std::memcpy(&part, d + 8 * k, 8);
      v ^= part;
    }
    return value = v;
  }
  std::string mac() {
    word();
    uint8_t prev = (uint8_t)(value >> 56), m[6];
    int taken = 0, next = 0;
    while (taken < 6) {
      if (next == 8) {
        word();
        next = 0;
      }
      uint8_t b = (uint8_t)(value >> (8 * next++));
      if (b != prev) m[taken++] = b;
      prev = b;
    }
    return mac_text(m);
  }
};

TEST_F(EthaddrTest, EntropyCollectorMatchesItsModel) {
  board.remove_group(BS_GROUP_RNG);
  // Regions outside DDR: the reads are skipped, only the counter matters.
  board.pcf().numbers["initrdloadaddr"] = 0x4000000000ull;
  g_script = TickScript{};
  board.set_op_fn<BsCounterGetCountFn>(BS_GROUP_COUNTER, BS_COUNTER_GET_COUNT, scripted_count);
  uint32_t pass_before = g_entropy_pass;
  EntropyModel model;
  std::string expected = model.mac();
  EXPECT_EQ(prepare(), expected);
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(g_entropy_region[0], 0x4000000000ull);
  EXPECT_EQ(g_entropy_region[1], 0x4000200000ull);
  EXPECT_GE(g_entropy_pass - pass_before, 257u);
  EXPECT_TRUE(logged("warning: random " + std::to_string(model.last_delta) + " is not enough\r\n"));
}

uint32_t g_fixed_tick;
uint64_t fixed_count() {
  return g_fixed_tick;
}
uint64_t falling_count() {
  return --g_fixed_tick;
}

TEST_F(EthaddrTest, EntropyBitGivesUpAfterNinetyNineEqualTrials) {
  board.set_op_fn<BsCounterGetCountFn>(BS_GROUP_COUNTER, BS_COUNTER_GET_COUNT, fixed_count);
  g_entropy_region[0] = g_entropy_region[1] = 0x4000000000ull;
  g_fixed_tick = 500;
  EntropyState s{0, 500, 0};
  uint32_t before = g_entropy_pass;
  EXPECT_EQ(entropy_bit(&s), 0u);
  EXPECT_EQ(g_entropy_pass - before, 99u);
  // A counter that only goes backwards: every trial counts as wrapped and
  // the bit stays 1.
  board.set_op_fn<BsCounterGetCountFn>(BS_GROUP_COUNTER, BS_COUNTER_GET_COUNT, falling_count);
  g_fixed_tick = 1000000;
  s = EntropyState{0, 2000000, 7};
  before = g_entropy_pass;
  EXPECT_EQ(entropy_bit(&s), 1u);
  EXPECT_EQ(g_entropy_pass - before, 99u);
  // A faster trial than the one before gives 1, a slower one 0.
  board.set_op_fn<BsCounterGetCountFn>(BS_GROUP_COUNTER, BS_COUNTER_GET_COUNT, fixed_count);
  g_fixed_tick = 1010;
  s = EntropyState{0, 1000, 11};
  EXPECT_EQ(entropy_bit(&s), 1u);
  EXPECT_EQ(s.last_delta, 10u);
  g_fixed_tick = 1030;
  EXPECT_EQ(entropy_bit(&s), 0u);
  EXPECT_EQ(s.last_delta, 20u);
}

}  // namespace
}  // namespace boot_test

// A destination with a known fill and guard bytes behind it, to see exactly
// which bytes a routine wrote.
#ifndef TESSARIN_TESTS_BOUNDED_CANARY_BUFFER_H
#define TESSARIN_TESTS_BOUNDED_CANARY_BUFFER_H

#include <cstddef>
#include <cstring>
#include <string>

constexpr unsigned char kCanary = 0xA5;

// What a routine left in its destination.
enum class Left {
  Untouched,  // every byte still the canary
  FirstByte,  // dest[0] = NUL, the rest untouched (string reset)
  AllZero,    // all destMax bytes zero, the guard untouched (memory reset)
};

template <size_t N>
struct CanaryBuffer {
  static constexpr size_t kGuard = 16;
  unsigned char bytes[N + kGuard];

  CanaryBuffer() { std::memset(bytes, kCanary, sizeof bytes); }
  char *data() { return reinterpret_cast<char *>(bytes); }

  bool all_canary(size_t from, size_t to) const {
    for (size_t i = from; i < to; ++i) {
      if (bytes[i] != kCanary) return false;
    }
    return true;
  }
  bool all_zero(size_t from, size_t to) const {
    for (size_t i = from; i < to; ++i) {
      if (bytes[i] != 0) return false;
    }
    return true;
  }
  // The guard behind N is never written.
  bool guard_intact() const { return all_canary(N, N + kGuard); }

  // Checks the pattern over the first dest_max bytes (capped at N).
  bool left(Left pattern, size_t dest_max) const {
    const size_t end = dest_max < N ? dest_max : N;
    switch (pattern) {
      case Left::Untouched:
        return all_canary(0, N + kGuard);
      case Left::FirstByte:
        return bytes[0] == 0 && all_canary(1, N + kGuard);
      case Left::AllZero:
        return all_zero(0, end) && all_canary(end, N + kGuard);
    }
    return false;
  }
};

#endif

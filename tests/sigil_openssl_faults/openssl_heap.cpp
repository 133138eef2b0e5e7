#include "tests/sigil_openssl_faults/openssl_heap.h"

#include <openssl/crypto.h>

#include <cstdlib>

namespace {

struct Plan {
  uint64_t allocations = 0;
  uint64_t fail_nth = 0;
  bool hit = false;
};

Plan &plan() {
  static Plan p;
  return p;
}

// True when this allocation is the one planned to fail.
bool fails() {
  Plan &p = plan();
  ++p.allocations;
  if (p.fail_nth != 0 && p.allocations == p.fail_nth) {
    p.hit = true;
    return true;
  }
  return false;
}

void *heap_malloc(size_t size, const char *, int) {
  return fails() ? nullptr : std::malloc(size);
}

void *heap_realloc(void *block, size_t size, const char *, int) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return fails() ? nullptr : std::realloc(block, size);
}

void heap_free(void *block, const char *, int) {
  std::free(block);
}

// Before main, so before any OpenSSL call of the tests.
const bool g_installed = CRYPTO_set_mem_functions(heap_malloc, heap_realloc, heap_free) == 1;

}  // namespace

namespace openssl_heap {

bool installed() {
  return g_installed;
}
void reset() {
  plan() = Plan{};
}
void fail_nth(uint64_t n) {
  plan().fail_nth = n;
}
uint64_t allocations() {
  return plan().allocations;
}
bool failure_hit() {
  return plan().hit;
}

}  // namespace openssl_heap

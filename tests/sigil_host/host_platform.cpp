/*
 * Backs the platform's allocation and log calls with bookkeeping that tests can steer and read.
 * Blocks enter a process-wide map in mem_malloc and leave it in mem_free, so what remains is
 * outstanding. A failure is planned after heap_reset, which would wipe an earlier plan. Nothing
 * here locks, so calls must come from one thread at a time.
 */
#include "tests/sigil_host/host_platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "platform/platform.h"

namespace {

struct Heap {
  std::unordered_map<const void *, uint64_t> live;
  uint64_t allocations = 0;
  uint64_t fail_nth = 0;
  bool fail_after = false;
  bool hit = false;
};

Heap &heap() {
  // Built on first use, so allocations made during static initialisation already find it.
  static Heap h;
  return h;
}

struct Log {
  bool keep = true;
  uint64_t count = 0;
  std::vector<std::string> lines;
};

Log &log() {
  static Log l;
  return l;
}

}  // namespace

void *mem_malloc(uint64_t size) {
  Heap &h = heap();
  ++h.allocations;
  // With fail_nth 3, call 3 returns null and call 4 succeeds, unless fail_after is set.
  if (h.fail_nth != 0 && (h.allocations == h.fail_nth || (h.fail_after && h.allocations > h.fail_nth))) {
    h.hit = true;
    return nullptr;
  }
  // A zero-size request still gets a distinct block, recorded with size 0.
  void *block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) h.live[block] = size;
  return block;
}

void mem_free(void *block) {
  if (block == nullptr) return;
  if (heap().live.erase(block) == 0) {
    std::fprintf(stderr, "mem_free of a block mem_malloc did not hand out: %p\n", block);
    std::abort();
  }
  std::free(block);
}

void log_print(uint32_t level, const char *fmt, ...) {
  Log &l = log();
  ++l.count;
  if (!l.keep) return;
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  // Text beyond 1023 characters is cut off.
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  l.lines.push_back(std::to_string(level) + ":" + line);
}

namespace sigil_host {

void heap_reset() {
  Heap &h = heap();
  h.allocations = 0;
  h.fail_nth = 0;
  h.fail_after = false;
  h.hit = false;
}
void heap_fail_nth(uint64_t n) {
  heap().fail_nth = n;
}
void heap_fail_from_then_on(bool on) {
  heap().fail_after = on;
}
uint64_t heap_allocations() {
  return heap().allocations;
}
uint64_t heap_outstanding() {
  return heap().live.size();
}
bool heap_failure_hit() {
  return heap().hit;
}
uint64_t heap_block_size(const void *block) {
  auto it = heap().live.find(block);
  return it == heap().live.end() ? 0 : it->second;
}
void heap_release_all() {
  for (const auto &block : heap().live) std::free(const_cast<void *>(block.first));
  heap().live.clear();
}

void log_keep(bool on) {
  log().keep = on;
}
const std::vector<std::string> &log_lines() {
  return log().lines;
}
std::vector<std::string> log_texts() {
  std::vector<std::string> texts;
  // Cuts at the first colon only, so "3:a:b" gives "a:b".
  for (const std::string &line : log().lines) texts.push_back(line.substr(line.find(':') + 1));
  return texts;
}
uint64_t log_count() {
  return log().count;
}
void log_clear() {
  log().lines.clear();
  log().count = 0;
}

}  // namespace sigil_host

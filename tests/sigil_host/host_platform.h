// Counting stand-ins for mem_malloc, mem_free and log_print, for host code
// that links the signature library.
#ifndef TESSARIN_TESTS_SIGIL_HOST_HOST_PLATFORM_H
#define TESSARIN_TESTS_SIGIL_HOST_HOST_PLATFORM_H

#include <cstdint>
#include <string>
#include <vector>

namespace sigil_host {

// Starts a new count: allocations from 1 again, no failure planned. Blocks
// still outstanding stay tracked.
void heap_reset();
// Allocation number n after the last reset (1-based) returns NULL; 0: none.
void heap_fail_nth(uint64_t n);
// Every allocation after the planned failure fails too (a heap that stays
// empty), instead of only the nth.
void heap_fail_from_then_on(bool on);
uint64_t heap_allocations();  // since the last reset, failed ones included
uint64_t heap_outstanding();  // blocks handed out and not given back
bool heap_failure_hit();      // the planned failure happened
// The size a live block was allocated with; 0 for anything else.
uint64_t heap_block_size(const void *block);
// Gives every outstanding block back, so the next test starts from nothing.
void heap_release_all();

// log_print keeps its formatted lines when on (the default); off, it only counts.
void log_keep(bool on);
// Each line as "<level>:<text>".
const std::vector<std::string> &log_lines();
// Each line's text alone.
std::vector<std::string> log_texts();
uint64_t log_count();
void log_clear();

}  // namespace sigil_host

#endif

// OpenSSL's own allocations through a counting allocator that can fail the
// Nth one, as the board's heap may: installed before OpenSSL allocates
// anything, in the binary that links this file.
#ifndef TESSARIN_TESTS_SIGIL_OPENSSL_FAULTS_OPENSSL_HEAP_H
#define TESSARIN_TESTS_SIGIL_OPENSSL_FAULTS_OPENSSL_HEAP_H

#include <cstdint>

namespace openssl_heap {

// OpenSSL took the allocator (nothing was allocated before it).
bool installed();
// Starts a new count from 1, no failure planned.
void reset();
// Allocation number n after the last reset (1-based, malloc and realloc
// alike) returns NULL; 0: none.
void fail_nth(uint64_t n);
uint64_t allocations();  // since the last reset, the failed one included
bool failure_hit();      // the planned failure happened

}  // namespace openssl_heap

#endif

// The out-of-line atomics of GCC's runtime that Debian's libcrypto calls
// (built with -moutline-atomics). Here they are plain atomic operations; with
// one thread any correct version will do, and these are exact.
#include <stdint.h>

extern "C" uint32_t __aarch64_ldadd4_acq_rel(uint32_t value, uint32_t *p) {
  return __atomic_fetch_add(p, value, __ATOMIC_ACQ_REL);
}

extern "C" uint32_t __aarch64_ldadd4_relax(uint32_t value, uint32_t *p) {
  return __atomic_fetch_add(p, value, __ATOMIC_RELAXED);
}

extern "C" uint64_t __aarch64_ldset8_acq_rel(uint64_t value, uint64_t *p) {
  return __atomic_fetch_or(p, value, __ATOMIC_ACQ_REL);
}

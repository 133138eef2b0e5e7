// Debian builds libcrypto with the stack protector. Its guard is a fixed
// terminator value (a zero, CR, LF and 0xFF byte stop string overruns): it
// catches overruns, not an attacker who can read memory. A failed check means
// the stack is no longer trustworthy, so the application stops at once and
// the firmware's exception handler reports it.
#include <stdint.h>

extern "C" uintptr_t __stack_chk_guard = 0xff0a0d00ff0a0d00ull;

extern "C" [[noreturn]] void __stack_chk_fail(void) {
  __builtin_trap();
}

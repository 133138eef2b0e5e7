// Constructors and exit handlers. gnu-efi's start-up code and linker script
// run neither; libcrypto has a constructor (its CPU-feature probe) and
// registers its clean-up with atexit during its start-up.
#include "target/efi/efi_runtime.h"

#include <stddef.h>

typedef void (*ConstructorFn)(void);
typedef void (*ExitFn)(void);

// Bounds of .init_array, placed by init_array.lds.
extern "C" const ConstructorFn __init_array_start[];
extern "C" const ConstructorFn __init_array_end[];

namespace {

// C requires room for 32 registrations; libcrypto makes one.
constexpr size_t kMaxExitHandlers = 32;
ExitFn g_exit_handlers[kMaxExitHandlers];
size_t g_exit_count = 0;

}  // namespace

void efi_run_constructors(void) {
  for (const ConstructorFn *fn = __init_array_start; fn != __init_array_end; ++fn) (*fn)();
}

// 0, or -1 when the table is full.
extern "C" int atexit(ExitFn fn) {
  if (fn == nullptr || g_exit_count == kMaxExitHandlers) return -1;
  g_exit_handlers[g_exit_count++] = fn;
  return 0;
}

void efi_run_exit_handlers(void) {
  while (g_exit_count != 0) g_exit_handlers[--g_exit_count]();
}

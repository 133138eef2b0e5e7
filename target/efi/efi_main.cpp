// The image's entry: gnu-efi's start-up code relocates the image and calls
// efi_main. Its linker script does not run constructors, and libcrypto.a has
// one (its CPU-feature probe), so they run here before the application.
#include "loader/startup/tessarin_entry.h"

typedef void (*ConstructorFn)(void);

// Bounds of .init_array, placed by init_array.lds.
extern "C" const ConstructorFn __init_array_start[];
extern "C" const ConstructorFn __init_array_end[];

extern "C" EfiStatus efi_main(EfiHandle image, EfiSystemTable *system_table) {
  for (const ConstructorFn *fn = __init_array_start; fn != __init_array_end; ++fn) (*fn)();
  return tessarin_entry(image, system_table);
}

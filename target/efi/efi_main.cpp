// The image's entry: gnu-efi's start-up code relocates the image and calls
// efi_main, which runs the C runtime's start and end around the application.
#include "loader/startup/tessarin_entry.h"
#include "target/efi/efi_runtime.h"

extern "C" EfiStatus efi_main(EfiHandle image, EfiSystemTable *system_table) {
  efi_run_constructors();
  const EfiStatus status = tessarin_entry(image, system_table);
  efi_run_exit_handlers();
  return status;
}

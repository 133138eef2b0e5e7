// What the C runtime does around an application's run: the constructors the
// start-up code leaves out before it, the exit handlers libcrypto registers
// (atexit) after it.
#ifndef TESSARIN_TARGET_EFI_EFI_RUNTIME_H
#define TESSARIN_TARGET_EFI_EFI_RUNTIME_H

// Runs .init_array in order.
void efi_run_constructors(void);
// Runs the functions registered with atexit, last registered first.
void efi_run_exit_handlers(void);

#endif

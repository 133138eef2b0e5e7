// The end of a boot that did not hand off: the reset code goes into the
// environment, the environment is saved and the board reset.
#ifndef TESSARIN_LOADER_STARTUP_RESET_RECORD_H
#define TESSARIN_LOADER_STARTUP_RESET_RECORD_H

#include <stdint.h>

// The key that takes the next code: "early_reset_code" when it reads 0,
// else "early_reset_code1" when that reads 0, else "early_reset_code2".
const char *reset_code_key_choose(void);

// Store code (as "0x" and lower-case hex) under the chosen key, falling back
// to "early_reset_code2" when that write fails, then save the environment
// (its result not looked at). 0 when a key took the code; -1 when none did,
// the environment then not saved.
[[nodiscard]] int reset_code_record(uint32_t code);

// Close the seconds event and reset without saving anything.
void startup_exit_path(void);

// Log the failed boot, record code, reset; when the reset returns or no key
// took the code, the exit path. Returns only when every reset returned.
void boot_fail_reset(uint32_t code);

#endif

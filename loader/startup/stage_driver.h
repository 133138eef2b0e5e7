// The boot-stage driver: runs the five slots of a stage table in order and
// turns the first failure into the reset code of its slot.
#ifndef TESSARIN_LOADER_STARTUP_STAGE_DRIVER_H
#define TESSARIN_LOADER_STARTUP_STAGE_DRIVER_H

#include <stdint.h>

#include "loader/boot/boot_context.h"

#define RESET_CODE_LOAD_OS_FILE 0x81200500u
#define RESET_CODE_UNPACK_OS_FILE 0x81200501u
#define RESET_CODE_JUMP_OS 0x81200502u

// Run the slots of table on ctx; a null slot is skipped without a line. The
// first stage that returns nonzero stops the run. Returns the reset code: 0
// when no stage failed or init/prepare_boot_os failed, else the failed
// slot's code above.
uint32_t boot_stages_run(BootOsContext *ctx, const BootOsTable *table);

#endif

// Whether the OS files are hashed and measured into the TPM this boot.
#ifndef TESSARIN_LOADER_BOOT_MEASURE_FLAG_H
#define TESSARIN_LOADER_BOOT_MEASURE_FLAG_H

#include <stdint.h>

// true when the TPM configuration's measurement flag is 1.
bool tpm_measure_enabled(void);

#endif

// Measurement of the OS files into the TPM before the hand-off.
#ifndef TESSARIN_LOADER_BOOT_OS_MEASURE_H
#define TESSARIN_LOADER_BOOT_OS_MEASURE_H

#include "loader/boot/boot_context.h"
#include "loader/devices/tpm.h"

// The package list ("ospkg") and the file list ("kernel", "initrd", "dtb");
// their digests point at the BootFile digests once measurement ran.
extern TpmExtendList g_os_pkg_list;
extern TpmExtendList g_os_file_list;

// With measurement on: extend the files into PCR 13, record the result in
// the secure log and, when it worked, keep the hash texts in the
// environment. Failures are logged.
void os_measure_and_hash(BootOsContext *ctx);

#endif

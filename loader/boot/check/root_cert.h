// The trusted root certificate, a DER file embedded at build time
// (TESSARIN_ROOT_CERT).
#ifndef TESSARIN_LOADER_BOOT_ROOT_CERT_H
#define TESSARIN_LOADER_BOOT_ROOT_CERT_H

#include <stdint.h>

extern const uint8_t g_root_cert_der[];
extern const uint32_t g_root_cert_der_len;

#endif

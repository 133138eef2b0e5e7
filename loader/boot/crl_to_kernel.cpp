#include "loader/boot/crl_to_kernel.h"

CrlBlob g_crl_to_kernel = {0, nullptr};

#include "loader/devices/tpm_fifo.h"

const uint32_t tpm_poll_rounds = 10000u;

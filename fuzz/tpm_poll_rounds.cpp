// The fuzz build's poll count, linked in place of the product's: a TPM that
// stops answering costs an input microseconds, not a tenth of a second.
#include "loader/devices/tpm_fifo.h"

const uint32_t tpm_poll_rounds = 16u;

// Locality and FIFO handshakes of the TPM's register interface, on top of
// the SPI register access. Internal to the TPM driver.
#ifndef TESSARIN_LOADER_DEVICES_TPM_FIFO_H
#define TESSARIN_LOADER_DEVICES_TPM_FIFO_H

#include <stdint.h>

#include "loader/devices/tpm.h"

#define TPM_ACCESS_VALID 0x80u
#define TPM_ACCESS_ACTIVE_LOCALITY 0x20u
#define TPM_ACCESS_REQUEST_USE 0x02u
#define TPM_ACCESS_ESTABLISHMENT 0x01u
#define TPM_STS_VALID 0x80u
#define TPM_STS_COMMAND_READY 0x40u
#define TPM_STS_GO 0x20u
#define TPM_STS_DATA_AVAIL 0x10u

#define TPM_LOCALITY_COUNT 5u
// Rounds of the command-ready and data-available polls: 10000
// (tpm_poll_rounds.cpp). The fuzz build links its own, smaller count: a poll
// that runs out is the same path after 16 rounds, and 10000 of them on the
// simulated bus would be most of every input.
extern const uint32_t tpm_poll_rounds;

// Write activeLocality (release) to TPM_ACCESS of the locality; the write's result.
[[nodiscard]] int tpm_release_locality(uint32_t locality);
// Release localities 0 to 4 in order.
void tpm_release_all_locality(void);
// 1 when sts shows command ready for the fitted chip, else 0.
[[nodiscard]] int tpm_cmd_ready_check(uint8_t sts);
// 0 once the TPM is ready for a command, else TPM_TRANS_TIMEOUT.
[[nodiscard]] uint32_t tpm_send_cmd_ready(void);
// 0 with one response byte in *out, else TPM_TRANS_TIMEOUT; a failed
// register read counts as a poll that did not succeed.
[[nodiscard]] uint32_t tpm_fifo_read_byte(uint8_t *out);

#endif

// Register access to the TPM over SPI: every register byte is one SPI
// transaction (header, wait state, one data byte) between two chip-select
// releases. Internal to the TPM driver.
#ifndef TESSARIN_LOADER_DEVICES_TPM_SPI_H
#define TESSARIN_LOADER_DEVICES_TPM_SPI_H

#include <stdint.h>

// FIFO interface registers, locality 0 unless said otherwise.
#define TPM_REG_BASE 0xD40000u
#define TPM_ACCESS(locality) (TPM_REG_BASE + (locality)*0x1000u)
#define TPM_STS (TPM_REG_BASE + 0x18u)
#define TPM_DATA_FIFO (TPM_REG_BASE + 0x24u)
#define TPM_DID_VID (TPM_REG_BASE + 0xF00u)

#define TPM_SPI_FILLER 0x5Au
#define TPM_SPI_WAIT_STATES_MAX 10u

// The bus and chip select every transfer goes to; set once by the bring-up.
void tpm_spi_target_set(uint32_t bus, uint32_t cs);
uint32_t tpm_spi_bus(void);
uint32_t tpm_spi_cs(void);

// spi.transfer to the TPM target: its nonzero answer (logged), or
// 0xFFFFFFFF without a line when the operation is missing.
[[nodiscard]] uint32_t spi_transfer(const uint8_t *tx, uint32_t tx_len, uint8_t *rx, uint32_t rx_len);
// spi.csup on the TPM target; its answer is not used.
void spi_cs_up(void);

// Send the 4-byte header and wait out the TPM's wait state: 0, or -1 when
// no acknowledge came within TPM_SPI_WAIT_STATES_MAX filler bytes.
[[nodiscard]] int tpm_spi_wait_ack(const uint8_t header[4]);
// One register byte: 0; -1 when the wait state does not end; the SPI
// service's code when the data phase fails (*out then holds no value read).
[[nodiscard]] int tpm_reg_read(uint32_t addr, uint8_t *out);
[[nodiscard]] int tpm_reg_write(uint32_t addr, const uint8_t *val);

#endif

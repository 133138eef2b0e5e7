// The TPM command images, byte for byte, and the response fields read back.
// Internal to the TPM driver.
#ifndef TESSARIN_LOADER_DEVICES_TPM_CMD_H
#define TESSARIN_LOADER_DEVICES_TPM_CMD_H

#include <stdint.h>

#include "platform/byte_order.h"

#define TPM_DIGEST_LEN 32u
#define TPM_PLAT_AUTH_LEN 32u

#define TPM_CMD_STARTUP_LEN 12u
#define TPM_CMD_NV_READ_LEN 35u
#define TPM_CMD_NV_WRITE_LEN 37u
#define TPM_CMD_TPM12_LEN 10u
#define TPM_CMD_SELF_TEST_LEN 11u
#define TPM_CMD_GET_RANDOM_LEN 12u
#define TPM_CMD_CHANGE_AUTH_LEN 61u
#define TPM_CMD_PCR_EXTEND_LEN 65u
#define TPM_CMD_PCR_READ_LEN 20u

// Response capacities.
#define TPM_CAP_STARTUP 64
#define TPM_CAP_NV 576
#define TPM_CAP_TPM12 32
#define TPM_CAP_SELF_TEST 64
#define TPM_CAP_RANDOM 128
#define TPM_CAP_PCR 64

// Response codes the bring-up tells apart.
#define TPM_RC_SUCCESS 0x000u
#define TPM_RC_BAD_TAG 0x01Eu
#define TPM_RC_INITIALIZE 0x100u

// Where the fields sit in the responses.
#define TPM_RSP_NV_DATA_SIZE 14u
#define TPM_RSP_NV_DATA 16u
#define TPM_RSP_RANDOM_SIZE 10u
#define TPM_RSP_RANDOM 12u
#define TPM_RSP_PCR_VALUE 30u
// Offset of newAuth in TPM2_HierarchyChangeAuth.
#define TPM_CMD_CHANGE_AUTH_NEW_AUTH 29u

extern const uint8_t kTpmCmdStartup[TPM_CMD_STARTUP_LEN];
extern const uint8_t kTpmCmdSelfTestProbe[TPM_CMD_TPM12_LEN];
extern const uint8_t kTpmCmdGetTestResult[TPM_CMD_TPM12_LEN];
extern const uint8_t kTpmCmdSelfTest[TPM_CMD_SELF_TEST_LEN];
extern const uint8_t kTpmCmdGetRandom[TPM_CMD_GET_RANDOM_LEN];

// Builders fill the caller's buffer of exactly the command's length.
void tpm_cmd_nv_read(uint8_t cmd[TPM_CMD_NV_READ_LEN], uint32_t index, uint16_t size, uint16_t offset);
// 0, or memcpy_s's result.
[[nodiscard]] int tpm_cmd_nv_write(uint8_t cmd[TPM_CMD_NV_WRITE_LEN], const uint8_t data[2]);
// The header of TPM2_HierarchyChangeAuth; newAuth is left zero for the caller.
void tpm_cmd_change_auth_header(uint8_t cmd[TPM_CMD_CHANGE_AUTH_LEN]);
// 0, or memcpy_s's result.
[[nodiscard]] int tpm_cmd_pcr_extend(uint8_t cmd[TPM_CMD_PCR_EXTEND_LEN], uint32_t pcr, const uint8_t *digest);
// pcr below 24.
void tpm_cmd_pcr_read(uint8_t cmd[TPM_CMD_PCR_READ_LEN], uint32_t pcr);

// The response code at bytes 6-9.
uint32_t tpm_rsp_code(const uint8_t *rsp);

#endif

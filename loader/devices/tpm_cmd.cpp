// TPM command images. Authorised commands carry one password session
// (TPM_RS_PW) with an empty nonce, no attributes and an empty password.
#include "loader/devices/tpm_cmd.h"

#include "bounded/bounded.h"
#include "loader/devices/tpm.h"
#include "platform/byte_order.h"

namespace {

// Authorization area size 9, TPM_RS_PW, nonce size 0, attributes 0, password size 0.
constexpr uint8_t kPasswordSession[13] = {0x00, 0x00, 0x00, 0x09, 0x40, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00};

void put_bytes(uint8_t *dst, const uint8_t *src, uint32_t len) {
  for (uint32_t i = 0; i < len; i++) dst[i] = src[i];
}

// Tag TPM_ST_SESSIONS, size, command code.
void put_session_header(uint8_t *cmd, uint32_t size, uint32_t code) {
  // The sessions tag obliges the command to carry an authorization area after its handles; each
  // builder using this header places kPasswordSession there.
  put_be16(cmd, 0x8002);
  put_be32(cmd + 2, size);
  put_be32(cmd + 6, code);
}

constexpr uint32_t kRhPlatform = 0x4000000Cu;
constexpr uint32_t kCcNvRead = 0x0000014Eu;
constexpr uint32_t kCcNvWrite = 0x00000137u;
constexpr uint32_t kCcHierarchyChangeAuth = 0x00000129u;
constexpr uint32_t kCcPcrExtend = 0x00000182u;
constexpr uint16_t kAlgSha256 = 0x000B;

}  // namespace

// Bytes 2 to 5 of each image hold its total length, here 0x0C for 12, and must stay equal to the
// matching TPM_CMD length.
const uint8_t kTpmCmdStartup[TPM_CMD_STARTUP_LEN] = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C,
                                                     0x00, 0x00, 0x01, 0x44, 0x00, 0x00};
const uint8_t kTpmCmdSelfTestProbe[TPM_CMD_TPM12_LEN] = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x50};
const uint8_t kTpmCmdGetTestResult[TPM_CMD_TPM12_LEN] = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x54};
const uint8_t kTpmCmdSelfTest[TPM_CMD_SELF_TEST_LEN] = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0B,
                                                        0x00, 0x00, 0x01, 0x43, 0x01};
// The last two bytes ask for 0x20 = 32 random bytes, which has to match TPM_PLAT_AUTH_LEN because
// tpm_get_random refuses any other count.
const uint8_t kTpmCmdGetRandom[TPM_CMD_GET_RANDOM_LEN] = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C,
                                                          0x00, 0x00, 0x01, 0x7B, 0x00, 0x20};

// Header to byte 9, authorising handle at 10, NV index at 14, session at 18 to 30, then size and
// offset, which ends at 35 bytes. The session's empty password works while the platform
// authorisation is still empty, so before tpm_plat_auth_init succeeds.
void tpm_cmd_nv_read(uint8_t cmd[TPM_CMD_NV_READ_LEN], uint32_t index, uint16_t size, uint16_t offset) {
  put_session_header(cmd, TPM_CMD_NV_READ_LEN, kCcNvRead);
  put_be32(cmd + 10, kRhPlatform);
  put_be32(cmd + 14, index);
  put_bytes(cmd + 18, kPasswordSession, sizeof(kPasswordSession));
  put_be16(cmd + 31, size);
  put_be16(cmd + 33, offset);
}

int tpm_cmd_nv_write(uint8_t cmd[TPM_CMD_NV_WRITE_LEN], const uint8_t data[2]) {
  put_session_header(cmd, TPM_CMD_NV_WRITE_LEN, kCcNvWrite);
  put_be32(cmd + 10, kRhPlatform);
  put_be32(cmd + 14, TPM_STATUS_NV_INDEX);
  put_bytes(cmd + 18, kPasswordSession, sizeof(kPasswordSession));
  put_be16(cmd + 31, 2);
  // The offset follows the two data bytes at 33 and 34, so it sits at 35 although it is filled in
  // before them.
  put_be16(cmd + 35, 0);
  return memcpy_s(cmd + 33, 2, data, 2);
}

void tpm_cmd_change_auth_header(uint8_t cmd[TPM_CMD_CHANGE_AUTH_LEN]) {
  put_session_header(cmd, TPM_CMD_CHANGE_AUTH_LEN, kCcHierarchyChangeAuth);
  put_be32(cmd + 10, kRhPlatform);
  put_bytes(cmd + 14, kPasswordSession, sizeof(kPasswordSession));
  put_be16(cmd + 27, TPM_PLAT_AUTH_LEN);
  // The buffer arrives uninitialised; zeroing keeps stack contents out of newAuth until the caller
  // copies the random value in.
  for (uint32_t i = TPM_CMD_CHANGE_AUTH_NEW_AUTH; i < TPM_CMD_CHANGE_AUTH_LEN; i++) cmd[i] = 0;
}

int tpm_cmd_pcr_extend(uint8_t cmd[TPM_CMD_PCR_EXTEND_LEN], uint32_t pcr, const uint8_t *digest) {
  put_session_header(cmd, TPM_CMD_PCR_EXTEND_LEN, kCcPcrExtend);
  put_be32(cmd + 10, pcr);
  put_bytes(cmd + 14, kPasswordSession, sizeof(kPasswordSession));
  // One digest follows, made of the algorithm id and 32 raw bytes with no length field, since the
  // algorithm fixes the size: 33 + 32 = 65.
  put_be32(cmd + 27, 1);
  put_be16(cmd + 31, kAlgSha256);
  return memcpy_s(cmd + 33, TPM_DIGEST_LEN, digest, TPM_DIGEST_LEN);
}

void tpm_cmd_pcr_read(uint8_t cmd[TPM_CMD_PCR_READ_LEN], uint32_t pcr) {
  const uint8_t head[13] = {0x80, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x01, 0x7E, 0x00, 0x00, 0x00};
  put_bytes(cmd, head, sizeof(head));
  cmd[13] = 0x01;  // one selection
  put_be16(cmd + 14, kAlgSha256);
  cmd[16] = 3;  // select size
  cmd[17] = 0;
  cmd[18] = 0;
  cmd[19] = 0;
  // One bit per PCR, eight to a byte: PCR 10 gives byte 17 + 1 = 18 and bit 2, value 0x04. PCR 24
  // would land on cmd[20], one past the buffer.
  cmd[17 + pcr / 8] = static_cast<uint8_t>(1u << (pcr % 8));
}

// Call it after tpm_transmit_frame has returned 0; that result covers transport alone, and the
// TPM's own verdict is this code.
uint32_t tpm_rsp_code(const uint8_t *rsp) {
  return be32_at(rsp + 6);
}

#include "loader/boot/check/file_check.h"

#include "bounded/bounded.h"
#include "loader/boot/check/cc_head.h"
#include "loader/boot/check/cms_verify.h"
#include "loader/boot/file_region.h"
#include "loader/boot/measure_flag.h"
#include "loader/storage/crc.h"
#include "loader/storage/sec_log.h"
#include "platform/board_services.h"
#include "platform/platform.h"

int32_t g_sig_verify_need = -1;
uint32_t g_crl_to_kernel_allowed = 1;

namespace {

constexpr uint32_t kHeadCheckCode = 0x8140000Cu;

bool all_zero(const uint8_t *p, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) {
    if (p[i] != 0) {
      return false;
    }
  }
  return true;
}

bool head_ok(const CcHead *head) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(head);
  uint16_t crc = 0;
  uint32_t stored = cc_be32(head->head_crc);
  int r = crc16_calc(bytes + CC_HEAD_CRC_START, CC_HEAD_SIZE - CC_HEAD_CRC_START, &crc);
  if (r < 0 || stored != crc) {
    log_print(LOG_ERROR, "[ERROR] Cc head crc not match, read=0x%x, calc=0x%x.\r\n", stored, (uint32_t)crc);
    log_print(LOG_ERROR, "[ERROR] cc head check failed [%x]\r\n", kHeadCheckCode);
    return false;
  }
  if (all_zero(bytes + CC_HEAD_CRC_START, CC_HEAD_SIZE - CC_HEAD_CRC_START)) {
    log_print(LOG_ERROR, "[ERROR] Cc head(0x%x) is all 0\n", CC_HEAD_SIZE);
    log_print(LOG_ERROR, "[ERROR] cc head check failed [%x]\r\n", kHeadCheckCode);
    return false;
  }
  return true;
}

// The file, its padding included, must lie inside its load region.
bool length_ok(uint32_t len, uint64_t max_size, bool measure) {
  uint64_t end = (uint64_t)CC_HEAD_SIZE + len;
  uint64_t padded = (end + 7) & ~(uint64_t)7;
  if (len == 0 || len > max_size || end > max_size || (measure && padded > max_size)) {
    log_print(LOG_ERROR, "[ERROR] Invalid file len=0x%x, max size 0x%lx\r\n", len, (unsigned long)max_size);
    return false;
  }
  return true;
}

bool data_ok(const uint8_t *data, uint32_t len, uint32_t stored) {
  uint16_t crc = 0;
  int r = crc16_calc(data, len, &crc);
  if (r < 0 || stored != crc) {
    log_print(LOG_ERROR, "[ERROR] check crc16 error, crc:0x%x file_crc:0x%lx\r\n", (uint32_t)crc,
              (unsigned long)stored);
    return false;
  }
  if (all_zero(data, len)) {
    log_print(LOG_ERROR, "[ERROR] Cc file is all 0\n");
    return false;
  }
  return true;
}

void digest_file(BootFile &file, uint32_t type, uint8_t *region, uint32_t len) {
  log_print(LOG_NOTABLE, "Generate %s hash\r\n", file.type_name);
  uint8_t *start = type == 0 ? region + CC_HEAD_SIZE : region;
  uint64_t n = type == 0 ? len : (uint64_t)CC_HEAD_SIZE + len;
  uint64_t pad = (n % 8) != 0 ? 8 - (n % 8) : 0;
  if (pad != 0) {
    // length_ok() keeps the padding inside the load region.
    (void)memset_s(start + n, pad, pad);
    n += pad;
  }
  log_print(LOG_PROGRESS, "type: %d, len: %u, pad: %u.\r\n", (int)type, (uint32_t)n, (uint32_t)pad);
  sha256_calc(start, n, file.sha256);
}

void decide_sig_verify() {
  if (g_sig_verify_need != -1) {
    return;
  }
  auto is_secure = bs_op<BsBootGetBoardIsSecureFn>(BS_GROUP_BOOT, BS_BOOT_GET_BOARD_IS_SECURE);
  uint32_t answer = 1;
  if (is_secure == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Get board is secure func is NULL.\n\r");
  } else {
    answer = (uint32_t)is_secure();
  }
  // Only a definite "not secure" turns the check off; a failed query does not.
  if (answer != 0 && answer != 1) {
    log_print(LOG_ERROR, "[ERROR] Get board is secure failed, ret %d\r\n", (int)answer);
    answer = 1;
  }
  if (answer == 1) {
    g_sig_verify_need = 1;
    return;
  }
  g_sig_verify_need = 0;
  uint64_t ns_support = 0;
  if (pcf_get_num("sb_sig_ns_support", &ns_support) == 0 && ns_support == 1) {
    g_sig_verify_need = 1;
  }
}

// The package's kernel, initrd and tree must be the signed content entries.
bool package_layout_ok(const BootOsContext *ctx, const CcHead *head) {
  const uint32_t ids[3] = {CC_ID_KERNEL, CC_ID_INITRD, CC_ID_DTB};
  uint32_t n = ctx->acpi_boot_flag == 1 ? 2 : 3;
  if (cc_content_layout_check(head, n, ids, n) != 0) {
    log_print(LOG_ERROR, "[ERROR] Ospkg content sub files are not the signed range\r\n");
    return false;
  }
  return true;
}

void wipe_old_sig_files(const BootFile &file, const CcHead *head) {
  const uint32_t ids[2] = {CC_ID_SIG_OLD, CC_ID_CRL_OLD};
  for (uint32_t k = 0; k < 2; k++) {
    CcSubFileInfo info = {0, 0, nullptr};
    if (cc_sub_file_get(head, ids[k], &info) != 0) {
      continue;
    }
    if (info.length > file.max_size) {
      log_print(LOG_ERROR, "[ERROR] Sig erase file len 0x%x illegal, max size 0x%lx.\r\n", info.length,
                (unsigned long)file.max_size);
      return;
    }
    log_print(LOG_PROGRESS, "Sig erase file len 0x%x.\r\n", info.length);
    (void)memset_s(info.data, info.length, info.length);
  }
}

uint32_t signature_step(BootOsContext *ctx, uint32_t type, const CcHead *head) {
  BootFile &file = ctx->files[type];
  log_print(LOG_PROGRESS, "Verify %s sig\r\n", file.type_name);
  decide_sig_verify();
  if (g_sig_verify_need == 0) {
    log_print(LOG_PROGRESS, "No need to verify sig\r\n");
    return 0;
  }
  uint32_t r = CMS_VERIFY_REFUSED;
  if (type != BOOT_FILE_OSPKG || package_layout_ok(ctx, head)) {
    r = cms_verify_file(head, type);
  }
  if (r != 0) {
    sec_log_add(1, "Files %u sig verify failed, 0x%x\r\n", type, r);
    return r;
  }
  wipe_old_sig_files(file, head);
  sec_log_add(1, "File %u sig verify success\r\n", type);
  return 0;
}

}  // namespace

uint32_t bootfile_check(BootOsContext *ctx, uint32_t type) {
  return bootfile_check_with(ctx, type, tpm_measure_enabled());
}

uint32_t bootfile_check_with(BootOsContext *ctx, uint32_t type, bool measure) {
  if (ctx == nullptr || type > BOOT_FILE_OSPKG) {
    return (uint32_t)-1;
  }
  uint64_t t0 = get_time_stamp();
  BootFile &file = ctx->files[type];
  if (file.load_addr == 0) {
    return (uint32_t)-1;
  }
  uint8_t *region = boot_file_region(file);
  if (region == nullptr) {
    return (uint32_t)-1;
  }
  const CcHead *head = reinterpret_cast<const CcHead *>(region);
  if (!head_ok(head)) {
    return (uint32_t)-1;
  }
  uint32_t len = cc_file_len(head);
  log_print(LOG_PROGRESS, "CC file length = 0x%x\r\n", len);
  if (!length_ok(len, file.max_size, measure)) {
    return (uint32_t)-1;
  }
  if (!data_ok(region + CC_HEAD_SIZE, len, cc_be32(head->data_crc))) {
    return (uint32_t)-1;
  }
  uint64_t crl_mode = 0;
  if (pcf_get_num("crl_to_kernel_enable", &crl_mode) == 0 && crl_mode == 2 &&
      cc_be32(head->kind) == CC_KIND_NO_CRL_TO_KERNEL) {
    g_crl_to_kernel_allowed = 0;
  }
  if (measure) {
    digest_file(file, type, region, len);
  }
  uint32_t result = signature_step(ctx, type, head);
  log_print(LOG_PROGRESS, "Check %s cost time: %llums\r\n", file.type_name,
            (unsigned long long)(get_time_stamp() - t0));
  return result;
}

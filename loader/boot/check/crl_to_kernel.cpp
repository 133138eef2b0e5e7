// The CRL copy for the kernel: the newest CRL run that the verified files
// used, kept in an area below the DDR top.
#include "bounded/bounded.h"
#include "loader/boot/check/cms_verify.h"
#include "loader/boot/prepare/memory/mem_map.h"
#include "platform/phys_mem.h"
#include "platform/platform.h"

CrlBlob g_crl_to_kernel = {0, nullptr};
uint32_t g_crl_to_kernel_ready = 0;

namespace {

uint8_t *g_kernel_area = nullptr;
uint64_t g_kernel_area_size = 0;

const uint32_t kCopySlots[] = {CMS_SLOT_FILE_CRL, CMS_SLOT_DEVICE_CRL, CMS_SLOT_CRL3};

void update_failed(void) {
  log_print(LOG_ERROR, "[ERROR] Failed to update device crl, ret = %d\r\n", -1);
}

// A CRL run the library cannot decode against the root is never kept.
bool crl_decodes(const CrlBlob *crl) {
  uint32_t c = crl_comp_integrity(crl, crl);
  if (c == 0 || c == 1) return true;
  log_print(LOG_ERROR, "[ERROR] Failed to compare board crl\r\n");
  update_failed();
  return false;
}

void first_copy(const CrlBlob *crl) {
  if (!crl_decodes(crl)) return;
  uint64_t address = 0;
  if (get_crl_to_kernel_addr(&address) != 0) {
    log_print(LOG_ERROR, "[ERROR] Find crl to kernel addr failed\r\n");
    update_failed();
    return;
  }
  uint64_t size = 0;
  if (pcf_get_num("crl_to_kernel_size", &size) != 0) {
    log_print(LOG_ERROR, "[ERROR] failed to find crl to kernel size\r\n");
    log_print(LOG_ERROR, "[ERROR] Failed to find crl to kernel size\r\n");
    update_failed();
    return;
  }
  // The area must end by the top: on the board nothing else stops a copy
  // running past DDR.
  const uint64_t top = get_ddr_top();
  if (address > top || size > top - address) {
    log_print(LOG_ERROR, "[ERROR] crl to kernel size 0x%llx exceeds the room 0x%llx below the ddr top\r\n",
              (unsigned long long)size, (unsigned long long)(address > top ? 0 : top - address));
    update_failed();
    return;
  }
  uint8_t *area = size != 0 ? static_cast<uint8_t *>(phys_to_ptr(address, size)) : nullptr;
  if (area == nullptr || memset_s(area, size, size) != 0 || memcpy_s(area, size, crl->data, crl->length) != 0) {
    log_print(LOG_ERROR, "[ERROR] Failed to copy crl to kenel\r\n");
    update_failed();
    return;
  }
  g_kernel_area = area;
  g_kernel_area_size = size;
  g_crl_to_kernel = CrlBlob{crl->length, area};
  log_print(LOG_PROGRESS, "Success to init crl to kernel, 0x%llx\r\n", (unsigned long long)address);
  g_crl_to_kernel_ready = 1;
}

void later_copy(const CrlBlob *crl) {
  uint32_t c = crl_comp_integrity(&g_crl_to_kernel, crl);
  if (c == 0) return;
  if (c != 1) {
    log_print(LOG_ERROR, "[ERROR] Failed to compare board crl\r\n");
    update_failed();
    return;
  }
  if (memset_s(g_kernel_area, g_kernel_area_size, g_crl_to_kernel.length) != 0 ||
      memcpy_s(g_kernel_area, g_kernel_area_size, crl->data, crl->length) != 0) {
    g_crl_to_kernel.length = 0;
    log_print(LOG_ERROR, "[ERROR] Copy crl to kenel failed\r\n");
    update_failed();
    return;
  }
  g_crl_to_kernel.length = crl->length;
  log_print(LOG_PROGRESS, "Copy crl to kernel success\r\n");
}

}  // namespace

void crl_to_kernel_update(const CmsVerifyInput *in) {
  uint64_t enable = 0;
  if (pcf_get_num("crl_to_kernel_enable", &enable) != 0 || enable == 0) return;
  for (uint32_t slot : kCopySlots) {
    const CmsVerifyItem &item = in->items[slot];
    if (item.data == nullptr) continue;
    CrlBlob crl = {item.length, item.data};
    if (g_crl_to_kernel_ready == 0) {
      first_copy(&crl);
    } else {
      later_copy(&crl);
    }
  }
}

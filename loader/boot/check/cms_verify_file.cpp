// The signature check of one OS file: its signature sub-files, the device
// CRL from a flash CRL area (the boot area's, or both areas newer first),
// the verification, and the CRL copy for the kernel.
#include "bounded/bounded.h"
#include "loader/boot/check/cms_verify.h"
#include "loader/boot/check/root_cert.h"
#include "loader/storage/flash.h"
#include "loader/storage/sec_log.h"
#include "platform/platform.h"
#include "sigil/result.h"

namespace {

struct CrlAreaKeys {
  const char *offsets;  // array of exactly 2: area 0, area 1
  const char *size;
};

// Indexed by the file's signature layout.
const CrlAreaKeys kAreaKeys[] = {
    {"sb_sig_crl_area", "sb_sig_crl_area_size"},
    {"sb_sig_pss_crl_area", "sb_sig_pss_crl_area_size"},
};

// The flash CRL areas read for one file; freed when the file is done.
struct CrlAreaBuffers {
  uint8_t *buf[2];
};

void buffers_free(CrlAreaBuffers *b) {
  for (uint8_t *&p : b->buf) {
    if (p != nullptr) mem_free(p);
    p = nullptr;
  }
}

// Sub-files covered by the signature.
uint32_t content_count(uint32_t type) {
  if (type >= 1 && type <= 3) return 1;
  if (type == 4) {
    uint64_t acpi = 0;
    return pcf_get_num("acpi_boot_flag", &acpi) == 0 && acpi == 1 ? 2 : 3;
  }
  log_print(LOG_ERROR, "[ERROR] Can not find type%d src file\r\n", (int)type);
  log_print(LOG_ERROR, "[ERROR] Type%d src sub file num is not correct\r\n", (int)type);
  return 0;
}

void set_item(CmsVerifyItem *item, const CcSubFileInfo &sub) {
  item->length = sub.length;
  item->data = sub.data;
}

// The new layout's one signature sub-file, else the old layout's signature
// and CRL sub-files. A file without them goes on unsigned.
void find_signature(const CcHead *head, CmsVerifyInput *in) {
  CcSubFileInfo sub;
  if (cc_sub_file_get(head, CC_ID_SIG_NEW, &sub) == 0) {
    set_item(&in->items[CMS_SLOT_SIGNATURE], sub);
    in->items[CMS_SLOT_CONTENT].kind = CMS_LAYOUT_NEW;
    log_print(LOG_PROGRESS, "Find new sig file\r\n");
    return;
  }
  uint32_t r = cc_sub_file_get(head, CC_ID_SIG_OLD, &sub);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Can not find old CMS file, ret = %d\r\n", (int)r);
    log_print(LOG_ERROR, "[ERROR] Can not find sig file\r\n");
    return;
  }
  set_item(&in->items[CMS_SLOT_SIGNATURE], sub);
  log_print(LOG_PROGRESS, "Old CMS, len = 0x%x\r\n", sub.length);
  r = cc_sub_file_get(head, CC_ID_CRL_OLD, &sub);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Can not find CRL file, ret = %d\r\n", (int)r);
    log_print(LOG_ERROR, "[ERROR] Can not find sig file\r\n");
    return;
  }
  set_item(&in->items[CMS_SLOT_FILE_CRL], sub);
  log_print(LOG_PROGRESS, "Old file CRL, len = 0x%x\r\n", sub.length);
}

// A configured device CRL area that could not be read or checked: the
// file's own CRLs may be older and must not judge it alone.
uint32_t refuse_unchecked_area() {
  log_print(LOG_ERROR, "[ERROR] Device crl can not be checked, file refused\r\n");
  return CMS_VERIFY_SETUP_FAILED;
}

// The area size as a usable buffer length, or false.
bool area_size_get(const char *key, uint32_t *size) {
  uint64_t v = 0;
  if (pcf_get_num(key, &v) != 0 || v == 0 || v > UINT32_MAX) return false;
  *size = (uint32_t)v;
  return true;
}

// Both areas: the device CRL candidates newer first. The file's own CRLs
// alone are tried only when the areas definitely hold no usable CRL, so a
// signer that a device CRL revokes stays refused.
uint32_t verify_both_areas(CmsVerifyInput *in, CrlAreaBuffers *bufs) {
  log_print(LOG_PROGRESS, "Enter cms_verify file all crl\r\n");
  uint32_t kind = in->items[CMS_SLOT_CONTENT].kind;
  const CrlAreaKeys &keys = kAreaKeys[kind];
  uint64_t offsets[2] = {0, 0};
  uint32_t count = pcf_get_array(keys.offsets, offsets, 2);
  if (count != 2) {
    log_print(LOG_PROGRESS, "Can not get crl %u area %u addr\r\n", kind, count);
    return cms_sig_verify(in);
  }
  uint32_t size = 0;
  if (!area_size_get(keys.size, &size)) {
    log_print(LOG_ERROR, "[ERROR] Failed to get crl area size\r\n");
    return cms_sig_verify(in);
  }
  bufs->buf[0] = static_cast<uint8_t *>(mem_malloc(size));
  if (bufs->buf[0] == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Failed to malloc to load area0 crl\r\n");
    return refuse_unchecked_area();
  }
  bufs->buf[1] = static_cast<uint8_t *>(mem_malloc(size));
  if (bufs->buf[1] == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Failed to malloc to load area1 crl\r\n");
    buffers_free(bufs);
    return refuse_unchecked_area();
  }
  for (uint32_t i = 0; i < 2; i++) {
    if (nor_read(bufs->buf[i], offsets[i], size) != 0) {
      log_print(LOG_ERROR, "[ERROR] Failed to copy area%d crl from flash\r\n", (int)i);
      buffers_free(bufs);
      return refuse_unchecked_area();
    }
  }
  log_print(LOG_PROGRESS, "Crl load success, len 0x%llx\r\n", (unsigned long long)size);

  CrlBlob main_crl = {0, nullptr};
  CrlBlob back_crl = {0, nullptr};
  uint32_t g = Crl_file_find(bufs->buf[0], &main_crl, size);
  uint32_t h = Crl_file_find(bufs->buf[1], &back_crl, size);
  log_print(LOG_PROGRESS, "Get crls info ret %d, %d.\r\n", (int)g, (int)h);
  if (g == CMS_VERIFY_SETUP_FAILED || h == CMS_VERIFY_SETUP_FAILED) return refuse_unchecked_area();
  CrlBlob candidates[2];
  uint32_t n = 0;
  bool decoded = g == 0 || h == 0;
  if (g == 0 && h == 0) {
    uint32_t c = crl_comp_integrity(&main_crl, &back_crl);
    const bool back_first = c == 1;
    if (!back_first && !crl_comp_failed(c)) c = crl_comp_integrity(&main_crl, &back_crl);
    // Without knowing which run is newer, the older one might be tried first.
    if (crl_comp_failed(c)) return refuse_unchecked_area();
    if (back_first) {
      candidates[n++] = back_crl;
      candidates[n++] = main_crl;
      log_print(LOG_PROGRESS, "Use back and main area crl\r\n");
    } else if (c == 0) {
      candidates[n++] = main_crl;
      candidates[n++] = back_crl;
      log_print(LOG_PROGRESS, "Use main and back area crl\r\n");
    } else {
      log_print(LOG_PROGRESS, "Main and back area crl can not compare, do not use\r\n");
    }
  } else if (g == 0) {
    candidates[n++] = main_crl;
    log_print(LOG_PROGRESS, "Use main area crl\r\n");
  } else if (h == 0) {
    candidates[n++] = back_crl;
    log_print(LOG_PROGRESS, "Use back area crl\r\n");
  } else {
    log_print(LOG_PROGRESS, "Main and back area crl not exist or integrity\r\n");
  }

  log_print(LOG_PROGRESS, "Crl load times %u\r\n", n);
  uint32_t r = CMS_VERIFY_REFUSED;
  for (uint32_t i = 0; i < n; i++) {
    in->items[CMS_SLOT_DEVICE_CRL].length = candidates[i].length;
    in->items[CMS_SLOT_DEVICE_CRL].data = candidates[i].data;
    uint32_t code = 0;
    r = cms_sig_verify_code(in, &code);
    if (r == 0) {
      sec_log_add(0, "Cms_sig verify area %u success\r\n", i);
      return 0;
    }
    sec_log_add(1, "Cms_sig verify area %u err, 0x%x\r\n", i, r);
    if (!SigilResultIsVerdict(code)) {
      // The next candidate is the older run: it must not judge a file the
      // newer one could not be checked with.
      log_print(LOG_ERROR, "[ERROR] Cms verify could not be made, ret 0x%x, no other crl tried\r\n", code);
      return r;
    }
    if (code == SIGIL_ERR_CERT_REVOKED) {
      // A run from before the revocation cannot lift it.
      log_print(LOG_ERROR, "[ERROR] Area %u crl revokes the signer, no other crl tried\r\n", i);
      return r;
    }
  }
  in->items[CMS_SLOT_DEVICE_CRL].length = 0;
  in->items[CMS_SLOT_DEVICE_CRL].data = nullptr;
  if (decoded) {
    // Device CRLs were there: the file's own (possibly older) CRLs must not
    // overrule them.
    log_print(LOG_ERROR, "[ERROR] Device crl refused the file, no retry without it\r\n");
    return r;
  }
  log_print(LOG_PROGRESS, "Clear dev crl to check cms\r\n");
  return cms_sig_verify(in);
}

// The boot area's CRL area alone.
uint32_t verify_boot_area(CmsVerifyInput *in, CrlAreaBuffers *bufs) {
  log_print(LOG_PROGRESS, "Enter cms_verify file\r\n");
  uint32_t a = get_boot_area();
  uint32_t kind = in->items[CMS_SLOT_CONTENT].kind;
  const CrlAreaKeys &keys = kAreaKeys[kind];
  uint64_t offsets[2] = {0, 0};
  uint32_t count = pcf_get_array(keys.offsets, offsets, 2);
  uint32_t size = 0;
  bool have_size = area_size_get(keys.size, &size);
  if (count != 2) {
    log_print(LOG_PROGRESS, "Can not get crl %u area %u addr\r\n", kind, count);
  } else if (!have_size) {
    log_print(LOG_PROGRESS, "Can not get crl %u area size\r\n", kind);
  } else {
    uint64_t offset = a == 0 ? offsets[0] : offsets[1];
    bufs->buf[0] = static_cast<uint8_t *>(mem_malloc(size));
    if (bufs->buf[0] == nullptr) {
      log_print(LOG_ERROR, "[ERROR] Failed to malloc to load area crl\r\n");
      return refuse_unchecked_area();
    }
    if (nor_read(bufs->buf[0], offset, size) != 0) {
      log_print(LOG_ERROR, "[ERROR] Failed to copy crl from flash\r\n");
      buffers_free(bufs);
      return refuse_unchecked_area();
    }
    CrlBlob blob = {0, nullptr};
    uint32_t found = Crl_file_find(bufs->buf[0], &blob, size);
    if (found == CMS_VERIFY_SETUP_FAILED) return refuse_unchecked_area();
    if (found == 0) {
      sec_log_add(0, "Update area%u crl\r\n", a);
      in->items[CMS_SLOT_DEVICE_CRL].length = blob.length;
      in->items[CMS_SLOT_DEVICE_CRL].data = blob.data;
    }
  }
  return cms_sig_verify(in);
}

}  // namespace

uint32_t cms_verify_file(const CcHead *head, uint32_t type) {
  CmsVerifyInput in;
  (void)memset_s(&in, sizeof in, sizeof in);
  uint32_t n = content_count(type);
  log_print(LOG_PROGRESS, "Type%d src sub file num is %u", (int)type, n);

  in.items[CMS_SLOT_ROOT].length = g_root_cert_der_len;
  in.items[CMS_SLOT_ROOT].data = g_root_cert_der;
  find_signature(head, &in);
  in.items[CMS_SLOT_CONTENT].length = cc_sub_file_size(head, n);
  in.items[CMS_SLOT_CONTENT].data = reinterpret_cast<const uint8_t *>(head) + CC_HEAD_SIZE;
  log_print(LOG_PROGRESS, "SIG_SRC_FILE, len = 0x%x\r\n", in.items[CMS_SLOT_CONTENT].length);

  CrlAreaBuffers bufs = {{nullptr, nullptr}};
  uint64_t orv = 0;
  uint32_t r;
  if (pcf_get_num("sb_sig_board_crl_orv", &orv) == 0 && orv == 1) {
    r = verify_both_areas(&in, &bufs);
  } else {
    r = verify_boot_area(&in, &bufs);
  }
  // Only CRLs that let a signature verify may reach the kernel.
  if (r == 0) crl_to_kernel_update(&in);
  buffers_free(&bufs);
  return r;
}

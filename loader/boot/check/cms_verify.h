// Signature and CRL checks of one OS file: its detached CMS signature is
// verified against the built-in root with the CRLs of a flash CRL area (or
// the file's own CRLs when the board has no device CRL), and the newest CRL
// run met is kept for the kernel.
#ifndef TESSARIN_LOADER_BOOT_CMS_VERIFY_H
#define TESSARIN_LOADER_BOOT_CMS_VERIFY_H

#include <stdint.h>

#include "loader/boot/check/cc_head.h"
#include "loader/boot/check/crl_to_kernel.h"

#define CMS_VERIFY_SETUP_FAILED 0xFFFF0011u
#define CMS_VERIFY_REFUSED 0xFFFF0013u
#define CRL_FIND_BAD_RUN 0xFFFF0007u

// Slots of one verification; an item with a null data is absent.
#define CMS_SLOT_CONTENT 0u
#define CMS_SLOT_SIGNATURE 1u
#define CMS_SLOT_ROOT 2u
#define CMS_SLOT_CERT2 3u
#define CMS_SLOT_FILE_CRL 4u
#define CMS_SLOT_DEVICE_CRL 5u
#define CMS_SLOT_CRL3 6u
#define CMS_SLOT_COUNT 7u

// Slot 0's kind: the signature layout of the file.
#define CMS_LAYOUT_OLD 0u
#define CMS_LAYOUT_NEW 1u

struct CmsVerifyItem {
  uint32_t kind;  // slot 0 only
  uint32_t length;
  const uint8_t *data;
};

struct CmsVerifyInput {
  CmsVerifyItem items[CMS_SLOT_COUNT];
};

// 0 when the file's signature verified; CMS_VERIFY_SETUP_FAILED or
// CMS_VERIFY_REFUSED (the last verification's code) otherwise, and
// CMS_VERIFY_SETUP_FAILED without any verification when a configured device
// CRL area could not be read, held or checked. head is the
// whole loaded file (head and data_len bytes behind it). With
// "crl_to_kernel_enable" set, the CRLs a verified file used may replace the
// CRL copy for the kernel.
[[nodiscard]] uint32_t cms_verify_file(const CcHead *head, uint32_t type);

// One detached-signature verification with a fresh library context, always
// destroyed again. 0, CMS_VERIFY_SETUP_FAILED (context, CRLs, certificates)
// or CMS_VERIFY_REFUSED (begin, update, final, no match).
[[nodiscard]] uint32_t cms_sig_verify(const CmsVerifyInput *in);
// The same, and *library_code the code of the library call that failed
// (SIGIL_ERR_SIG_VERIFY when it judged the signature not to match; 0 on
// success), so that a caller can tell a verdict from a failure to find out.
[[nodiscard]] uint32_t cms_sig_verify_code(const CmsVerifyInput *in, uint32_t *library_code);

// Find the run of DER elements that starts with the first CRL of a flash
// CRL area of size bytes, and prove it decodes. 0 with *out pointing into
// area; (uint32_t)-1 (no area, too small, no CRL, failed self-check) or
// CRL_FIND_BAD_RUN (CRL too close to the start, nothing could be walked);
// CMS_VERIFY_SETUP_FAILED when the self-check could not be made (no memory,
// say): nothing is known of the run then.
[[nodiscard]] uint32_t Crl_file_find(const uint8_t *area, CrlBlob *out, uint32_t size);

// 1 when crl2's CRLs are newer than crl1's; 0 when the same, crl1's newer,
// or each has some newer CRL; otherwise the library's failure code. Leaves
// no allocation behind.
[[nodiscard]] uint32_t crl_comp_integrity(const CrlBlob *crl1, const CrlBlob *crl2);
// True when c, a result of crl_comp_integrity, is neither an answer nor a
// verdict against a run: the comparison could not be made.
[[nodiscard]] bool crl_comp_failed(uint32_t c);

struct SigilVerifyCtx;
// Destroys each context that is not null.
void crl_comp_ctx_destroy(SigilVerifyCtx *ctx1, SigilVerifyCtx *ctx2);

// Offer the CRLs of a verified file's input to the kernel's copy: the first
// that decodes is copied, a later one replaces it only when newer. Failures
// are logged; the verification result never changes.
void crl_to_kernel_update(const CmsVerifyInput *in);

// 1 once the kernel's CRL area was cleared and received its first run.
extern uint32_t g_crl_to_kernel_ready;

#endif

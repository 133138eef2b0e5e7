// The other top-level templates, one fuzzer each (SIGIL_FUZZ_TEMPLATE):
// 0 TSTInfo, 1 ECDSA-Sig-Value, 2 the any-element template.
#include "fuzz/sigil/view_check.h"
#include "sigil/asn1/asn_time.h"
#include "sigil/asn1/decoder.h"
#include "sigil/asn1/templates.h"
#include "sigil/memory.h"

namespace {

// Decodes the input with the one template chosen at build time and checks the resulting record.
// decode is generic over the record type, and overload resolution picks the check_record that fits
// it. The length test comes first, the field checks next, and the record is freed before the heap
// check.
void check_record(const SigilTstInfo &t, const sigil_fuzz::ViewCheck &check) {
  check.tst_info(t);
  SigilCalendarTime cal{};
  if (SigilConvertFromTime(&t.genTime, &cal) == 0) (void)InternalCalendarToSeconds(&cal);
}
void check_record(const SigilEcdsaSig &s, const sigil_fuzz::ViewCheck &check) {
  check.view(s.r, "r");
  check.view(s.s, "s");
}
void check_record(const SigilAsnOcts &v, const sigil_fuzz::ViewCheck &check) {
  check.view(v, "any element");
}

template <typename Record>
void decode(const SigilAsnTemplate &tpl, const uint8_t *data, uint32_t len) {
  sigil_fuzz::ViewCheck check;
  check.allow(data, len);
  Record *record = nullptr;
  uint32_t used = 0;
  if (InternalDecodeByTemplate(data, len, &tpl, &record, &used) == 0) {
    if (used == 0 || used > len) sigil_fuzz::fail("used length");
    check_record(*record, check);
    // One InternalFree has to release the whole record, and only after check_record has read it.
    InternalFree(record);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const auto len = static_cast<uint32_t>(size);
#if SIGIL_FUZZ_TEMPLATE == 0
  // The preprocessor reads an undefined SIGIL_FUZZ_TEMPLATE as 0, which also selects this
  // template.
  decode<SigilTstInfo>(SigilTplTstInfo, data, len);
#elif SIGIL_FUZZ_TEMPLATE == 1
  decode<SigilEcdsaSig>(SigilTplEcdsaSigValue, data, len);
#else
  decode<SigilAsnOcts>(SigilTplAny, data, len);
#endif
  sigil_fuzz::expect_heap_empty();
  return 0;
}

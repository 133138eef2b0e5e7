// A CMS ContentInfo with SignedData, its embedded certificates and CRLs
// decoded into objects, and a timestamp token found in it decoded as well.
#include "fuzz/sigil/view_check.h"
#include "sigil/cms/signed_data.h"

namespace {

void decode(const uint8_t *data, uint32_t size, int depth) {
  SigilPkcs7Signed *p = nullptr;
  uint32_t used = 0;
  if (SigilPkcs7DecodeSigned(data, size, &p, &used) != 0) return;
  if (used == 0 || used > size) sigil_fuzz::fail("used length");
  sigil_fuzz::ViewCheck check;
  check.allow(data, used);
  check.signed_data(*p);
  const SigilAsnOcts &token = p->signedData.signerInfos.info[0].timeStampToken;
  if (depth == 0 && p->signedData.signerInfos.count == 1 && token.data != nullptr) decode(token.data, token.length, 1);
  SigilPkcs7FreeSigned(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return 0;
  decode(data, static_cast<uint32_t>(size), 0);
  sigil_fuzz::expect_heap_empty();
  return 0;
}

// A CRL stream described by SigilDecodeCrl under the fixture root, then
// compared with itself and, both ways, with the fixture run paths/run.der.
// Besides the sanitizers: record fields within their bounds, a list compared
// with itself is the same or refused, states in range, no block left.
#include <cstring>

#include "fuzz/sigil/view_check.h"
#include "sigil/sigil.h"
#include "tests/sigil_host/host_platform.h"
#include "tests/sigil_host/pki_fixtures.h"

namespace {

// Decodes the input and the fixture run into lists under two separate contexts, each given the
// same root certificate, checks the input's list record by record, and compares the lists in three
// pairings. The fixture bytes are loaded once, at the first call, and reused by later inputs.
// Contexts and lists are built anew and released for each input that gets past the size test, so
// the heap must be empty at the end of each.
const sigil_host::Bytes &Fixture(const char *name) {
  static const sigil_host::Bytes root = sigil_host::pki_fixture("certs/root.der");
  static const sigil_host::Bytes run = sigil_host::pki_fixture("paths/run.der");
  return std::strcmp(name, "root") == 0 ? root : run;
}

SigilVerifyCtx *RootCtx() {
  SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
  SigilVerifyCtx *ctx = nullptr;
  if (SigilVerifyCreateCtx(&ctx, &params) != 0) sigil_fuzz::fail("context");
  const sigil_host::Bytes &root = Fixture("root");
  if (SigilVerifyAddCert(ctx, root.data(), static_cast<uint32_t>(root.size())) != 0) sigil_fuzz::fail("root");
  return ctx;
}

// Each issuer must hold a NUL within its array, serial lengths must fit their arrays, and a null
// revoked pointer is accepted only with a count of 0.
void CheckList(const SigilCrlInfoList &list) {
  if (list.size != SIGIL_CRL_INFO_LIST_SIZE || list.count > SIGIL_CRL_INFO_MAX) sigil_fuzz::fail("list shape");
  for (uint32_t i = 0; i < list.count; ++i) {
    const SigilCrlInfo *r = list.items[i];
    if (r == nullptr || r->valid > 1 || memchr(r->issuer, 0, sizeof(r->issuer)) == nullptr ||
        r->issuerCertSerialLen > sizeof(r->issuerCertSerial) || r->revokedCount > 20 ||
        (r->revokedCount != 0 && r->revoked == nullptr))
      sigil_fuzz::fail("record");
    for (uint32_t k = 0; k < r->revokedCount; ++k)
      if (r->revoked[k].length > sizeof(r->revoked[k].serial)) sigil_fuzz::fail("revoked serial");
  }
}

void Compare(SigilVerifyCtx *ctx, const SigilCrlInfoList *a, const SigilCrlInfoList *b, bool same) {
  // 0xAA marks state as unwritten, so a failing compare that changes it is caught.
  uint32_t state = 0xAA;
  const uint32_t rc = SigilCrlCompare(ctx, a, b, &state);
  if (rc == 0 && state > SIGIL_CRL_EACH_NEWER) sigil_fuzz::fail("state");
  if (rc != 0 && state != 0xAA) sigil_fuzz::fail("state written on failure");
  if (same && rc == 0 && state != SIGIL_CRL_SAME) sigil_fuzz::fail("a list is not the same as itself");
}

// The fixture run, described once for the whole process: only the compare
// reads it. The heap holds its blocks from then on.
const SigilCrlInfoList *FixtureRun(uint64_t *heapBlocks) {
  static uint64_t blocks = 0;
  static const SigilCrlInfoList *run = [] {
    SigilVerifyCtx *known = RootCtx();
    SigilCrlInfoList *list = nullptr;
    const sigil_host::Bytes &runBytes = Fixture("run");
    if (SigilDecodeCrl(known, runBytes.data(), static_cast<uint32_t>(runBytes.size()), &list) != 0)
      sigil_fuzz::fail("fixture run");
    if (SigilVerifyDestroyCtx(known) != 0) sigil_fuzz::fail("destroy");
    blocks = sigil_host::heap_outstanding();
    return list;
  }();
  *heapBlocks = blocks;
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > UINT32_MAX) return 0;
  uint64_t runBlocks = 0;
  const SigilCrlInfoList *run = FixtureRun(&runBlocks);
  SigilVerifyCtx *ctx = RootCtx();
  SigilCrlInfoList *list = nullptr;
  if (SigilDecodeCrl(ctx, data, static_cast<uint32_t>(size), &list) == 0) {
    CheckList(*list);
    Compare(ctx, list, list, true);
    Compare(ctx, list, run, false);
    Compare(ctx, run, list, false);
  } else if (list != nullptr) {
    sigil_fuzz::fail("list handed out on failure");
  }
  SigilFreeCrlInfoList(list);
  if (SigilVerifyDestroyCtx(ctx) != 0) sigil_fuzz::fail("destroy");
  if (sigil_host::heap_outstanding() != runBlocks) sigil_fuzz::fail("blocks left on the heap");
  return 0;
}

/*
 * Each context carries a Verification that the add, begin and update calls fill, and final appends
 * a copy of it to g_verified before taking the verdict. Those calls check their arguments first,
 * then a fixed code from g_script, then the fault hook, so a refused call leaves the context's
 * record as it was. SigilDecodeCrl hands out heap blocks that SigilFreeCrlInfoList gives back.
 * Script, records and context count are globals that carry over until reset clears them.
 */
#include "tests/boot/check/sigil_fake.h"

#include "platform/platform.h"

struct SigilVerifyCtx {
  sigil_fake::Verification v;
};

namespace sigil_fake {

Script g_script;
std::vector<Verification> g_verified;
int g_live_contexts = 0;

void reset() {
  g_script = Script{};
  g_verified.clear();
  // Only the count is cleared: a context still alive here would take it to -1 when destroyed.
  g_live_contexts = 0;
}

}  // namespace sigil_fake

using namespace sigil_fake;

namespace {

// Calling an empty std::function throws, so an unset hook has to count as no fault.
uint32_t fault(Call call, const Verification &v) { return g_script.fault ? g_script.fault(call, v) : 0; }

}  // namespace

uint32_t SigilVerifyCreateCtx(SigilVerifyCtx **ctx, const SigilCtxCreateParams *params) {
  if (ctx == nullptr || params == nullptr) return SIGIL_ERR_PARAM;
  // Comes before the scripted code, so a wrong size word is reported even when the script makes
  // create fail.
  if (params->size != SIGIL_CREATE_PARAMS_SIZE) return SIGIL_ERR_SIZE_WORD;
  if (g_script.create != 0) return g_script.create;
  *ctx = new SigilVerifyCtx;
  // Counted only on success; a refused create leaves *ctx unwritten and nothing to destroy.
  g_live_contexts++;
  return 0;
}

uint32_t SigilVerifyAddCert(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length) {
  if (ctx == nullptr || data == nullptr || length == 0) return SIGIL_ERR_PARAM;
  if (g_script.add_cert != 0) return g_script.add_cert;
  // The hook sees the certificates added before this one, not this one.
  if (uint32_t c = fault(Call::kAddCert, ctx->v)) return c;
  ctx->v.certs.emplace_back(data, data + length);
  return 0;
}

uint32_t SigilVerifyAddCrl(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length) {
  if (ctx == nullptr || data == nullptr || length == 0) return SIGIL_ERR_PARAM;
  if (g_script.add_crl != 0) return g_script.add_crl;
  // Added before the hook is asked, so a fault can be chosen by this run's content; a refusal
  // takes it out again.
  ctx->v.crls.emplace_back(data, data + length);
  if (uint32_t c = fault(Call::kAddCrl, ctx->v)) {
    ctx->v.crls.pop_back();
    return c;
  }
  return 0;
}

uint32_t SigilVerifyDetachSignatureBegin(SigilVerifyCtx *ctx, const uint8_t *signature, uint32_t length) {
  if (ctx == nullptr || signature == nullptr || length == 0) return SIGIL_ERR_PARAM;
  if (g_script.begin != 0) return g_script.begin;
  if (uint32_t c = fault(Call::kBegin, ctx->v)) return c;
  ctx->v.signature.assign(signature, signature + length);
  return 0;
}

uint32_t SigilVerifyDetachSignatureUpdate(SigilVerifyCtx *ctx, const uint8_t *content, uint32_t length) {
  if (ctx == nullptr || content == nullptr || length == 0) return SIGIL_ERR_PARAM;
  if (g_script.update != 0) return g_script.update;
  if (uint32_t c = fault(Call::kUpdate, ctx->v)) return c;
  // Only the latest piece's pointer is kept while the lengths add up: pieces of 0x100 and 0x40
  // bytes leave content_len 0x140 and content at the second piece. The bytes stay the caller's.
  ctx->v.content = content;
  ctx->v.content_len += length;
  return 0;
}

uint32_t SigilVerifyDetachSignatureFinal(SigilVerifyCtx *ctx, uint32_t *result) {
  if (ctx == nullptr || result == nullptr) return SIGIL_ERR_PARAM;
  if (g_script.final_call != 0) return g_script.final_call;
  if (uint32_t c = fault(Call::kFinal, ctx->v)) return c;
  // A final refused by the script leaves no entry. Once here the call returns 0 whatever the
  // verdict, so the caller has to read *result.
  g_verified.push_back(ctx->v);
  *result = g_script.verdict ? g_script.verdict(ctx->v) : 1;
  return 0;
}

uint32_t SigilVerifyDestroyCtx(SigilVerifyCtx *ctx) {
  if (ctx == nullptr) return SIGIL_ERR_PARAM;
  delete ctx;
  g_live_contexts--;
  return 0;
}

// Descriptions come from the loader's heap, as the library's do, so a test
// sees whether the caller releases them.
uint32_t SigilDecodeCrl(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length, SigilCrlInfoList **out) {
  if (ctx == nullptr || data == nullptr || length == 0 || out == nullptr) return SIGIL_ERR_PARAM;
  // The whole run is the key, so a run that differs by one byte is unknown.
  auto it = g_script.crl_age.find(Bytes(data, data + length));
  if (it == g_script.crl_age.end()) return g_script.unknown_crl;
  auto *list = static_cast<SigilCrlInfoList *>(mem_malloc(sizeof(SigilCrlInfoList)));
  auto *info = static_cast<SigilCrlInfo *>(mem_malloc(sizeof(SigilCrlInfo)));
  *list = SigilCrlInfoList{};
  *info = SigilCrlInfo{};
  list->size = SIGIL_CRL_INFO_LIST_SIZE;
  info->valid = 1;
  info->thisUpdate = it->second;
  // The third block of a description, after list and info: freeing the list alone would leak two.
  info->revoked = static_cast<SigilRevokedSerial *>(mem_malloc(sizeof(SigilRevokedSerial)));
  info->revokedCount = 1;
  list->items[0] = info;
  list->count = 1;
  *out = list;
  return 0;
}

void SigilFreeCrlInfoList(SigilCrlInfoList *list) {
  if (list == nullptr) return;
  // Inner blocks go first, as the list holds the pointers to them.
  for (uint32_t i = 0; i < list->count; ++i) {
    mem_free(list->items[i]->revoked);
    mem_free(list->items[i]);
  }
  mem_free(list);
}

uint32_t SigilCrlCompare(SigilVerifyCtx *ctx, const SigilCrlInfoList *list1, const SigilCrlInfoList *list2,
                         uint32_t *state) {
  if (ctx == nullptr || list1 == nullptr || list2 == nullptr || state == nullptr) return SIGIL_ERR_PARAM;
  int64_t a = list1->items[0]->thisUpdate, b = list2->items[0]->thisUpdate;
  // Applies to differing ages only; equal ages still compare as the same. Without a code, ages 1
  // and 2 give SIGIL_CRL_SECOND_NEWER.
  if (a != b && g_script.compare_distinct != 0) return g_script.compare_distinct;
  *state = a == b ? SIGIL_CRL_SAME : b > a ? SIGIL_CRL_SECOND_NEWER : SIGIL_CRL_FIRST_NEWER;
  return 0;
}

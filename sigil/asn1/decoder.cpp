/*
 * Runs a decode from raw bytes: the template picks a codec, that codec fills a fresh zeroed
 * record, and the record reaches the caller only on success.
 */
#include "sigil/asn1/decoder.h"

#include "sigil/asn1/codec_util.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/result.h"

// Templates index this table by SigilCodecSlot, so the entries must keep the order of that enum.
const SigilAsnCodec SigilAsnCodecTable[SIGIL_CODEC_COUNT] = {
    {InternalDecBitString}, {SigilBitsToInt}, {InternalDecExtKeyUsage}, {InternalDecSmallInt},
    {InternalDecByAoid},    {InternalDecTlv}, {InternalDecSequence},    {InternalDecSeqOf},
};

uint32_t InternalDecodeByTemplate(const uint8_t *data, uint32_t len, const SigilAsnTemplate *tpl, void **record,
                                  uint32_t *used) {
  if (data == nullptr || len == 0 || tpl == nullptr || record == nullptr || used == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const SigilAsnDecodeFn decode = InternalCodecOf(tpl);
  if (decode == nullptr) {
    return SIGIL_ERR_DER_NO_CODEC;
  }
  void *out = nullptr;
  uint32_t rc = InternalMallocZero(&out, tpl->recordSize);
  if (rc != SIGIL_OK) {
    return rc;
  }
  SigilAsnReader reader = {data, len, 0};
  // The outermost element has no parent template, so it gets an item of its own, without tagging
  // or flags, for the codec to read.
  const SigilAsnTemplateItem top = {tpl, 0, SIGIL_TAGGING_NONE, 0, 0, 0};
  rc = decode(&reader, out, used, &top);
  if (rc != SIGIL_OK) {
    // The codec may have filled part of the record before it failed.
    InternalFree(out);
    return rc;
  }
  *record = out;
  return SIGIL_OK;
}

uint32_t InternalCheckBufLen(void) {
  SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalCheckBufLen", SIGIL_ERR_INPUT_TOO_LONG);
  return SIGIL_ERR_INPUT_TOO_LONG;
}

// SigilDecodeCrl and SigilCrlCompare: the argument frame. Describing and
// comparing CRL sets needs path verification and is not built yet.
#include "sigil/asn1/decoder.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/log.h"
#include "sigil/result.h"
#include "sigil/sigil.h"

namespace {

// 0 when the first count items of list are present and valid.
[[nodiscard]] uint32_t CheckCrlInfoList(const SigilCrlInfoList *list)
{
    if (list->count == 0) {
        SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalCheckParamCrlCompare", SIGIL_ERR_CRL_INFO_EMPTY);
        return SIGIL_ERR_CRL_INFO_EMPTY;
    }
    for (uint32_t i = 0; i < list->count; i++) {
        if (i >= SIGIL_CRL_INFO_MAX || list->items[i] == nullptr || list->items[i]->valid != 1) {
            return SIGIL_ERR_CRL_INFO_INVALID;
        }
    }
    return SIGIL_OK;
}

[[nodiscard]] uint32_t InternalCheckParamCrlCompare(const SigilVerifyCtx *ctx, const SigilCrlInfoList *list1,
                                      const SigilCrlInfoList *list2, const uint32_t *state)
{
    uint32_t rc = InternalCheckVerifyCtx(ctx);
    if (rc != SIGIL_OK) {
        return rc;
    }
    if (list1 == nullptr || list2 == nullptr || state == nullptr) {
        SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalCheckParamCrlCompare", SIGIL_ERR_PARAM);
        return SIGIL_ERR_PARAM;
    }
    rc = CheckCrlInfoList(list2);
    if (rc == SIGIL_OK) {
        rc = CheckCrlInfoList(list1);
    }
    return rc;
}

}  // namespace

uint32_t SigilDecodeCrl(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length, SigilCrlInfoList **out)
{
    const uint32_t rc = InternalCheckVerifyCtx(ctx);
    if (rc != SIGIL_OK) {
        return rc;
    }
    if (data == nullptr || length == 0 || out == nullptr) {
        SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalCheckParamDecodeCrl", SIGIL_ERR_PARAM);
        return SIGIL_ERR_PARAM;
    }
    *out = nullptr;
    if (length > SIGIL_MAX_INPUT_LEN) {
        return InternalCheckBufLen();
    }
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilDecodeCrl", SIGIL_ERR_NOT_BUILT);
    return SIGIL_ERR_NOT_BUILT;
}

uint32_t SigilCrlCompare(SigilVerifyCtx *ctx, const SigilCrlInfoList *list1, const SigilCrlInfoList *list2,
                         uint32_t *state)
{
    const uint32_t rc = InternalCheckParamCrlCompare(ctx, list1, list2, state);
    if (rc != SIGIL_OK) {
        return rc;
    }
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilCrlCompare", SIGIL_ERR_NOT_BUILT);
    return SIGIL_ERR_NOT_BUILT;
}

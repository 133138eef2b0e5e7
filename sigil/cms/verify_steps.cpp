#include "sigil/cms/verify_steps.h"

#include "sigil/memory.h"
#include "sigil/result.h"

// Until the signature, path and timestamp checks land, no signer is accepted
// and so no handle ever exists; these steps refuse rather than pretend.

uint32_t InternalVerifyCms(SigilVerifyCtx *ctx, const SigilPkcs7Signed *signedData)
{
    if (ctx == nullptr || signedData == nullptr) {
        return SIGIL_ERR_PARAM;
    }
    return SIGIL_ERR_NOT_BUILT;
}

uint32_t InternalVerifyHandleUpdate(SigilVerifyHandle *handle, const uint8_t *content, uint32_t length)
{
    (void)content;
    (void)length;
    if (handle == nullptr) {
        return SIGIL_ERR_PARAM;
    }
    return SIGIL_ERR_NOT_BUILT;
}

uint32_t InternalVerifyHandleFinal(SigilVerifyHandle *handle, uint32_t *match)
{
    if (handle == nullptr || match == nullptr) {
        return SIGIL_ERR_PARAM;
    }
    *match = 0;
    return SIGIL_ERR_NOT_BUILT;
}

void InternalFreeVerifyHandle(void *handle)
{
    InternalFreeSafe(handle);
}

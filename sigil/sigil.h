// The signature library's interface: detached CMS signatures with RFC 3161
// timestamps, verified against trusted roots with CRLs, and CRL sets
// described and compared. Every call returns a code of sigil/result.h, 0 on
// success. Memory comes from mem_malloc/mem_free, messages go to log_print.
//
// Calling order: SigilVerifyCreateCtx; any number of SigilVerifyAddCert /
// SigilVerifyAddCrl; SigilVerifyDetachSignatureBegin (again for more
// signatures); SigilVerifyDetachSignatureUpdate once or more with the whole
// content in order; SigilVerifyDetachSignatureFinal; SigilVerifyDestroyCtx.
// After any failure the caller destroys the context.
#ifndef TESSARIN_SIGIL_SIGIL_H
#define TESSARIN_SIGIL_SIGIL_H

#include <stdint.h>

#include "sigil/result.h"

// Size word of the creation block.
#define SIGIL_CREATE_PARAMS_SIZE 72u
// Inputs above this many bytes are refused with SIGIL_ERR_INPUT_TOO_LONG.
#define SIGIL_MAX_INPUT_LEN 2000000u

// Filled by the caller: size = 72, reserved all zero (not read).
struct SigilCtxCreateParams {
  uint64_t size;
  uint8_t reserved[64];
};

// Opaque to callers; layout in sigil/cms/verify_ctx.h.
struct SigilVerifyCtx;

// Compare states of SigilCrlCompare.
#define SIGIL_CRL_SAME 0u
#define SIGIL_CRL_SECOND_NEWER 1u
#define SIGIL_CRL_FIRST_NEWER 2u
#define SIGIL_CRL_EACH_NEWER 3u

#define SIGIL_CRL_INFO_LIST_SIZE 208u
#define SIGIL_CRL_INFO_MAX 16u

struct SigilRevokedSerial {
  uint8_t serial[32];
  uint32_t length;  // 0 when the copy failed
};

// One described CRL.
struct SigilCrlInfo {
  uint32_t valid;      // 1: issuer certificate found and verified at thisUpdate
  int64_t thisUpdate;  // seconds since 1970-01-01 00:00:00 UTC
  int64_t nextUpdate;
  char issuer[256];  // "CN=..,O=.." text, empty when it cannot be spelled
  uint8_t issuerCertSerial[32];
  uint32_t issuerCertSerialLen;
  SigilRevokedSerial *revoked;  // only for CRLs of a self-signed issuer
  uint32_t revokedCount;
};

// Owned by the caller of SigilDecodeCrl, who releases it with
// SigilFreeCrlInfoList. Destroying the context does not touch it.
struct SigilCrlInfoList {
  uint64_t size;  // SIGIL_CRL_INFO_LIST_SIZE
  SigilCrlInfo *items[SIGIL_CRL_INFO_MAX];
  uint32_t count;
};

// A new context with an empty store into *ctx. params->size must be 72
// (SIGIL_ERR_SIZE_WORD, nothing allocated, *ctx untouched); NULL ctx or
// params: SIGIL_ERR_PARAM.
[[nodiscard]] uint32_t SigilVerifyCreateCtx(SigilVerifyCtx **ctx, const SigilCtxCreateParams *params);

// Trusted certificates (PEM or DER stream; self-signed roots allowed) into
// the store. The input is copied: the caller may release it at once.
[[nodiscard]] uint32_t SigilVerifyAddCert(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length);

// The CRLs of a PEM or DER stream into the store, and its certificates except
// roots (a failure to store those is only a notice). Input copied. A stream
// that does not decode or holds no CRL: SIGIL_ERR_CRL_DECODE; a decoder that
// could not run (no memory, say): its own code, never a verdict.
[[nodiscard]] uint32_t SigilVerifyAddCrl(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length);

// Decode a detached CMS signature (DER or PEM), verify every signer and
// register one verification handle per signer. A DER signature is NOT copied:
// it must stay valid and unchanged until the context is destroyed.
// At most 37 bytes: SIGIL_ERR_INPUT_FORMAT; not CMS: SIGIL_ERR_CMS_DECODE; a
// decoder that could not run (no memory, say): its own code, never a verdict.
// Every signer needs an RFC 3161 timestamp token over its signature value;
// its genTime becomes the time at which every certificate and CRL is judged.
// A signer's certificate must be stored (in the signature or added), carry
// the code-signing purpose and verify up to an added root with CRLs.
[[nodiscard]] uint32_t SigilVerifyDetachSignatureBegin(SigilVerifyCtx *ctx, const uint8_t *signature, uint32_t length);

// Feed the next piece of the signed content to every handle; no handle
// (before begin, after final): SIGIL_ERR_NO_HANDLE, logged. A handle with
// nothing to feed gives the same code without a log line.
[[nodiscard]] uint32_t SigilVerifyDetachSignatureUpdate(SigilVerifyCtx *ctx, const uint8_t *content, uint32_t length);

// Finish every handle: *result 1 when at least one handle exists and all
// match, else 0. The handles are released on every path past the context check.
[[nodiscard]] uint32_t SigilVerifyDetachSignatureFinal(SigilVerifyCtx *ctx, uint32_t *result);

// Release everything the context holds, the context included. The size word
// is not checked, so an overwritten context is still released. NULL: SIGIL_ERR_PARAM.
[[nodiscard]] uint32_t SigilVerifyDestroyCtx(SigilVerifyCtx *ctx);

// Replace the store's CRLs by those of a PEM or DER stream, store its
// certificates except roots, and describe each CRL (at most 16) in a new list
// (*out, released with SigilFreeCrlInfoList). A CRL's record is valid when its
// signer's path verifies at the CRL's thisUpdate, which becomes the verify
// time; a CRL found wanting (no nextUpdate, say) gets no record. A stream
// that cannot be decoded, or without a certificate: SIGIL_ERR_CRL_DECODE;
// without a CRL: SIGIL_ERR_CRL_COUNT. A step that could not be done (no
// memory, a check that could not run) fails the call with its own code,
// never with a verdict (SigilResultIsVerdict) or a shorter list. *out NULL
// on failure. The DER is copied into the context.
[[nodiscard]] uint32_t SigilDecodeCrl(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length,
                                      SigilCrlInfoList **out);

// Compare two described CRL sets into *state (SIGIL_CRL_*): by thisUpdate of
// the CRLs of a common issuer, then by record count. Refused: a NULL list
// (SIGIL_ERR_PARAM), an empty one (SIGIL_ERR_CRL_INFO_EMPTY), a missing or
// invalid record (SIGIL_ERR_CRL_INFO_INVALID), two records of one issuer in a
// list (SIGIL_ERR_CRL_DUP_ISSUER), and a newer list that does not cover the
// other's issuers (SIGIL_ERR_CRL_NOT_COVERED); *state untouched then.
// Allocates nothing.
[[nodiscard]] uint32_t SigilCrlCompare(SigilVerifyCtx *ctx, const SigilCrlInfoList *list1,
                                       const SigilCrlInfoList *list2, uint32_t *state);

// Release a list of SigilDecodeCrl with its records; NULL is ignored.
void SigilFreeCrlInfoList(SigilCrlInfoList *list);

#endif

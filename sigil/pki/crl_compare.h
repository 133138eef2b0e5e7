// Comparing two described CRL sets issuer by issuer.
#ifndef TESSARIN_SIGIL_PKI_CRL_COMPARE_H
#define TESSARIN_SIGIL_PKI_CRL_COMPARE_H

#include <stdint.h>

#include "sigil/sigil.h"

// 0 when both texts are present and equal, else nonzero.
int32_t InternalStrEqual(const char *a, const char *b);
// 1 when two of the first count records share an issuer text, else 0.
uint32_t InternalCrlInfoHasDupIssuer(const SigilCrlInfoList *list);
// 0 when a covers every record of b: a record of a has its issuer, or the
// first record of a with revoked serials lists the serial of its issuer
// certificate. -1 otherwise.
int32_t InternalCrlInfoListCovers(const SigilCrlInfoList *a, const SigilCrlInfoList *b);
// The compare state (SIGIL_CRL_*) of two checked lists: 0 or a failure code.
[[nodiscard]] uint32_t InternalCrlInfoCompare(const SigilCrlInfoList *list1, const SigilCrlInfoList *list2,
                                              uint32_t *state);

#endif

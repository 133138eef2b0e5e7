// Streams of certificates and CRLs, DER (concatenated) or PEM (armoured
// blocks), as the add calls receive them.
#ifndef TESSARIN_SIGIL_PKI_STREAM_H
#define TESSARIN_SIGIL_PKI_STREAM_H

#include <stdint.h>

#include "sigil/list.h"

// Minimum stream length: 37 bytes or less is refused (SIGIL_ERR_INPUT_FORMAT).
#define SIGIL_MIN_STREAM_LEN 37u

// Decodes every certificate and CRL of data[0..length). Input beginning with
// "-----BEGIN" is PEM, anything else DER. The DER the objects point into is
// kept in buffers (the owner frees those buffers at its end): for a DER
// stream one copy of the input, for PEM one buffer per decoded block.
// Certificates are pushed into certs (required); CRLs into crls, or decoded
// and released at once when crls is NULL. The lists hold the objects' first
// reference.
// DER: a tail of at most 32 undecodable bytes is tolerated; a longer one fails
// with the CRL decoder's code. PEM: a block that fails to decode is logged
// and skipped; a block without "-----END" or its closing "-----" fails with
// SIGIL_ERR_INPUT_FORMAT; other labels are skipped; no block at all is 0.
// On failure, objects already pushed stay in the caller's lists but may point
// into freed memory: the caller releases them at once and reads nothing.
[[nodiscard]] uint32_t SigilDecodeStreamCertCrl(SigilList *buffers, const uint8_t *data, uint32_t length,
                                                SigilList *certs, SigilList *crls);

#endif

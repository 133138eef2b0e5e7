// Base64 (RFC 4648, standard alphabet) for the text between PEM armour lines.
#ifndef TESSARIN_SIGIL_ASN1_BASE64_H
#define TESSARIN_SIGIL_ASN1_BASE64_H

#include <stdint.h>

// Checks the text and computes *trimmed (count without trailing white space)
// and *decoded (bytes it decodes to). CR LF and LF are skipped; a space, a byte
// from 0x80 up, a '=' before the last two characters or a character count
// that is not a multiple of 4: SIGIL_ERR_BASE64.
[[nodiscard]] uint32_t InternalB64GetDecLen(const char *text, int32_t count, int32_t *trimmed, int32_t *decoded);
// The next character at *pos (CR and LF skipped), *pos advanced past it.
// Nothing left before trimmed, or a character outside the alphabet: SIGIL_ERR_BASE64.
[[nodiscard]] uint32_t InternalB64NextChar(const char *text, int32_t trimmed, int32_t *pos, char *out);
// Decodes count characters into a new buffer (*out, *length bytes), freed by
// the caller with InternalFree. The first '=' ends the decoding. NULL text or
// count 0: SIGIL_ERR_PARAM; no Base64 character at all: SIGIL_ERR_INPUT_FORMAT.
// On failure nothing is handed out and no buffer survives.
[[nodiscard]] uint32_t InternalBase64Decode(const char *text, int32_t count, uint8_t **out, int32_t *length);

#endif

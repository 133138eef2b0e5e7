// The flash environment: name=value entries kept in a main and a back copy on
// NOR flash, each guarded by a CRC-32 or a SHA-256 of its data area, and in
// memory as one working copy. Every call but Env_init fails or finds nothing
// until Env_init has succeeded.
#ifndef TESSARIN_LOADER_STORAGE_ENV_H
#define TESSARIN_LOADER_STORAGE_ENV_H

#include <stdint.h>

// Env_check: the copy could not be read, so it is not known to be bad.
#define ENV_COPY_UNREAD (-2)

// Read both copies, keep a good one (main first) or rebuild an empty
// environment when both were read and both are bad. 0 when ready (also when
// it already was), -1 on a configuration or memory failure, or when no good
// copy could be read and one of them could not be read at all (store stays
// not ready, nothing written). The copies found bad are rewritten by the next
// saveenv; a copy that could not be read is never written in this boot.
[[nodiscard]] int Env_init(void);

// Read size bytes of one copy at NOR offset into buf and verify its checksum
// with the store's mode and sizes. 0 good, -1 bad (mismatch, or size smaller
// than the store's copy size), ENV_COPY_UNREAD when the read failed.
[[nodiscard]] int Env_check(void *buf, uint64_t offset, uint64_t size);

// Value of the first entry named name, or null. Points into the working copy
// and stays valid until the next env_set; do not pass it back to env_set.
const char *env_get(const char *name);

// Copy the value into buf (strcpy_s). 0; -1 when absent or buf is null; the
// strcpy_s code (logged) when it does not fit.
[[nodiscard]] int env_get_str(const char *name, char *buf, uint32_t len);

// The value as a number: hexadecimal after "0x"/"0X", else decimal; 0 when
// absent (logged at level 3).
uint64_t env_get_num(const char *name);

// Set, replace (the entry moves to the end) or, with a null value, delete an
// entry. 0 or -1; on -1 (not ready, refused value, no room) the working copy
// is unchanged. Setting the value a key already has changes nothing.
[[nodiscard]] int env_set(const char *name, const char *value);

// Store value in decimal (base 10) or as "0x" and lower-case hex (base 16).
// -1 for any other base, a formatting failure or a failing env_set.
[[nodiscard]] int env_set_num(const char *name, uint64_t value, int base);

// Recompute the working copy's checksum into its header.
void env_update_crc(void);

// Write the working copy to the main and then the back copy, each only when
// the environment changed or that copy is bad or failed its last write, and
// never to a copy Env_init could not read. 0, or -1 when a write failed (the
// failed copies are retried next time).
[[nodiscard]] int saveenv(void);

// When entry begins with name and '=', the value after the '='; else null.
const char *env_match(const char *name, const char *entry);

#endif

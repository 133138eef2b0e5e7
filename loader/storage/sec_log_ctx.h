// The secure log's in-memory state, shared by the sec_log_*.cpp files.
#ifndef TESSARIN_LOADER_STORAGE_SEC_LOG_CTX_H
#define TESSARIN_LOADER_STORAGE_SEC_LOG_CTX_H

#include <stdint.h>

#define SEC_LOG_HEADER_SIZE 128u
#define SEC_LOG_RECORD_SIZE 128u
#define SEC_LOG_MAX_RECORDS 2046u
// Header plus every record slot: 262,016 bytes.
#define SEC_LOG_AREA_SPAN (SEC_LOG_HEADER_SIZE + SEC_LOG_MAX_RECORDS * SEC_LOG_RECORD_SIZE)
#define SEC_LOG_AREAS 2u

#define SEC_LOG_MAGIC 0x646F6E65u
#define SEC_LOG_CLEAR_REQUEST 0x444F4E45u
#define SEC_LOG_MAGIC_OFFSET 0u
#define SEC_LOG_CLEAR_OFFSET 4u
#define SEC_LOG_COUNT_OFFSET 8u
#define SEC_LOG_CRC_OFFSET 126u

using SecLogReadFn = uint32_t (*)(uint32_t media, void *dst, uint32_t dst_len, uint64_t src, uint32_t src_len);
using SecLogWriteFn = uint32_t (*)(uint32_t media, uint64_t dst, uint32_t dst_len, const void *src, uint32_t src_len);
using SecLogTimeFn = void (*)(char *buf);

struct SecureLogCtx {
  uint32_t ready;
  uint32_t max_records;
  uint64_t area_base[SEC_LOG_AREAS];
  uint64_t first_record[SEC_LOG_AREAS];
  SecLogReadFn read;
  SecLogWriteFn write;
  SecLogTimeFn time;
  uint8_t record[SEC_LOG_RECORD_SIZE];
  uint8_t header[SEC_LOG_AREAS][SEC_LOG_HEADER_SIZE];
  uint32_t media;
  uint64_t ram_area_size;  // bytes of each RAM copy (NAND media), 0 when none
  uint64_t counter_freq;   // kept once known
};

// The one secure-log state; boot-time state of the product.
extern SecureLogCtx g_sec_log;

uint32_t sec_log_header_word(uint32_t area, uint32_t offset);
void sec_log_set_header_word(uint32_t area, uint32_t offset, uint32_t value);

#endif

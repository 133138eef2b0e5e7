// The 352-byte head in front of every OS file, and its readers.
// Every field is stored big-endian; read them through cc_be32(). A file may
// lie at any address, so the head's fields are byte arrays: a CcHead has no
// alignment of its own and may be read wherever the file was placed.
#ifndef TESSARIN_LOADER_BOOT_CC_HEAD_H
#define TESSARIN_LOADER_BOOT_CC_HEAD_H

#include <stdint.h>

#include "platform/byte_order.h"

#define CC_HEAD_SIZE 352u
#define CC_SUB_FILE_MAX 8u
// head_crc covers bytes 8..351.
#define CC_HEAD_CRC_START 8u

// A data_len or sub-file length of this value means "none".
#define CC_LEN_INVALID 0xFFFFFFFFu

#define CC_KIND_NO_CRL_TO_KERNEL 0xABCD1234u

// Sub-file ids.
#define CC_ID_KERNEL 0x0168D200u
#define CC_ID_INITRD 0x0168D300u
#define CC_ID_DTB 0x0168D400u
#define CC_ID_SIG_NEW 0x10000010u
#define CC_ID_SIG_OLD 0x10000001u
#define CC_ID_CRL_OLD 0x10000002u

// Results of cc_sub_file_get.
#define CC_ERR_NULL 0x81400001u
#define CC_ERR_NO_ID 0x8140000Cu
#define CC_ERR_INVALID 0x81400011u

// One stored big-endian word.
struct CcBe32 {
  uint8_t bytes[4];
};

struct CcSubFile {
  CcBe32 id;
  CcBe32 offset;  // from byte 352 of the file
  CcBe32 length;
};

struct CcHead {
  CcBe32 kind;
  CcBe32 head_crc;
  CcBe32 file_id;
  CcBe32 reserved0;
  CcBe32 sub_num;
  CcSubFile subs[CC_SUB_FILE_MAX];
  uint8_t reserved1[224];
  CcBe32 data_len;
  CcBe32 data_crc;
  CcBe32 reserved2;
};
static_assert(sizeof(CcHead) == CC_HEAD_SIZE, "CcHead is a file format");
static_assert(alignof(CcHead) == 1, "a head may lie at any address");

struct CcSubFileInfo {
  uint32_t id;
  uint32_t length;
  uint8_t *data;  // first byte of the sub-file
};

// Host value of a stored big-endian head field.
inline uint32_t cc_be32(const CcBe32 &stored) {
  return be32_at(stored.bytes);
}

// data_len, with CC_LEN_INVALID read as 0; 0 (and an error line) for a null head.
uint32_t cc_file_len(const CcHead *head);

// Length of the data covered by the first n sub-files: data_len when the head
// lists one sub-file or n is 0, else offset + length of entry n - 1. 0 on any
// error, including an end (computed in 64 bits) beyond data_len, so a nonzero
// result never leaves the file's data.
uint32_t cc_sub_file_size(const CcHead *head, uint32_t n);

// The first of entries 0..min(sub_num, 8) - 1 whose id is id. On success *out
// describes a nonempty range inside the file's data (the caller guarantees the
// head is followed by data_len bytes) and 0 is returned; otherwise
// CC_ERR_NULL, CC_ERR_NO_ID or CC_ERR_INVALID and *out is untouched.
[[nodiscard]] uint32_t cc_sub_file_get(const CcHead *head, uint32_t id, CcSubFileInfo *out);

// Index of the entry cc_sub_file_get would pick for id, or -1 when none.
int32_t cc_sub_file_index(const CcHead *head, uint32_t id);

// 0 when entries 0..n-1 lie back to back from data offset 0 and end inside the
// data, and every id in ids (count of them) is found among those entries;
// -1 otherwise. This ties the sub-files a package hands out to the range its
// signature covers.
[[nodiscard]] int cc_content_layout_check(const CcHead *head, uint32_t n, const uint32_t *ids, uint32_t count);

// 64 upper-case hex digits and a NUL into buf; 0, or -1 as soon as a digit
// pair does not fit (size below 65; earlier pairs stay written).
[[nodiscard]] int hash_to_str(char *buf, uint32_t size, const uint8_t digest[32]);

#endif

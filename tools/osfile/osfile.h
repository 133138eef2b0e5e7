// Host-side builders for OS files (352-byte CcHead + data), OS packages and
// multi-tree "DTBN" device-tree containers. Output is byte-exact to the
// format the loader reads; builders compute offsets, lengths and both CRC-16s.
#ifndef TESSARIN_TOOLS_OSFILE_OSFILE_H
#define TESSARIN_TOOLS_OSFILE_OSFILE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace osfile {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHeadSize = 352;
constexpr uint32_t kKernelId = 0x0168D200;
constexpr uint32_t kInitrdId = 0x0168D300;
constexpr uint32_t kDtbId = 0x0168D400;
constexpr uint32_t kSigNewId = 0x10000010;
constexpr uint32_t kSigOldId = 0x10000001;
constexpr uint32_t kCrlOldId = 0x10000002;
constexpr uint32_t kDtbnMagic = 0x4454424E;
constexpr uint32_t kDtbEntryMagic = 0x4454423A;
// The most trees a container may hold: the loader refuses more.
constexpr size_t kDtbnMaxTrees = 256;
// The most bytes a head can describe (data_len is 32 bits, all ones reserved).
constexpr uint64_t kMaxDataLen = 0xFFFFFFFEull;

// Field offsets inside the head.
constexpr size_t kOffKind = 0, kOffHeadCrc = 4, kOffFileId = 8, kOffSubNum = 16, kOffSubs = 20, kOffDataLen = 340,
                 kOffDataCrc = 344;

uint16_t crc16_xmodem(const uint8_t *data, size_t len);
std::array<uint8_t, 32> sha256(const uint8_t *data, size_t len);
std::string hex_upper(const uint8_t *data, size_t len);

uint32_t get_be32(const Bytes &b, size_t off);
void put_be32(Bytes &b, size_t off, uint32_t v);

struct SubFile {
  uint32_t id;
  Bytes data;
};

struct FileSpec {
  uint32_t kind = 0;
  uint32_t file_id = 0;
  // Laid back to back from data offset 0, in this order.
  std::vector<SubFile> subs;
};

// Head + data. The entries describe the sub-files in order; data_len is the
// sum of their lengths.
Bytes build_file(const FileSpec &spec);
// A file whose data is payload, listed as one sub-file of the given id.
Bytes build_simple(const Bytes &payload, uint32_t sub_id, uint32_t kind = 0, uint32_t file_id = 0);
// Recompute data_crc (over data_len bytes, when they are present) and then
// head_crc, after a test edited the file.
void fix_crcs(Bytes &file);

// An OS package: kernel, initrd and (unless empty) dtb, each wrapped as a
// headed file of its own, then any extra sub-files (signatures, CRLs).
Bytes build_package(const Bytes &kernel, const Bytes &initrd, const Bytes &dtb, uint32_t kind = 0,
                    const std::vector<SubFile> &extra = {});

struct DtbnTree {
  std::array<uint32_t, 4> select;
  Bytes dtb;
};
// The bare container (without a CcHead); throws std::runtime_error for more
// than kDtbnMaxTrees trees.
Bytes build_dtbn(const std::vector<DtbnTree> &trees);

// Compile device-tree source with dtc, in a temporary folder under $TMPDIR
// (/tmp when unset) that is removed on every way out; throws
// std::runtime_error naming source_name with dtc's own message on failure.
// out_version: the blob version dtc writes (its -V), 17 by default.
Bytes dtc_compile(const std::string &dts, const std::string &source_name = "device-tree source",
                  unsigned out_version = 17);

// The regular file at path; throws std::runtime_error, before reading a
// byte, when it is not one or is longer than max_size.
Bytes read_file(const std::string &path, uint64_t max_size = kMaxDataLen);
// The file's length (a regular file); throws std::runtime_error otherwise.
uint64_t file_size(const std::string &path);
// Write data as the whole file at path (the file a symbolic link names),
// through a temporary file beside it that is renamed over it: a failed
// write, sync or close leaves path as it was and no temporary behind.
// Throws std::runtime_error then, and before writing anything when path
// exists and is not a regular file (a FIFO, a device).
void write_file(const std::string &path, const Bytes &data);
// Write data into the existing file at path at offset, through a copy in
// the same directory renamed over it: a failure leaves the file as it was.
// Throws std::runtime_error when data does not fit inside the file there.
void place_into(const std::string &path, uint64_t offset, const Bytes &data);

}  // namespace osfile

#endif

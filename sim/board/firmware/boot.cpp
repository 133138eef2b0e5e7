// Boot area, board security and the kernel hand-off, which ends the run.
#include <cstring>

#include "sim/board/file_write.h"
#include "sim/board/memory/large_bytes.h"
#include "sim/board/models.h"

namespace sim {
namespace {

// The records as the firmware reads them: u64 fields, little-endian.
constexpr size_t kFdtRecordSize = 56;
constexpr size_t kAcpiRecordSize = 104;
constexpr size_t kAcpiRangesSize = 30 * 16;
constexpr size_t kCmdlineMax = 4096;

uint64_t field(const std::vector<uint8_t> &record, size_t index) {
  uint64_t v = 0;
  std::memcpy(&v, record.data() + index * 8, 8);
  return v;
}

// The bytes of a handed-over file; empty (and *ok false) when its range is
// not DDR. A size of 0 is an empty file.
std::vector<uint8_t> ddr_bytes(uint64_t addr, uint64_t size, bool *ok) {
  if (size == 0) return {};
  const uint8_t *p = static_cast<const uint8_t *>(ddr_host_pointer(addr, size));
  if (p == nullptr) {
    *ok = false;
    return {};
  }
  std::vector<uint8_t> bytes = reserve_large_bytes(size);
  bytes.assign(p, p + size);
  return bytes;
}

// A handed-over file written to path from DDR as it lies there; empty (and
// *ok false) when its range is not DDR.
void write_ddr_file(const std::string &path, uint64_t addr, uint64_t size, bool *ok, std::string *error) {
  const void *p = size == 0 ? nullptr : ddr_host_pointer(addr, size);
  if (size != 0 && p == nullptr) *ok = false;
  if (error->empty()) (void)write_file_bytes(path, p, p == nullptr ? 0 : size, error);
}

HandOffCapture capture(const void *params, bool acpi, const std::string &files_dir) {
  HandOffCapture c;
  c.acpi = acpi;
  const uint8_t *p = static_cast<const uint8_t *>(params);
  c.record.assign(p, p + (acpi ? kAcpiRecordSize : kFdtRecordSize));
  if (files_dir.empty()) {
    c.kernel = ddr_bytes(field(c.record, 0), field(c.record, 1), &c.readable);
    c.initrd = ddr_bytes(field(c.record, 2), field(c.record, 3), &c.readable);
  } else {
    c.files_dir = files_dir;
    write_ddr_file(files_dir + "/kernel.bin", field(c.record, 0), field(c.record, 1), &c.readable, &c.files_error);
    write_ddr_file(files_dir + "/initrd.bin", field(c.record, 2), field(c.record, 3), &c.readable, &c.files_error);
  }
  // The tree stays in the capture as well: the report reads its memory node.
  c.dtb = ddr_bytes(field(c.record, 4), field(c.record, 5), &c.readable);
  if (!files_dir.empty() && c.files_error.empty()) {
    (void)write_file_bytes(files_dir + "/dtb.bin", c.dtb.data(), c.dtb.size(), &c.files_error);
  }
  // The command line and the range array live in the loader's own memory.
  const char *cmdline = reinterpret_cast<const char *>(static_cast<uintptr_t>(field(c.record, 6)));
  if (cmdline != nullptr) c.cmdline.assign(cmdline, strnlen(cmdline, kCmdlineMax));
  if (acpi) {
    const uint8_t *ranges = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(field(c.record, 8)));
    if (ranges != nullptr) c.mem_ranges.assign(ranges, ranges + kAcpiRangesSize);
  }
  return c;
}

int boot_fdt(const BootLinuxParams *params) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_FDT, {arg(params)})) return *f;
  if (params == nullptr) return -1;
  b.handoff = capture(params, false, b.handoff_files_dir);
  if (b.on_handoff_fdt) b.on_handoff_fdt(params);
  b.end_run(RunEnd::kHandOffFdt, 0);
}

int boot_acpi(const BootLinuxAcpiParams *params) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_ACPI, {arg(params)})) return *f;
  if (params == nullptr) return -1;
  b.handoff = capture(params, true, b.handoff_files_dir);
  if (b.on_handoff_acpi) b.on_handoff_acpi(params);
  b.end_run(RunEnd::kHandOffAcpi, 0);
}

uint32_t boot_area() {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_BOOT, BS_BOOT_BOOT_AREA, {})) return static_cast<uint32_t>(*f);
  return b.boot_area;
}

uint32_t board_is_secure() {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_BOOT, BS_BOOT_GET_BOARD_IS_SECURE, {})) return static_cast<uint32_t>(*f);
  return b.board_is_secure;
}

}  // namespace

void fill_boot(SimBoard::GroupOps &ops) {
  ops[BS_BOOT_BOOTUP_LINUX_FDT] = op_ptr<BsBootBootupLinuxFdtFn>(boot_fdt);
  ops[BS_BOOT_BOOTUP_LINUX_ACPI] = op_ptr<BsBootBootupLinuxAcpiFn>(boot_acpi);
  ops[BS_BOOT_BOOT_AREA] = op_ptr<BsBootBootAreaFn>(boot_area);
  ops[BS_BOOT_GET_BOARD_IS_SECURE] = op_ptr<BsBootGetBoardIsSecureFn>(board_is_secure);
}

}  // namespace sim

// Input: a control byte, a setup byte, then an OS file. The file is placed
// at its load address in simulated DDR and goes through the check and the
// unpacking in package or file mode, with the multi-tree choice on.
//
// Control byte: bit 0 package mode (else file mode, the file type from
// (control >> 2) % 3), bit 1 ACPI boot, bit 6 signatures demanded, bit 7
// measured. Setup byte: bit 0 seals the file (data CRC over data_len bytes,
// then head CRC, so that arbitrary heads and data get past both checks),
// bit 1 checks against both device CRL areas ("sb_sig_board_crl_orv"),
// bits 2-3 the "crl_to_kernel_enable" mode, bit 4 erases area 0, bit 5
// puts the newer device CRL run into area 1, bit 6 boots from area 1.
//
// Checked besides ASan: every region, the kernel's CRL copy included, has
// an unmapped hole behind it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/loader_board.h"
#include "loader/boot/boot_context.h"
#include "loader/boot/check/cc_head.h"
#include "loader/boot/check/cms_verify.h"
#include "loader/boot/check/file_check.h"
#include "loader/boot/unpack/unpack.h"
#include "platform/phys_mem.h"
#include "tools/osfile/osfile.h"

namespace {

constexpr uint64_t kDdr = 0x80000000ull;
constexpr uint64_t kRegion = 0x40000;  // per file
// Each file's region is a DDR range of its own with an unmapped hole behind
// it, so an overrun of any region faults, not only of the last one.
constexpr uint64_t kHole = 0x10000;
constexpr uint64_t kStride = kRegion + kHole;
constexpr uint64_t kFileAddr[5] = {0, kDdr, kDdr + kStride, kDdr + 2 * kStride, kDdr + 3 * kStride};
// The kernel's CRL copy: the top of DDR, the whole last range.
constexpr uint64_t kCrlCopySize = 0x2000;
constexpr uint64_t kCrlCopy = kDdr + 4 * kStride;

// The device CRL areas on NOR, both signature layouts, each holding a run
// behind some unread bytes.
constexpr uint64_t kAreaSize = 0x2000;
constexpr uint64_t kAreas[2] = {0x0, kAreaSize};
constexpr uint64_t kPssAreas[2] = {2 * kAreaSize, 3 * kAreaSize};
constexpr uint64_t kRunAt = 0x100;

std::vector<uint8_t> g_device_run;
std::vector<uint8_t> g_newer_run;

std::vector<uint8_t> fixture(const char *name) {
  const std::string path = std::string(TESSARIN_SIGNED_FIXTURES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.empty() || bytes.size() > kAreaSize - kRunAt) {
    std::fprintf(stderr, "%s: missing or too large\n", path.c_str());
    fuzz::fail("no device CRL run");
  }
  return bytes;
}

void setup(sim::SimBoard &board) {
  if (!board.map_ddr({{kFileAddr[1], kRegion},
                      {kFileAddr[2], kRegion},
                      {kFileAddr[3], kRegion},
                      {kFileAddr[4], kRegion},
                      {kCrlCopy, kCrlCopySize}}))
    fuzz::fail("no DDR");
  g_device_run = fixture("device-crl.der");
  g_newer_run = fixture("device-crl-newer.der");
  board.nor().image.resize(4 * kAreaSize);
  auto &pcf = board.pcf();
  pcf.numbers["multdtbmod"] = 1;
  pcf.arrays["multdtbsselectflag"] = {1, 2, 3, 4};
  pcf.arrays["sb_sig_crl_area"] = {kAreas[0], kAreas[1]};
  pcf.arrays["sb_sig_pss_crl_area"] = {kPssAreas[0], kPssAreas[1]};
  pcf.numbers["sb_sig_crl_area_size"] = kAreaSize;
  pcf.numbers["sb_sig_pss_crl_area_size"] = kAreaSize;
  pcf.numbers["crl_to_kernel_addr"] = kCrlCopySize;
  pcf.numbers["crl_to_kernel_size"] = kCrlCopySize;
}

void put_area(sim::SimBoard &board, uint64_t offset, const std::vector<uint8_t> *run) {
  auto &image = board.nor().image.bytes;
  std::memset(image.data() + offset, 0xFF, kAreaSize);
  if (run != nullptr) std::memcpy(image.data() + offset + kRunAt, run->data(), run->size());
}

// The device CRL areas and the configuration the setup byte picks; the
// kernel's CRL copy starts empty for every input.
void configure(sim::SimBoard &board, uint8_t setup_byte) {
  for (const uint64_t *areas : {kAreas, kPssAreas}) {
    put_area(board, areas[0], (setup_byte & 0x10) ? nullptr : &g_device_run);
    put_area(board, areas[1], (setup_byte & 0x20) ? &g_newer_run : &g_device_run);
  }
  auto &pcf = board.pcf();
  pcf.numbers["sb_sig_board_crl_orv"] = (setup_byte >> 1) & 1;
  pcf.numbers["crl_to_kernel_enable"] = (setup_byte >> 2) & 3;
  board.boot_area = (setup_byte >> 6) & 1;
  g_crl_to_kernel = CrlBlob{0, nullptr};
  g_crl_to_kernel_ready = 0;
  g_crl_to_kernel_allowed = 1;
}

void seal(uint8_t *file, size_t len) {
  if (len < osfile::kHeadSize) return;
  osfile::Bytes bytes(file, file + len);
  osfile::fix_crcs(bytes);
  std::memcpy(file, bytes.data(), osfile::kHeadSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::SimBoard &board = fuzz::loader_board(setup);
  board.clear_captures();
  if (size < 2 || size - 2 > kRegion) return 0;
  uint8_t control = data[0];
  const uint8_t setup_byte = data[1];
  const uint8_t *file = data + 2;
  size_t len = size - 2;
  configure(board, setup_byte);

  BootOsContext ctx{};
  ctx.file_mode = (control & 1) ? 1 : 3;
  ctx.acpi_boot_flag = (control >> 1) & 1;
  const char *names[5] = {"boot", "kernel", "initrd", "dtb", "ospkg"};
  for (uint32_t t = 1; t <= 4; t++) {
    std::strcpy(ctx.files[t].type_name, names[t]);
    ctx.files[t].load_addr = kFileAddr[t];
    ctx.files[t].max_size = kRegion;
  }
  uint32_t target = ctx.file_mode == 1 ? BOOT_FILE_OSPKG : BOOT_FILE_KERNEL + (control >> 2) % 3;
  for (uint32_t t = 1; t <= 4; t++) {
    std::memset(phys_to_ptr(kFileAddr[t], kRegion), 0, kRegion);
  }
  uint8_t *placed = static_cast<uint8_t *>(phys_to_ptr(kFileAddr[target], len));
  std::memcpy(placed, file, len);
  if (setup_byte & 1) seal(placed, len);
  if (ctx.file_mode == 3) {
    for (uint32_t t = 1; t <= 3; t++) {
      if (t != target) ctx.files[t].load_addr = 0;
    }
  }
  // Signatures demanded: the package layout check and the CMS check run.
  g_sig_verify_need = (control & 0x40) ? 1 : 0;
  if (bootfile_check_with(&ctx, target, (control & 0x80) != 0) == 0) {
    (void)unpack_os_file(&ctx);
  } else {
    // The unchecked path too: unpacking must stay in bounds on any bytes.
    (void)unpack_os_file(&ctx);
  }
  return 0;
}

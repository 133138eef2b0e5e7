// Input: a control byte, then the bytes of the two flash CRL areas (split at
// the middle of the rest; what the input leaves uncovered stays erased). The
// control byte picks the areas' layout (bit 0: the "sb_sig_pss_" keys and a
// new-layout package, else the old keys and an old-layout package), reading
// both areas (bit 1, "sb_sig_board_crl_orv") or the boot area's alone (bit
// 2: boot area 1), the CRL copy for the kernel (bit 3) and its size (bits
// 4-7, an entry of kernel_sizes()). A package whose signer is revoked goes
// through the signature check, then the good package of the same layout.
//
// The revoked signer's package carries no CRL (new layout) or the CRLs that
// revoke it (old layout); the seeds hold only the device runs, which revoke
// it too. A CRL that spares it would need the intermediate's key, so no
// input can make that package pass.
//
// Checked besides ASan: the revoked signer's package is refused; NOR reads
// stay inside the configured areas; the kernel's CRL copy stays in its
// area, holds bytes of a CRL source and zeros behind them, and its length
// fits the area; no heap block is left.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/flash_reads.h"
#include "fuzz/loader_board.h"
#include "loader/boot/boot_context.h"
#include "loader/boot/check/cms_verify.h"
#include "platform/phys_mem.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kDdr = 0x80000000ull;
constexpr uint64_t kDdrSize = 0x100000;
constexpr uint64_t kDdrTop = kDdr + kDdrSize;
// "crl_to_kernel_addr": the kernel's area starts this far below the top.
constexpr uint64_t kKernelRoom = 0x10000;
constexpr uint64_t kKernelArea = kDdrTop - kKernelRoom;
// Guarded DDR: the kernel's room and as much again in front of it.
constexpr uint64_t kWindow = kDdrTop - 2 * kKernelRoom;
constexpr uint8_t kGuard = 0xA5;

constexpr uint32_t kAreaSize = 0x2000;
// Area 0 and 1 of the old and of the new layout, a gap between them.
constexpr uint64_t kAreas[2][2] = {{0x100000, 0x110000}, {0x120000, 0x130000}};
const char *const kAreaKeys[2][2] = {{"sb_sig_crl_area", "sb_sig_crl_area_size"},
                                     {"sb_sig_pss_crl_area", "sb_sig_pss_crl_area_size"}};

Bytes fixture(const char *name) {
  const std::string path = std::string(TESSARIN_SIGNED_FIXTURES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) fuzz::fail(("no fixture " + path).c_str());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Fixtures {
  Bytes revoked[2];  // by layout
  Bytes good[2];
  Bytes device_run;
  Bytes file_crl;  // the good old-layout package's own CRLs
};

const Fixtures &fixtures() {
  static const Fixtures f = {
      {fixture("ospkg-old-revoked-listed.bin"), fixture("ospkg-new-revoked.bin")},
      {fixture("ospkg-old.bin"), fixture("ospkg-new.bin")},
      fixture("device-crl.der"),
      fixture("file-crl-old.der"),
  };
  return f;
}

// "crl_to_kernel_size" choices: around the lengths of the good old-layout
// package's own CRLs and of the device run, and around the room below the
// DDR top.
const std::vector<uint64_t> &kernel_sizes() {
  static const std::vector<uint64_t> sizes = [] {
    const uint64_t file = fixtures().file_crl.size();
    const uint64_t run = fixtures().device_run.size();
    return std::vector<uint64_t>{
        0,      1,         file - 1,        file,        file + 1,        run - 1,        run, run + 1, 0x800, 0x1000,
        0x1800, kAreaSize, kKernelRoom - 1, kKernelRoom, kKernelRoom + 1, 2 * kKernelRoom};
  }();
  return sizes;
}

uint8_t *ddr(uint64_t addr, uint64_t len) {
  return static_cast<uint8_t *>(phys_to_ptr(addr, len));
}

void setup(sim::SimBoard &board) {
  if (!board.map_ddr({{kDdr, kDdrSize}})) fuzz::fail("no DDR");
  fuzz::watch_flash_reads(board);
}

struct Config {
  uint32_t layout;
  bool both_areas;
  uint32_t boot_area;
  bool copy_to_kernel;
  uint64_t kernel_size;
};

Config config_of(uint8_t control) {
  return Config{control & 1u, (control & 2) != 0, (control >> 2) & 1u, (control & 8) != 0,
                kernel_sizes()[(control >> 4) % kernel_sizes().size()]};
}

void shape_board(sim::SimBoard &board, const Config &c, const uint8_t *areas, size_t len) {
  auto &nor = board.nor().image.bytes;
  for (const auto &layout : kAreas) {
    for (uint64_t a : layout) std::memset(nor.data() + a, 0xFF, kAreaSize);
  }
  const size_t half[2] = {len / 2, len - len / 2};
  if (len != 0) {
    std::memcpy(nor.data() + kAreas[c.layout][0], areas, half[0]);
    std::memcpy(nor.data() + kAreas[c.layout][1], areas + half[0], half[1]);
  }

  sim::PcfModel &pcf = board.pcf();
  pcf.numbers.clear();
  pcf.arrays.clear();
  for (uint32_t l = 0; l < 2; l++) {
    pcf.arrays[kAreaKeys[l][0]] = {kAreas[l][0], kAreas[l][1]};
    pcf.numbers[kAreaKeys[l][1]] = kAreaSize;
  }
  pcf.numbers["sb_sig_board_crl_orv"] = c.both_areas ? 1 : 0;
  if (c.copy_to_kernel) {
    pcf.numbers["crl_to_kernel_enable"] = 1;
    pcf.numbers["crl_to_kernel_size"] = c.kernel_size;
    pcf.numbers["crl_to_kernel_addr"] = kKernelRoom;
  }
  board.boot_area = c.boot_area;

  g_crl_to_kernel = CrlBlob{0, nullptr};
  g_crl_to_kernel_ready = 0;
  std::memset(ddr(kWindow, kDdrTop - kWindow), kGuard, kDdrTop - kWindow);
  fuzz::flash_reads().clear();
  board.clear_captures();
}

uint32_t verify(const Bytes &package) {
  return cms_verify_file(reinterpret_cast<const CcHead *>(package.data()), BOOT_FILE_OSPKG);
}

bool holds(const uint8_t *data, size_t len, const Bytes &source) {
  return len <= source.size() && std::search(source.begin(), source.end(), data, data + len) != source.end();
}

void check_reads(const Config &c) {
  for (const fuzz::FlashRead &r : fuzz::flash_reads()) {
    bool inside = false;
    for (uint64_t a : kAreas[c.layout]) inside |= !r.nand && r.offset >= a && r.len <= kAreaSize - (r.offset - a);
    if (!inside) fuzz::fail("a NOR read outside the configured CRL areas");
  }
}

// The kernel's area and the DDR around it, after the checks.
void check_kernel_copy(const Config &c, const uint8_t *areas, size_t len) {
  const uint64_t size = c.kernel_size;
  // Only an area that fits below the top may be written, copy or not.
  const bool usable = c.copy_to_kernel && size != 0 && size <= kKernelRoom;
  if (g_crl_to_kernel_ready == 0 && g_crl_to_kernel.length != 0) fuzz::fail("a CRL copy length without a copy");
  if (g_crl_to_kernel_ready != 0 && !usable) fuzz::fail("a CRL copy into an area that does not fit below the top");
  if (g_crl_to_kernel.length > size) fuzz::fail("the CRL copy's length passes its area");
  const uint8_t *window = ddr(kWindow, kDdrTop - kWindow);
  const uint64_t area_at = kKernelArea - kWindow;
  const uint64_t area_end = usable ? area_at + size : area_at;
  for (uint64_t i = 0; i < kDdrTop - kWindow; i++) {
    if ((i < area_at || i >= area_end) && window[i] != kGuard) fuzz::fail("DDR outside the kernel's CRL area changed");
  }
  if (g_crl_to_kernel_ready == 0) return;
  const uint8_t *area = window + area_at;
  const uint32_t n = g_crl_to_kernel.length;
  if (n != 0 && g_crl_to_kernel.data != area) fuzz::fail("the CRL copy is not at the kernel's area");
  for (uint64_t i = n; i < size; i++) {
    if (area[i] != 0) fuzz::fail("bytes behind the kernel's CRL copy are not cleared");
  }
  const Fixtures &f = fixtures();
  const Bytes input(areas, areas + len);
  if (n != 0 && !holds(area, n, input) && !holds(area, n, f.file_crl))
    fuzz::fail("the kernel's CRL copy is no CRL source's bytes");
}

// Once per process: the good packages pass with the device run, the
// revoked signer's do not, and a verified old-layout package fills the
// kernel's copy (its own CRLs first, then the newer device run): the checks
// above are not vacuous.
void sanity(sim::SimBoard &board) {
  const Fixtures &f = fixtures();
  const Bytes runs = [&] {
    Bytes b = f.device_run;
    b.resize(kAreaSize, 0xFF);
    b.insert(b.end(), f.device_run.begin(), f.device_run.end());
    return b;
  }();
  for (uint8_t control : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05}) {
    const Config c = config_of(control);
    shape_board(board, c, runs.data(), runs.size());
    if (verify(f.good[c.layout]) != 0) fuzz::fail("a good package is refused with the device run");
    if (verify(f.revoked[c.layout]) == 0) fuzz::fail("the revoked signer passes with the device run");
  }
  // Both areas erased: the old-layout package is judged by its own CRLs.
  shape_board(board, config_of(0x02), nullptr, 0);
  if (verify(f.revoked[0]) == 0) fuzz::fail("the revoked signer's own CRLs do not refuse it");
  if (verify(f.good[0]) != 0) fuzz::fail("the good old-layout package is refused by its own CRLs");

  const Config c = config_of(static_cast<uint8_t>(0x08 | (11 << 4)));  // old layout, area size
  shape_board(board, c, runs.data(), runs.size());
  if (c.kernel_size != kAreaSize) fuzz::fail("the kernel size table moved");
  if (verify(f.good[0]) != 0 || g_crl_to_kernel_ready != 1 || g_crl_to_kernel.length != f.device_run.size())
    fuzz::fail("a verified package leaves no device run for the kernel");
  check_kernel_copy(c, runs.data(), runs.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::SimBoard &board = fuzz::loader_board(setup);
  static const bool checked = (sanity(board), true);
  (void)checked;
  if (size < 1 || size - 1 > 2 * kAreaSize) return 0;
  const Config c = config_of(data[0]);
  const uint8_t *areas = data + 1;
  const size_t len = size - 1;
  shape_board(board, c, areas, len);
  const uint64_t heap_before = board.heap_stats().live_blocks;

  const Fixtures &f = fixtures();
  if (verify(f.revoked[c.layout]) == 0) fuzz::fail("the revoked signer's package was accepted");
  (void)verify(f.good[c.layout]);

  check_reads(c);
  check_kernel_copy(c, areas, len);
  if (board.heap_stats().live_blocks != heap_before) fuzz::fail("the heap holds blocks the checks left");
  return 0;
}

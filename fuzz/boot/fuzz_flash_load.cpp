// Input: a control byte, then what the source holds. Bits 0-1 pick the
// source: 0 NOR, 1 NAND (the rest of the input is the flash area's content
// from the file's head on; bits 2-3 pick the current area, 3 being none),
// 2 or 3 high memory (the rest is the environment's "size@addr" text up to
// its NUL, then the bytes placed at kCopy in DDR; bits 2-3 pick the file
// type and so the key). Bits 4-7 pick the file's maximum size, an entry of
// max_sizes(): fixed values and values around the length its head gives.
//
// Checked besides ASan: flash reads stay inside the current area's
// [offset, offset + max size) and land inside the file's region; DDR
// outside [load address, load address + max size) is unchanged; a load that
// succeeds holds exactly the source's bytes, no more than the head says
// (flash) or the text names (high memory), within the maximum size; the
// text parses as "size@addr" in hexadecimal says.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/flash_reads.h"
#include "fuzz/loader_board.h"
#include "loader/boot/boot_context.h"
#include "loader/boot/check/cc_head.h"
#include "loader/boot/load/load.h"
#include "loader/storage/env.h"
#include "platform/phys_mem.h"

namespace {

constexpr uint64_t kDdr = 0x80000000ull;
constexpr uint64_t kDdrSize = 0x40000;
// The high-memory copy lies below the load region, both inside DDR.
constexpr uint64_t kCopy = kDdr + 0x1000;
constexpr uint64_t kCopyMax = 0x6000;
constexpr uint64_t kLoad = kDdr + 0x8000;
constexpr uint64_t kRoom = kDdr + kDdrSize - kLoad;
// Flash areas: main, backup, secure; each erased for kAreaSpan from its start.
constexpr uint64_t kAreaAddr[BOOT_AREA_COUNT] = {0x10000, 0x50000, 0x90000};
constexpr uint64_t kAreaSpan = 0x40000;
constexpr size_t kFlashInputMax = 0x8000;
const char *const kHighmemKeys[] = {"highmem_kernel", "highmem_initrd", "highmem_dtb", "highmem_ospkg"};

// DDR as every input starts: a pattern that differs along the addresses, so
// bytes copied from the wrong place do not match.
const std::vector<uint8_t> &pristine_ddr() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kDdrSize);
    for (uint64_t i = 0; i < kDdrSize; i++) b[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    return b;
  }();
  return bytes;
}

uint8_t *ddr() {
  return static_cast<uint8_t *>(phys_to_ptr(kDdr, kDdrSize));
}

void setup(sim::SimBoard &board) {
  if (!board.map_ddr({{kDdr, kDdrSize}})) fuzz::fail("no DDR");
  fuzz::watch_flash_reads(board);
  sim::PcfModel &pcf = board.pcf();
  pcf.numbers = {{"envmainoffset", 0xE00000}, {"envbackoffset", 0xE10000}, {"envsize", 0x10000}, {"env_crc", 1}};
}

// The head's length with the head, as the loader reads it.
uint64_t head_total(const uint8_t *head) {
  const uint32_t len =
      (uint32_t{head[340]} << 24) | (uint32_t{head[341]} << 16) | (uint32_t{head[342]} << 8) | head[343];
  return uint64_t{len == 0xFFFFFFFFu ? 0 : len} + CC_HEAD_SIZE;
}

uint64_t max_size_of(uint8_t control, uint64_t total) {
  const uint64_t sizes[16] = {0,          351,       352,       353,   0x400,     0x1000,         0x4000,
                              kRoom,      kRoom + 1, total - 1, total, total + 1, total + 0x1000, 0x100001000ull,
                              UINT64_MAX, 0x10000};
  return sizes[control >> 4];
}

BootFile &file_of(BootOsContext &ctx, uint32_t type, uint64_t max_size) {
  BootFile &file = ctx.files[type];
  std::strcpy(file.type_name, "file");
  file.load_addr = kLoad;
  file.max_size = max_size;
  for (uint32_t a = 0; a < BOOT_AREA_COUNT; a++) file.area_addr[a] = kAreaAddr[a];
  return file;
}

// The file's region as the loader may use it, or 0 bytes when none.
uint64_t region_len(uint64_t max_size) {
  return max_size >= CC_HEAD_SIZE && max_size <= kRoom ? max_size : 0;
}

// DDR outside [kLoad, kLoad + len) is as before.
void check_ddr_outside(const std::vector<uint8_t> &before, uint64_t len) {
  const uint8_t *now = ddr();
  const uint64_t from = kLoad - kDdr;
  if (std::memcmp(now, before.data(), from) != 0 ||
      std::memcmp(now + from + len, before.data() + from + len, kDdrSize - from - len) != 0)
    fuzz::fail("DDR outside the file's region changed");
}

void load_from_flash(sim::SimBoard &board, uint8_t control, const uint8_t *bytes, size_t len) {
  if (len > kFlashInputMax) return;
  const bool nand = (control & 1) != 0;
  const uint32_t area = (control >> 2) & 3;
  auto &image = nand ? board.nand().image.bytes : board.nor().image.bytes;
  for (uint64_t a : kAreaAddr) std::memset(image.data() + a, 0xFF, kAreaSpan);
  const uint64_t offset = kAreaAddr[area < BOOT_AREA_COUNT ? area : 0];
  if (len != 0) std::memcpy(image.data() + offset, bytes, len);
  const uint64_t max_size = max_size_of(control, head_total(image.data() + offset));

  BootOsContext ctx{};
  ctx.cur_area = area;
  BootFile &file = file_of(ctx, BOOT_FILE_KERNEL, max_size);
  const std::vector<uint8_t> &before = pristine_ddr();
  const uint32_t r = nand ? bootfile_load_nand(&ctx, BOOT_FILE_KERNEL) : bootfile_load_nor(&ctx, BOOT_FILE_KERNEL);

  const uint64_t room = region_len(max_size);
  const uint8_t *region = ddr() + (kLoad - kDdr);
  for (const fuzz::FlashRead &read : fuzz::flash_reads()) {
    if (read.nand != nand) fuzz::fail("a read from the other flash");
    if (area >= BOOT_AREA_COUNT || read.offset < offset || read.len > room || read.offset - offset > room - read.len)
      fuzz::fail("a flash read outside the area and the maximum size");
    const uint8_t *dst = static_cast<const uint8_t *>(read.dst);
    if (dst < region || dst - region > static_cast<ptrdiff_t>(room - read.len))
      fuzz::fail("a flash read lands outside the file's region");
  }
  check_ddr_outside(before, room);
  if (r != 0) return;
  const uint64_t total = head_total(image.data() + offset);
  if (total > file.max_size || total > room) fuzz::fail("a load longer than the maximum size succeeded");
  if (std::memcmp(region, image.data() + offset, total) != 0) fuzz::fail("the loaded file is not the flash's bytes");
}

uint64_t hex_value(const char *s) {
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2]))) s += 2;
  uint64_t v = 0;
  for (; std::isxdigit(static_cast<unsigned char>(*s)); s++) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return v;
}

struct CopyPlace {
  bool valid;
  uint64_t addr;
  uint32_t size;
};

// What the stored value names, read apart from the loader.
CopyPlace place_of(const char *value) {
  if (value == nullptr) return {false, 0, 0};
  const char *at = std::strchr(value, '@');
  if (at == nullptr) return {false, 0, 0};
  const CopyPlace p = {true, hex_value(at + 1), static_cast<uint32_t>(hex_value(value))};
  return p.addr == 0 || p.size == 0 ? CopyPlace{false, 0, 0} : p;
}

void load_from_highmem(uint8_t control, const uint8_t *bytes, size_t len) {
  const void *nul = std::memchr(bytes, 0, len);
  const size_t text_len = nul == nullptr ? len : static_cast<const uint8_t *>(nul) - bytes;
  const std::string text(reinterpret_cast<const char *>(bytes), text_len);
  const uint8_t *copy = bytes + text_len + (nul == nullptr ? 0 : 1);
  const size_t copy_len = len - text_len - (nul == nullptr ? 0 : 1);
  if (copy_len > kCopyMax) return;
  const uint32_t type = BOOT_FILE_KERNEL + ((control >> 2) & 3);
  const char *key = kHighmemKeys[type - BOOT_FILE_KERNEL];
  if (env_set(key, text.empty() ? nullptr : text.c_str()) != 0) return;

  if (copy_len != 0) std::memcpy(ddr() + (kCopy - kDdr), copy, copy_len);
  const std::vector<uint8_t> before(ddr(), ddr() + kDdrSize);
  const CopyPlace place = place_of(env_get(key));
  uint64_t addr = 0;
  uint32_t size = 0;
  const int got = highmem_file_config_get(&addr, &size, type);
  if ((got == 0) != place.valid || (got == 0 && (addr != place.addr || size != place.size)))
    fuzz::fail("the high-memory value is not read as \"size@addr\"");

  const uint64_t max_size = max_size_of(control, head_total(before.data() + (kCopy - kDdr)));
  BootOsContext ctx{};
  BootFile &file = file_of(ctx, type, max_size);
  const uint32_t r = bootfile_load_highmem(&ctx, type);
  const uint64_t room = region_len(max_size);
  check_ddr_outside(before, room);
  if (r != 0) return;
  const uint8_t *region = ddr() + (kLoad - kDdr);
  if (!place.valid || place.addr < kDdr || place.size > kDdrSize - (place.addr - kDdr) || place.addr - kDdr > kDdrSize)
    fuzz::fail("a copy from outside DDR succeeded");
  if (place.size > room || head_total(region) > file.max_size) fuzz::fail("a copy past the maximum size succeeded");
  if (std::memcmp(region, before.data() + (place.addr - kDdr), place.size) != 0)
    fuzz::fail("the copy is not the named range's bytes");
  if (std::memcmp(region + place.size, before.data() + (kLoad - kDdr) + place.size, room - place.size) != 0)
    fuzz::fail("the copy wrote past the named size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::SimBoard &board = fuzz::loader_board(setup);
  static const bool env_ready = Env_init() == 0;
  if (!env_ready) fuzz::fail("no environment");
  if (size < 1) return 0;
  board.clear_captures();
  fuzz::flash_reads().clear();
  std::memcpy(ddr(), pristine_ddr().data(), kDdrSize);
  const uint8_t control = data[0];
  if ((control & 2) == 0) {
    load_from_flash(board, control, data + 1, size - 1);
  } else {
    load_from_highmem(control, data + 1, size - 1);
  }
  return 0;
}

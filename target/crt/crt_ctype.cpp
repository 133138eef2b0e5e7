// glibc's character-class tables, which the <ctype.h> macros in libcrypto
// index directly: the "C" locale, for every value from -128 to 255.
#include <stdint.h>

namespace {

// glibc's class bits in a little-endian table entry.
constexpr uint16_t kUpper = 0x100, kLower = 0x200, kAlpha = 0x400, kDigit = 0x800, kXdigit = 0x1000, kSpace = 0x2000,
                   kPrint = 0x4000, kGraph = 0x8000, kBlank = 0x1, kCntrl = 0x2, kPunct = 0x4, kAlnum = 0x8;

// Values outside ASCII, negative ones included, have no class. The bits add up: 'F' is upper,
// alpha, alnum, xdigit, print and graph, which gives 0xD508.
constexpr uint16_t classes(int c) {
  if (c < 0 || c > 0x7F) return 0;
  uint16_t m = 0;
  const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
  if (upper) m |= kUpper | kAlpha | kAlnum;
  if (lower) m |= kLower | kAlpha | kAlnum;
  if (digit) m |= kDigit | kAlnum;
  if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) m |= kXdigit;
  if (c == ' ' || (c >= '\t' && c <= '\r')) m |= kSpace;
  if (c == ' ' || c == '\t') m |= kBlank;
  if (c < 0x20 || c == 0x7F) m |= kCntrl;
  if (c >= 0x20 && c < 0x7F) m |= kPrint;
  if (c > 0x20 && c < 0x7F) m |= kGraph;
  if (c > 0x20 && c < 0x7F && !upper && !lower && !digit) m |= kPunct;
  return m;
}

// 384 entries are 128 for the negative values and 256 for 0 to 255.
struct Tables {
  uint16_t classes[384];
  int32_t lower[384];
};

constexpr Tables make_tables() {
  Tables t{};
  for (int i = 0; i < 384; ++i) {
    // Entry 0 stands for -128, so 'A' (65) sits at entry 193, where lower holds 97.
    const int c = i - 128;
    t.classes[i] = classes(c);
    t.lower[i] = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  }
  return t;
}

constexpr Tables kTables = make_tables();
// Moved on to the entry for character 0, so that -1 reads entry 127. These are variables because
// the functions below return the address of a pointer, not the table itself.
const uint16_t *g_classes = kTables.classes + 128;
const int32_t *g_lower = kTables.lower + 128;

}  // namespace

extern "C" const uint16_t **__ctype_b_loc(void) {
  return &g_classes;
}

extern "C" const int32_t **__ctype_tolower_loc(void) {
  return &g_lower;
}

// The configuration file the volume maker writes from a board profile: one
// entry a line, "<kind> <name> <value>", '#' lines ignored. Kinds "num",
// "str" and "arr" are the pcf database (a number, the rest of the line as
// text, numbers separated by spaces); "board" lines are numbers for this
// firmware (DDR ranges, boot area, secure flag, TPM presence and place,
// reset cause).
#include "bounded/bounded.h"
#include "target/qemu-board/board.h"

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

// The next word: NUL-terminated in place; *p moves past it.
char *next_word(char **p) {
  while (is_space(**p)) ++*p;
  if (**p == '\0') return nullptr;
  char *word = *p;
  while (**p != '\0' && !is_space(**p)) ++*p;
  if (**p != '\0') *(*p)++ = '\0';
  return word;
}

// A decimal or 0x number, or a negative decimal (two's complement).
bool parse_number(const char *s, uint64_t *out) {
  bool negative = false;
  if (*s == '-') {
    negative = true;
    ++s;
  }
  uint32_t base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  }
  if (*s == '\0') return false;
  uint64_t v = 0;
  for (; *s != '\0'; ++s) {
    uint32_t d;
    if (*s >= '0' && *s <= '9') {
      d = static_cast<uint32_t>(*s - '0');
    } else if (base == 16 && *s >= 'a' && *s <= 'f') {
      d = static_cast<uint32_t>(*s - 'a' + 10);
    } else if (base == 16 && *s >= 'A' && *s <= 'F') {
      d = static_cast<uint32_t>(*s - 'A' + 10);
    } else {
      return false;
    }
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  *out = negative ? 0 - v : v;
  return true;
}

bool parse_line(char *line, uint32_t number) {
  char *p = line;
  char *kind = next_word(&p);
  if (kind == nullptr || kind[0] == '#') return true;
  char *name = next_word(&p);
  while (is_space(*p)) ++p;
  if (name == nullptr) {
    qb_print("board.cfg line %u: no name\n", number);
    return false;
  }
  if (g_board.entry_count == QB_MAX_ENTRIES) {
    qb_print("board.cfg line %u: more than %u entries\n", number, QB_MAX_ENTRIES);
    return false;
  }
  QbEntry &e = g_board.entries[g_board.entry_count];
  e.kind = kind;
  e.name = name;
  e.text = p;
  e.count = 0;
  const bool text = str_cmp(kind, "str") == 0;
  if (!text && str_cmp(kind, "num") != 0 && str_cmp(kind, "arr") != 0 && str_cmp(kind, "board") != 0) {
    qb_print("board.cfg line %u: unknown kind '%s'\n", number, kind);
    return false;
  }
  if (!text) {
    char *word;
    while ((word = next_word(&p)) != nullptr) {
      if (e.count == QB_MAX_VALUES || !parse_number(word, &e.values[e.count])) {
        qb_print("board.cfg line %u: bad number '%s' for %s\n", number, word, name);
        return false;
      }
      ++e.count;
    }
    if (e.count == 0 || (str_cmp(kind, "num") == 0 && e.count != 1)) {
      qb_print("board.cfg line %u: %s needs %s\n", number, name, e.count == 0 ? "a number" : "one number");
      return false;
    }
  }
  ++g_board.entry_count;
  return true;
}

}  // namespace

bool qb_config_parse(char *text) {
  uint32_t number = 1;
  char *line = text;
  while (*line != '\0') {
    char *end = line;
    while (*end != '\0' && *end != '\n') ++end;
    const bool last = *end == '\0';
    *end = '\0';
    if (end > line && end[-1] == '\r') end[-1] = '\0';
    if (!parse_line(line, number)) return false;
    if (last) break;
    line = end + 1;
    ++number;
  }
  return true;
}

const QbEntry *qb_config_find(const char *kind, const char *name) {
  if (name == nullptr) return nullptr;
  for (uint32_t i = 0; i < g_board.entry_count; ++i) {
    const QbEntry &e = g_board.entries[i];
    if (str_cmp(e.kind, kind) == 0 && str_cmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

uint64_t qb_board_num(const char *name, uint64_t fallback) {
  const QbEntry *e = qb_config_find("board", name);
  return e == nullptr ? fallback : e->values[0];
}

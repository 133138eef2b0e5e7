// The board profile's JSON reader: nlohmann's parser driven through its
// event interface, so that the document is refused before a value is built
// when it nests too deep, repeats a key or writes an integer past 64 bits,
// and so that every refusal names the key it met and the byte.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/profile/profile_keys.h"

namespace sim {
namespace {

using nlohmann::json;

class ProfileReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  ProfileReader(json *root, std::string *error) : root_(root), error_(error) {}

  bool null() { return add(json(nullptr)); }
  bool boolean(bool v) { return add(json(v)); }
  bool number_integer(number_integer_t v) { return add(json(v)); }
  bool number_unsigned(number_unsigned_t v) { return add(json(v)); }
  bool number_float(number_float_t v, const string_t &text) {
    // Written as an integer, yet too large for nlohmann's 64-bit kinds.
    if (text.find_first_of(".eE") == std::string::npos) return fail(where(), text + " does not fit in 64 bits");
    return add(json(v));
  }
  bool string(string_t &v) { return add(json(std::move(v))); }
  bool binary(binary_t &) { return fail(where(), "binary values are not JSON"); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t &k) {
    Frame &f = frames_.back();
    if (f.value->contains(k)) return fail(where() + join(k), "duplicate key");
    f.key = k;
    f.has_key = true;
    return true;
  }

  bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &e) {
    return fail(where(), "byte " + std::to_string(position) + ": " + reason(e.what()));
  }

 private:
  struct Frame {
    json *value;
    std::string key;  // objects: the key whose value comes next
    bool has_key = false;
  };

  // Far deeper than any profile key goes; keeps every later recursive copy,
  // dump and destruction of the document shallow.
  static constexpr size_t kMaxDepth = 16;

  std::string join(const std::string &k) const { return frames_.size() == 1 ? k : "." + k; }

  // The key path of the value the parser is at ("mdio.phys[0].regs").
  std::string where() const {
    std::string path;
    for (size_t i = 0; i < frames_.size(); ++i) {
      const Frame &f = frames_[i];
      const bool last = i + 1 == frames_.size();
      if (f.value->is_array()) {
        // An open child is already in its array. Appended piece by piece:
        // GCC 12 at -O3 takes "[" + text + "]" for an overlapping copy.
        path += '[';
        path += std::to_string(f.value->size() - (last ? 0 : 1));
        path += ']';
      } else if (f.has_key) {
        path += (i == 0 ? "" : ".") + f.key;
      }
    }
    return path;
  }

  json *slot() {
    if (frames_.empty()) return root_;
    Frame &f = frames_.back();
    if (f.value->is_array()) {
      f.value->push_back(nullptr);
      return &f.value->back();
    }
    return &(*f.value)[f.key];
  }

  bool add(json v) {
    *slot() = std::move(v);
    if (!frames_.empty()) frames_.back().has_key = false;
    return true;
  }

  bool open(json v) {
    if (frames_.size() >= kMaxDepth)
      return fail(where(), "nested deeper than " + std::to_string(kMaxDepth) + " levels");
    json *at = slot();
    *at = std::move(v);
    frames_.push_back(Frame{at, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    if (!frames_.empty()) frames_.back().has_key = false;
    return true;
  }

  bool fail(const std::string &path, const std::string &why) {
    return profile_error(error_, path.empty() ? why : path + ": " + why);
  }

  // nlohmann's message without its "[json.exception...] " and "parse error
  // at line L, column C: " prefixes: the byte is given instead.
  static std::string reason(const std::string &what) {
    std::string r = what;
    const size_t tag = r.find("] ");
    if (r.rfind("[json.exception.", 0) == 0 && tag != std::string::npos) r.erase(0, tag + 2);
    if (r.rfind("parse error", 0) == 0) {
      const size_t colon = r.find(": ");
      if (colon != std::string::npos) r.erase(0, colon + 2);
    }
    return r;
  }

  json *root_;
  std::string *error_;
  std::vector<Frame> frames_;
};

}  // namespace

bool parse_profile_json(const std::string &text, json *doc, std::string *error) {
  *doc = json();
  ProfileReader reader(doc, error);
  if (!json::sax_parse(text, &reader, json::input_format_t::json, true, true)) {
    *doc = json();
    return false;
  }
  // The parser ends at a NUL byte as at the end of the text; no NUL can lie
  // inside a value it took, so the first one is the first byte after it.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    *doc = json();
    return profile_error(
        error, "byte " + std::to_string(nul + 1) + ": a NUL byte after the JSON value; expected end of input");
  }
  if (!doc->is_object()) return profile_error(error, "profile is not a JSON object");
  return true;
}

}  // namespace sim

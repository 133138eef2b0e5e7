// The board profile's known keys, in one table (profile_keys.cpp): each
// section's keys with their kind and, for numbers, their range. A new key is
// one row there plus the code that applies it. check_profile refuses what the
// table does not know before anything is applied, naming the key and why.
#ifndef TESSARIN_SIM_BOARD_PROFILE_KEYS_H
#define TESSARIN_SIM_BOARD_PROFILE_KEYS_H

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace sim {

// The profile's text as a JSON object. Refused, with *error naming the key
// path and the reason (and the byte, for bad JSON): JSON that does not
// parse, bytes that are not UTF-8 in a text, a number past a double, an
// integer past 64 bits, a key given twice in one object, nesting deeper
// than 16 levels, a document that is not an object. *doc is null then.
bool parse_profile_json(const std::string &text, nlohmann::json *doc, std::string *error);

// false, with *error = what when error is set.
bool profile_error(std::string *error, const std::string &what);

// Unknown keys, wrong kinds, numbers out of range or badly written, image
// paths that are empty, outside base_dir or not regular files: false with
// *error "<key>: <why>".
bool check_profile(const nlohmann::json &doc, const std::string &base_dir, std::string *error);

// A number as the profile writes it: a JSON integer, or a text holding
// decimal digits or 0x and hexadecimal digits ('-' first where min < 0).
// false with *error "<where>: <value> <why>" when it is not one or lies
// outside [min, max].
bool check_profile_number(const std::string &where, const nlohmann::json &v, int64_t min, uint64_t max,
                          std::string *error);
// The value of a number check_profile_number accepted.
uint64_t profile_u64(const nlohmann::json &v);
int64_t profile_i64(const nlohmann::json &v);

// An image path: a non-empty text naming an existing regular file inside
// base_dir (relative paths are taken from base_dir). *resolved is base_dir
// joined with the path.
bool check_profile_path(const std::string &where, const nlohmann::json &v, const std::string &base_dir,
                        std::string *resolved, std::string *error);

}  // namespace sim

#endif

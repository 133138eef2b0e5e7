// tessarin-osfile: build OS files, OS packages and multi-tree containers.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/strict_number.h"
#include "tools/osfile/osfile.h"

namespace {

// Printed to stdout with status 0 when help is asked for, and to stderr behind the message of a
// UsageError with status 2.
const char kUsage[] =
    "usage:\n"
    "  tessarin-osfile file    -o OUT [--kind N] [--file-id N] ID=PATH [ID=PATH ...]\n"
    "      one headed file; the sub-files are laid back to back in the order given\n"
    "  tessarin-osfile package -o OUT --kernel PATH --initrd PATH [--dtb PATH] [--kind N] [ID=PATH ...]\n"
    "      an OS package; kernel, initrd and dtb are raw payloads, each wrapped in its own head;\n"
    "      ID=PATH adds sub-files behind them (signatures, CRLs)\n"
    "  tessarin-osfile dtbn    -o OUT S0,S1,S2,S3=PATH [...]\n"
    "      a bare multi-tree container of at most 256 trees; PATH is a .dtb, or a .dts compiled with dtc\n"
    "  tessarin-osfile place   IMAGE OFFSET FILE\n"
    "      write FILE into the flash image IMAGE at OFFSET (the image must hold it; on a failure\n"
    "      IMAGE is left as it was)\n"
    "  tessarin-osfile info    PATH     print the head\n"
    "  tessarin-osfile crc16   PATH     CRC-16/XMODEM of the file, 4 hex digits\n"
    "  tessarin-osfile sha256  PATH     SHA-256 of the file, 64 upper-case hex digits\n"
    "  tessarin-osfile help             this text (so do --help, -h and COMMAND --help)\n"
    "Each option applies only to the commands shown with it and is given at most once.\n"
    "IDs: kernel, initrd, dtb, sig, sig-old, crl-old, or a number.\n"
    "Numbers (N, S0..S3, ID, OFFSET) are decimal digits or 0x and hexadecimal digits, nothing else;\n"
    "N, S0..S3 and ID fit in 32 bits.\n"
    "Exit status: 0 done; 1 an input could not be read, a file not built or an output not\n"
    "written; 2 bad arguments.\n";

// Bad arguments: exit status 2 with the usage.
struct UsageError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// Negative numbers are refused as bad syntax, since the parser is called without leave for a '-'.
// Callers pass either 0xFFFFFFFF or UINT64_MAX as max; the latter can't be exceeded, which is why
// the range message can speak of 32 bits.
uint64_t parse_num(const std::string &what, const std::string &s, uint64_t max) {
  hostnum::ParsedNumber n;
  switch (hostnum::parse_strict_number(s, false, &n)) {
    case hostnum::NumberError::kNone:
      break;
    case hostnum::NumberError::kSyntax:
      throw UsageError(what + ": \"" + s + "\" is not a decimal or 0x hexadecimal number");
    case hostnum::NumberError::kTooLarge:
      throw UsageError(what + ": \"" + s + "\" does not fit in 64 bits");
  }
  if (n.magnitude > max) throw UsageError(what + ": \"" + s + "\" does not fit in 32 bits");
  return n.magnitude;
}

// The cast loses nothing: 0xFFFFFFFF passes, while 0x100000000 has already thrown in parse_num.
uint32_t parse_u32(const std::string &what, const std::string &s) {
  return (uint32_t)parse_num(what, s, 0xFFFFFFFFu);
}

// Names match exactly, in lower case; anything else must parse as a number. arg is the whole
// ID=PATH text and serves only the error message.
uint32_t parse_id(const std::string &s, const std::string &arg) {
  if (s == "kernel") return osfile::kKernelId;
  if (s == "initrd") return osfile::kInitrdId;
  if (s == "dtb") return osfile::kDtbId;
  if (s == "sig") return osfile::kSigNewId;
  if (s == "sig-old") return osfile::kSigOldId;
  if (s == "crl-old") return osfile::kCrlOldId;
  return parse_u32("ID of " + arg, s);
}

// Splits at the first '=', so PATH may itself contain one. An empty ID gets past the check here
// but is refused by parse_id. The braced list evaluates left to right, so a bad ID is reported
// before the file is read.
osfile::SubFile parse_sub(const std::string &arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq + 1 == arg.size()) {
    throw UsageError("expected ID=PATH: " + arg);
  }
  return {parse_id(arg.substr(0, eq), arg), osfile::read_file(arg.substr(eq + 1))};
}

// Only a path ending in lower-case ".dts" is compiled; any other content is taken as it is,
// without a check that it is a tree. The path goes along so that dtc's errors name the user's
// file.
osfile::Bytes load_tree(const std::string &path) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dts") == 0) {
    osfile::Bytes src = osfile::read_file(path);
    return osfile::dtc_compile(std::string(src.begin(), src.end()), path);
  }
  return osfile::read_file(path);
}

osfile::DtbnTree parse_tree(const std::string &arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq + 1 == arg.size()) {
    throw UsageError("expected S0,S1,S2,S3=PATH: " + arg);
  }
  osfile::DtbnTree t{};
  // The added comma ends the last word like the others. "1,0x2,3,4" becomes "1,0x2,3,4,", and pos
  // moves through 2, 6, 8 and 10, which is the string's size.
  std::string sel = arg.substr(0, eq) + ",";
  size_t pos = 0;
  for (int k = 0; k < 4; k++) {
    size_t comma = sel.find(',', pos);
    if (comma == std::string::npos) {
      throw UsageError("four selection words needed: " + arg);
    }
    t.select[k] = parse_u32("S" + std::to_string(k) + " of " + arg, sel.substr(pos, comma - pos));
    pos = comma + 1;
  }
  // Text left after the fourth comma means a fifth word. Too few words end in the loop instead,
  // when no further comma is found.
  if (pos != sel.size()) {
    throw UsageError("four selection words needed: " + arg);
  }
  t.dtb = load_tree(arg.substr(eq + 1));
  return t;
}

// The options each building command takes.
struct CommandOptions {
  const char *command;
  std::set<std::string> options;
};
// Keys are the spellings run() stores, so "-o" stands for "--out" too. A new option has to be
// added here and to the list of known options in run(), or it is refused.
const CommandOptions kCommandOptions[] = {
    {"file", {"-o", "--kind", "--file-id"}},
    {"package", {"-o", "--kernel", "--initrd", "--dtb", "--kind"}},
    {"dtbn", {"-o"}},
};

// Stored and calculated CRCs are printed side by side; a mismatch is shown but is not an error.
void print_info(const osfile::Bytes &f) {
  if (f.size() < osfile::kHeadSize) {
    throw std::runtime_error("shorter than a head");
  }
  using osfile::get_be32;
  std::printf("kind      0x%08X\nhead_crc  0x%08X (calc 0x%04X)\nfile_id   0x%08X\nsub_num   %u\n",
              get_be32(f, osfile::kOffKind), get_be32(f, osfile::kOffHeadCrc),
              osfile::crc16_xmodem(f.data() + 8, osfile::kHeadSize - 8), get_be32(f, osfile::kOffFileId),
              get_be32(f, osfile::kOffSubNum));
  uint32_t n = get_be32(f, osfile::kOffSubNum);
  // The count comes from the file and may be anything, so it is capped at the 8 entries build_file
  // allows. Entries are 12 bytes apart: id, offset, length.
  for (uint32_t i = 0; i < n && i < 8; i++) {
    size_t e = osfile::kOffSubs + 12 * i;
    std::printf("sub[%u]    id 0x%08X offset 0x%X length 0x%X\n", i, get_be32(f, e), get_be32(f, e + 4),
                get_be32(f, e + 8));
  }
  uint32_t len = get_be32(f, osfile::kOffDataLen);
  std::printf("data_len  0x%X\ndata_crc  0x%08X", len, get_be32(f, osfile::kOffDataCrc));
  // A calculated value appears only when the file holds all the data the head announces. The sum
  // is done in 64 bits so that a huge length can't wrap round and pass.
  if (len != 0xFFFFFFFFu && (uint64_t)osfile::kHeadSize + len <= f.size()) {
    std::printf(" (calc 0x%04X)", osfile::crc16_xmodem(f.data() + osfile::kHeadSize, len));
  }
  std::printf("\n");
}

// Returns 0 or throws; main turns the exception into the exit status. Building commands assemble
// their result in memory and write it last, so a bad argument or unreadable input leaves OUT
// untouched.
int run(const std::vector<std::string> &args) {
  if (args.empty()) {
    throw UsageError("no command");
  }
  const std::string &cmd = args[0];
  if (cmd == "place") {
    if (args.size() != 4) throw UsageError("place IMAGE OFFSET FILE");
    const uint64_t offset = parse_num("OFFSET", args[2], UINT64_MAX);
    const uint64_t image_size = osfile::file_size(args[1]);
    // A file larger than the image can't fit at any offset, so it is refused before being loaded.
    // The offset is checked in place_into, under the lock: 600 bytes at offset 500 of a 1000-byte
    // image pass here and fail there.
    osfile::Bytes data = osfile::read_file(args[3], image_size);
    osfile::place_into(args[1], offset, data);
    return 0;
  }
  if (cmd == "info" || cmd == "crc16" || cmd == "sha256") {
    if (args.size() != 2) throw UsageError("one PATH expected");
    osfile::Bytes f = osfile::read_file(args[1]);
    if (cmd == "info") {
      print_info(f);
    } else if (cmd == "crc16") {
      std::printf("%04x\n", osfile::crc16_xmodem(f.data(), f.size()));
    } else {
      auto d = osfile::sha256(f.data(), f.size());
      std::printf("%s\n", osfile::hex_upper(d.data(), d.size()).c_str());
    }
    return 0;
  }
  const CommandOptions *allowed = nullptr;
  for (const auto &c : kCommandOptions) {
    if (cmd == c.command) allowed = &c;
  }
  if (allowed == nullptr) throw UsageError("unknown command " + cmd);
  std::map<std::string, std::string> given;
  std::vector<std::string> rest;
  for (size_t i = 1; i < args.size(); i++) {
    std::string a = args[i];
    // Options and positional arguments may be mixed; rest keeps the order given, which fixes the
    // sub-file or tree order.
    if (a.empty() || a[0] != '-') {
      rest.push_back(a);
      continue;
    }
    // Folded before the checks, so "-o a --out b" counts as given twice.
    if (a == "--out") a = "-o";
    if (a != "-o" && a != "--kind" && a != "--file-id" && a != "--kernel" && a != "--initrd" && a != "--dtb")
      throw UsageError("unknown option " + args[i]);
    if (allowed->options.count(a) == 0) throw UsageError(args[i] + " does not apply to " + cmd);
    if (given.count(a) != 0) throw UsageError(args[i] + " given twice");
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    // option() returns an empty string for an absent option, so an empty value would look like
    // none.
    if (args[i + 1].empty()) throw UsageError(args[i] + " needs a value, not an empty text");
    // The next argument is taken as the value even if it starts with '-'.
    given[a] = args[++i];
  }
  auto option = [&given](const char *name) {
    auto it = given.find(name);
    return it == given.end() ? std::string() : it->second;
  };
  const std::string out = option("-o"), kernel = option("--kernel"), initrd = option("--initrd"), dtb = option("--dtb");
  const uint32_t kind = given.count("--kind") ? parse_u32("--kind", given["--kind"]) : 0;
  const uint32_t file_id = given.count("--file-id") ? parse_u32("--file-id", given["--file-id"]) : 0;
  if (out.empty()) throw UsageError("-o OUT is required");
  osfile::Bytes result;
  if (cmd == "file") {
    osfile::FileSpec spec;
    spec.kind = kind;
    spec.file_id = file_id;
    for (const auto &r : rest) spec.subs.push_back(parse_sub(r));
    if (spec.subs.empty()) throw UsageError("at least one ID=PATH");
    result = osfile::build_file(spec);
  } else if (cmd == "package") {
    if (kernel.empty() || initrd.empty()) throw UsageError("--kernel and --initrd are required");
    std::vector<osfile::SubFile> extra;
    for (const auto &r : rest) extra.push_back(parse_sub(r));
    // An empty dtb makes build_package leave that sub-file out. Its limit of 8 sub-files includes
    // kernel, initrd and dtb, leaving room for 5 extras with a dtb and 6 without.
    result = osfile::build_package(osfile::read_file(kernel), osfile::read_file(initrd),
                                   dtb.empty() ? osfile::Bytes{} : osfile::read_file(dtb), kind, extra);
  } else if (cmd == "dtbn") {
    std::vector<osfile::DtbnTree> trees;
    for (const auto &r : rest) trees.push_back(parse_tree(r));
    // build_dtbn refuses this too, but with a runtime_error and so status 1; here it counts as a
    // bad argument.
    if (trees.size() > osfile::kDtbnMaxTrees) {
      throw UsageError(std::to_string(trees.size()) + " trees: a container holds at most " +
                       std::to_string(osfile::kDtbnMaxTrees));
    }
    if (trees.empty()) throw UsageError("at least one tree");
    result = osfile::build_dtbn(trees);
  }
  osfile::write_file(out, result);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Past a file-size limit a write then fails (EFBIG) and the temporary
  // files are removed, where the signal would kill the tool with them left.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto is_help = [](const std::string &a) { return a == "-h" || a == "--help" || a == "help"; };
  // Help is recognised only as the sole argument or right after a command. In a longer command
  // line "--help" reaches run() as an ordinary argument.
  if ((args.size() == 1 && is_help(args[0])) || (args.size() == 2 && (args[1] == "-h" || args[1] == "--help"))) {
    std::cout << kUsage;
    return 0;
  }
  try {
    // UsageError derives from std::exception, so its handler has to come first, or bad arguments
    // would exit with 1 and no usage text.
    return run(args);
  } catch (const UsageError &e) {
    std::cerr << "tessarin-osfile: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception &e) {
    std::cerr << "tessarin-osfile: " << e.what() << "\n";
    return 1;
  }
}

// tessarin-osfile: build OS files, OS packages and multi-tree containers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/osfile/osfile.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  tessarin-osfile file    -o OUT [--kind N] [--file-id N] ID=PATH [ID=PATH ...]\n"
    "      one headed file; the sub-files are laid back to back in the order given\n"
    "  tessarin-osfile package -o OUT --kernel PATH --initrd PATH [--dtb PATH] [--kind N] [ID=PATH ...]\n"
    "      an OS package; kernel, initrd and dtb are raw payloads, each wrapped in its own head;\n"
    "      ID=PATH adds sub-files behind them (signatures, CRLs)\n"
    "  tessarin-osfile dtbn    -o OUT S0,S1,S2,S3=PATH [...]\n"
    "      a bare multi-tree container; PATH is a .dtb, or a .dts compiled with dtc\n"
    "  tessarin-osfile place   IMAGE OFFSET FILE\n"
    "      write FILE into the flash image IMAGE at OFFSET (the image must hold it)\n"
    "  tessarin-osfile info    PATH     print the head\n"
    "  tessarin-osfile crc16   PATH     CRC-16/XMODEM of the file, 4 hex digits\n"
    "  tessarin-osfile sha256  PATH     SHA-256 of the file, 64 upper-case hex digits\n"
    "IDs: kernel, initrd, dtb, sig, sig-old, crl-old, or a number (0x... for hex).\n"
    "Numbers (N, S0..S3) are decimal or 0x-prefixed hex.\n";

uint32_t parse_num(const std::string &s) {
  size_t used = 0;
  unsigned long long v = std::stoull(s, &used, 0);
  if (used != s.size() || v > 0xFFFFFFFFull) {
    throw std::runtime_error("bad number: " + s);
  }
  return (uint32_t)v;
}

uint32_t parse_id(const std::string &s) {
  if (s == "kernel") return osfile::kKernelId;
  if (s == "initrd") return osfile::kInitrdId;
  if (s == "dtb") return osfile::kDtbId;
  if (s == "sig") return osfile::kSigNewId;
  if (s == "sig-old") return osfile::kSigOldId;
  if (s == "crl-old") return osfile::kCrlOldId;
  return parse_num(s);
}

osfile::SubFile parse_sub(const std::string &arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) {
    throw std::runtime_error("expected ID=PATH: " + arg);
  }
  return {parse_id(arg.substr(0, eq)), osfile::read_file(arg.substr(eq + 1))};
}

osfile::Bytes load_tree(const std::string &path) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dts") == 0) {
    osfile::Bytes src = osfile::read_file(path);
    return osfile::dtc_compile(std::string(src.begin(), src.end()));
  }
  return osfile::read_file(path);
}

osfile::DtbnTree parse_tree(const std::string &arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) {
    throw std::runtime_error("expected S0,S1,S2,S3=PATH: " + arg);
  }
  osfile::DtbnTree t{};
  std::string sel = arg.substr(0, eq) + ",";
  size_t pos = 0;
  for (int k = 0; k < 4; k++) {
    size_t comma = sel.find(',', pos);
    if (comma == std::string::npos) {
      throw std::runtime_error("four selection words needed: " + arg);
    }
    t.select[k] = parse_num(sel.substr(pos, comma - pos));
    pos = comma + 1;
  }
  if (pos != sel.size()) {
    throw std::runtime_error("four selection words needed: " + arg);
  }
  t.dtb = load_tree(arg.substr(eq + 1));
  return t;
}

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
  for (uint32_t i = 0; i < n && i < 8; i++) {
    size_t e = osfile::kOffSubs + 12 * i;
    std::printf("sub[%u]    id 0x%08X offset 0x%X length 0x%X\n", i, get_be32(f, e), get_be32(f, e + 4),
                get_be32(f, e + 8));
  }
  uint32_t len = get_be32(f, osfile::kOffDataLen);
  std::printf("data_len  0x%X\ndata_crc  0x%08X", len, get_be32(f, osfile::kOffDataCrc));
  if (len != 0xFFFFFFFFu && (uint64_t)osfile::kHeadSize + len <= f.size()) {
    std::printf(" (calc 0x%04X)", osfile::crc16_xmodem(f.data() + osfile::kHeadSize, len));
  }
  std::printf("\n");
}

int run(const std::vector<std::string> &args) {
  if (args.empty()) {
    throw std::invalid_argument("no command");
  }
  const std::string &cmd = args[0];
  if (cmd == "place") {
    if (args.size() != 4) throw std::invalid_argument("place IMAGE OFFSET FILE");
    osfile::Bytes image = osfile::read_file(args[1]);
    uint64_t offset = std::stoull(args[2], nullptr, 0);
    osfile::Bytes data = osfile::read_file(args[3]);
    if (offset > image.size() || data.size() > image.size() - offset) {
      throw std::runtime_error("the file does not fit into the image at that offset");
    }
    std::copy(data.begin(), data.end(), image.begin() + (std::ptrdiff_t)offset);
    osfile::write_file(args[1], image);
    return 0;
  }
  if (cmd == "info" || cmd == "crc16" || cmd == "sha256") {
    if (args.size() != 2) throw std::invalid_argument("one PATH expected");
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
  std::string out, kernel, initrd, dtb;
  uint32_t kind = 0, file_id = 0;
  std::vector<std::string> rest;
  for (size_t i = 1; i < args.size(); i++) {
    const std::string &a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      return args[++i];
    };
    if (a == "-o" || a == "--out") out = value();
    else if (a == "--kind") kind = parse_num(value());
    else if (a == "--file-id") file_id = parse_num(value());
    else if (a == "--kernel") kernel = value();
    else if (a == "--initrd") initrd = value();
    else if (a == "--dtb") dtb = value();
    else if (!a.empty() && a[0] == '-') throw std::invalid_argument("unknown option " + a);
    else rest.push_back(a);
  }
  if (out.empty()) throw std::invalid_argument("-o OUT is required");
  osfile::Bytes result;
  if (cmd == "file") {
    osfile::FileSpec spec;
    spec.kind = kind;
    spec.file_id = file_id;
    for (const auto &r : rest) spec.subs.push_back(parse_sub(r));
    if (spec.subs.empty()) throw std::invalid_argument("at least one ID=PATH");
    result = osfile::build_file(spec);
  } else if (cmd == "package") {
    if (kernel.empty() || initrd.empty()) throw std::invalid_argument("--kernel and --initrd are required");
    std::vector<osfile::SubFile> extra;
    for (const auto &r : rest) extra.push_back(parse_sub(r));
    result = osfile::build_package(osfile::read_file(kernel), osfile::read_file(initrd),
                                   dtb.empty() ? osfile::Bytes{} : osfile::read_file(dtb), kind, extra);
  } else if (cmd == "dtbn") {
    std::vector<osfile::DtbnTree> trees;
    for (const auto &r : rest) trees.push_back(parse_tree(r));
    if (trees.empty()) throw std::invalid_argument("at least one tree");
    result = osfile::build_dtbn(trees);
  } else {
    throw std::invalid_argument("unknown command " + cmd);
  }
  osfile::write_file(out, result);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    std::cout << kUsage;
    return 0;
  }
  try {
    return run(args);
  } catch (const std::invalid_argument &e) {
    std::cerr << "tessarin-osfile: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception &e) {
    std::cerr << "tessarin-osfile: " << e.what() << "\n";
    return 1;
  }
}

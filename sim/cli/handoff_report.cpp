/*
 * Decodes a captured hand-off into output files, a JSON object and a terminal summary. The record
 * is read as an array of 64-bit words by index, with the ACPI form using further words after the
 * seven common ones. For a device tree hand-off, the memory ranges come from the tree itself
 * through libfdt; for ACPI, the JSON takes them from the captured range table. The JSON and the
 * summary read only the capture and do not depend on the files having been written.
 */
#include "sim/cli/handoff_report.h"

#include "sim/board/file_write.h"

#include <libfdt.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace simcli {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The first six names stand at the index of their word in the record, so their order must not
// change.
const char *const kFieldNames[] = {"kernel_addr", "kernel_size", "initrd_addr", "initrd_size",
                                   "dtb_addr",    "dtb_size",    "cmdline"};
const char *const kAcpiFieldNames[] = {"mem_range_count", "mem_ranges"};
constexpr size_t kIsolatedCpusAt = 9;

std::string hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// A word past the end of the record reads as 0 instead of failing: index 8 needs a record of at
// least 72 bytes.
uint64_t field(const std::vector<uint8_t> &record, size_t index) {
  uint64_t v = 0;
  if ((index + 1) * 8 <= record.size()) std::memcpy(&v, record.data() + index * 8, 8);
  return v;
}

// Cells are big-endian 32-bit words, the most significant first: 0x1, 0x80000000 gives
// 0x180000000. More than two cells would push high bits out, which dtb_memory_ranges rules out
// beforehand.
uint64_t cells_value(const uint8_t *p, int cells) {
  uint64_t v = 0;
  for (int i = 0; i < cells; ++i) {
    uint32_t be = 0;
    std::memcpy(&be, p + 4 * i, 4);
    v = (v << 32) | fdt32_to_cpu(be);
  }
  return v;
}

ordered_json ranges_json(const std::vector<MemRange> &ranges) {
  ordered_json a = ordered_json::array();
  for (const auto &r : ranges) a.push_back({{"base", hex(r.base)}, {"size", hex(r.size)}});
  return a;
}

}  // namespace

bool dtb_memory_ranges(const std::vector<uint8_t> &dtb, std::vector<MemRange> *ranges, std::string *compatible) {
  // The length test comes first because fdt_check_header reads the header, and the total size
  // means something only once that check has passed.
  if (dtb.size() < sizeof(fdt_header) || fdt_check_header(dtb.data()) != 0 || fdt_totalsize(dtb.data()) > dtb.size())
    return false;
  const void *fdt = dtb.data();
  // sizeof counts the closing NUL, which is part of a string property's stored value; with strlen
  // the comparison would not match.
  const int node = fdt_node_offset_by_prop_value(fdt, -1, "device_type", "memory", sizeof("memory"));
  if (node < 0) return false;
  const int parent = fdt_parent_offset(fdt, node);
  const int ac = fdt_address_cells(fdt, parent < 0 ? 0 : parent);
  const int sc = fdt_size_cells(fdt, parent < 0 ? 0 : parent);
  if (ac < 1 || ac > 2 || sc < 1 || sc > 2) return false;
  int len = 0;
  // A memory node without "reg" is no failure: the loop does not run, and the result is true with
  // an empty list.
  const uint8_t *reg = static_cast<const uint8_t *>(fdt_getprop(fdt, node, "reg", &len));
  ranges->clear();
  const int entry = 4 * (ac + sc);
  // A trailing partial entry is dropped: with two cells each for address and size an entry is 16
  // bytes, so 40 bytes give two ranges.
  for (int off = 0; reg != nullptr && off + entry <= len; off += entry) {
    ranges->push_back({cells_value(reg + off, ac), cells_value(reg + off + 4 * ac, sc)});
  }
  const char *compat = static_cast<const char *>(fdt_getprop(fdt, node, "compatible", &len));
  // A "compatible" property may hold several NUL-separated strings; the first one is kept, and the
  // length bounds the scan if no NUL is there.
  compatible->assign(compat == nullptr ? "" : compat, compat == nullptr ? 0 : strnlen(compat, len));
  return true;
}

bool write_handoff_files(const sim::HandOffCapture &h, const fs::path &out, std::string *error) {
  auto put = [&](const char *name, const std::vector<uint8_t> &bytes) {
    return sim::write_file_bytes((out / name).string(), bytes.data(), bytes.size(), error);
  };
  const bool cmdline = sim::write_file_bytes((out / "cmdline.txt").string(), h.cmdline.data(), h.cmdline.size(), error);
  if (h.files_dir.empty())
    return cmdline && put("kernel.bin", h.kernel) && put("initrd.bin", h.initrd) && put("dtb.bin", h.dtb);
  // The boot wrote them straight from DDR; the capture holds no copy.
  if (!h.files_error.empty()) {
    *error = h.files_error;
    return false;
  }
  std::error_code ec;
  // When both paths name the same directory the files are already in place. If the comparison
  // itself fails it yields false, and the copy is tried.
  if (!cmdline || fs::equivalent(h.files_dir, out, ec)) return cmdline;
  for (const char *name : {"kernel.bin", "initrd.bin", "dtb.bin"}) {
    if (!sim::copy_to_output((fs::path(h.files_dir) / name).string(), (out / name).string(), error)) return false;
  }
  return true;
}

ordered_json handoff_json(const sim::HandOffCapture &h, const fs::path &out) {
  ordered_json j;
  j["kind"] = h.acpi ? "acpi" : "fdt";
  for (size_t i = 0; i < 6; ++i) j[kFieldNames[i]] = hex(field(h.record, i));
  j["cmdline_addr"] = hex(field(h.record, 6));
  j["cmdline"] = h.cmdline;
  if (h.acpi) {
    j[kAcpiFieldNames[0]] = field(h.record, 7);
    j["mem_ranges_addr"] = hex(field(h.record, 8));
    std::vector<MemRange> ranges;
    const uint64_t count = field(h.record, 7);
    // The record's count is also held against the bytes captured: a count of 5 with 48 bytes gives
    // three ranges, while mem_range_count still reports 5.
    for (uint64_t i = 0; i < count && (i + 1) * 16 <= h.mem_ranges.size(); ++i) {
      MemRange r{};
      std::memcpy(&r.base, h.mem_ranges.data() + i * 16, 8);
      std::memcpy(&r.size, h.mem_ranges.data() + i * 16 + 8, 8);
      ranges.push_back(r);
    }
    j[kAcpiFieldNames[1]] = ranges_json(ranges);
    ordered_json cpus = ordered_json::array();
    for (size_t k = 0; k < 4; ++k) cpus.push_back(hex(field(h.record, kIsolatedCpusAt + k)));
    j["isolated_cpus"] = cpus;
  }
  std::vector<MemRange> reg;
  std::string compatible;
  // ACPI hand-offs and trees without a usable memory node get null for both keys, so the keys are
  // present in either case.
  if (!h.acpi && dtb_memory_ranges(h.dtb, &reg, &compatible)) {
    j["memory_reg"] = ranges_json(reg);
    j["memory_compatible"] = compatible;
  } else {
    j["memory_reg"] = nullptr;
    j["memory_compatible"] = nullptr;
  }
  j["files_readable"] = h.readable;
  j["files"] = {{"kernel", (out / "kernel.bin").string()},
                {"initrd", (out / "initrd.bin").string()},
                {"dtb", (out / "dtb.bin").string()},
                {"cmdline", (out / "cmdline.txt").string()}};
  return j;
}

std::string handoff_summary(const sim::HandOffCapture &h) {
  std::ostringstream s;
  s << "hand-off record (" << (h.acpi ? "ACPI" : "device tree") << "):\n";
  s << "  kernel " << hex(field(h.record, 0)) << " size " << hex(field(h.record, 1)) << "\n";
  s << "  initrd " << hex(field(h.record, 2)) << " size " << hex(field(h.record, 3)) << "\n";
  s << "  dtb    " << hex(field(h.record, 4)) << " size " << hex(field(h.record, 5)) << "\n";
  s << "  cmdline \"" << h.cmdline << "\"\n";
  std::vector<MemRange> reg;
  std::string compatible;
  if (h.acpi) {
    s << "  memory ranges " << field(h.record, 7) << "\n";
  } else if (dtb_memory_ranges(h.dtb, &reg, &compatible)) {
    s << "  memory";
    // Each range prints as base and length, not base and end.
    for (const auto &r : reg) s << " [" << hex(r.base) << ", +" << hex(r.size) << ")";
    s << "\n";
  }
  return s.str();
}

}  // namespace simcli

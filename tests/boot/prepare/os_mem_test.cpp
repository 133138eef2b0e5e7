// The device-tree and ACPI memory steps. Trees are compiled with dtc and the
// edited tree is read back with libfdt.
#include <libfdt.h>

#include <cstring>

#include "loader/boot/boot_context.h"
#include "loader/boot/prepare/memory/os_mem.h"
#include "loader/boot/unpack/unpack.h"
#include "platform/phys_mem.h"
#include "loader/startup/dfx.h"
#include "tests/boot/prepare/handoff_fixture.h"
#include "tools/osfile/osfile.h"

namespace handoff_test {
namespace {

using osfile::Bytes;

constexpr uint64_t kDtbAddr = 0x8F000000;
constexpr uint64_t kDtbMax = 0x100000;

std::string tree_source(const std::string &memory_node, const std::string &extra = "") {
  return "/dts-v1/;\n/ { model = \"t\"; #address-cells = <2>; #size-cells = <2>;\n  chosen { };\n" + memory_node +
         extra + "};\n";
}

const char kMemoryNode[] = "  memory@80000000 { device_type = \"memory\"; reg = <0x0 0x80000000 0x0 0x80000000>; };\n";

class OsMemTest : public HandoffTest {
 protected:
  void SetUp() override {
    HandoffTest::SetUp();
    ddr({{0x80000000, 0x80000000}});
    board.pcf().numbers["dtbloadaddr"] = kDtbAddr;
    board.pcf().numbers["rsvmem_size_high"] = 0x4000000;
    g_bt_os.files[BOOT_FILE_DTB].load_addr = kDtbAddr;
    g_bt_os.files[BOOT_FILE_DTB].max_size = kDtbMax;
    g_bt_os.files[BOOT_FILE_DTB].length = 0;
  }
  void place(const Bytes &dtb) {
    void *p = phys_to_ptr(kDtbAddr, dtb.size());
    ASSERT_NE(p, nullptr);
    std::memcpy(p, dtb.data(), dtb.size());
    g_bt_os.files[BOOT_FILE_DTB].length = dtb.size();
  }
  // The tree at the load address, as long as its header says.
  Bytes tree() {
    const uint8_t *p = static_cast<const uint8_t *>(phys_to_ptr(kDtbAddr, 64));
    const uint32_t total = fdt_totalsize(p);
    p = static_cast<const uint8_t *>(phys_to_ptr(kDtbAddr, total));
    return Bytes(p, p + total);
  }
  static int memory_node(const Bytes &t) {
    return fdt_node_offset_by_prop_value(t.data(), -1, "device_type", "memory", 7);
  }
  static Bytes prop(const Bytes &t, int node, const char *name) {
    int len = 0;
    const uint8_t *v = static_cast<const uint8_t *>(fdt_getprop(t.data(), node, name, &len));
    return v == nullptr ? Bytes{} : Bytes(v, v + len);
  }
};

TEST_F(OsMemTest, RegBecomesTheMapInTwoCellsAndCompatibleOsMem) {
  place(osfile::dtc_compile(tree_source(kMemoryNode)));
  fdt_mem_prepare();
  const Bytes t = tree();
  ASSERT_EQ(fdt_check_header(t.data()), 0);
  const int node = memory_node(t);
  ASSERT_GE(node, 0);
  EXPECT_EQ(prop(t, node, "reg"), (Bytes{0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0, 0, 0}));
  EXPECT_EQ(prop(t, node, "compatible"), (Bytes{'o', 's', '_', 'm', 'e', 'm', 0}));
  // Handed over at its own size: what it uses, not the working copy's room.
  EXPECT_EQ(g_bt_os.files[BOOT_FILE_DTB].length, t.size());
  EXPECT_EQ(fdt_pack(const_cast<uint8_t *>(t.data())), 0);
  EXPECT_EQ(fdt_totalsize(t.data()), t.size());
  EXPECT_TRUE(logged("Prepare cpu info for dtb boot\r\n"));
}

TEST_F(OsMemTest, OneCellRegIsReadAndWrittenInThirtyTwoBits) {
  board.pcf().numbers["memtype"] = 1;
  // 20 bytes: two entries and 4 bytes left over.
  place(osfile::dtc_compile(tree_source(
      "  memory { device_type = \"memory\"; reg = <0x80000000 0x40000000 0xC0000000 0x40000000 0x12345678>; };\n")));
  fdt_mem_prepare();
  const Bytes t = tree();
  const int node = memory_node(t);
  ASSERT_GE(node, 0);
  EXPECT_EQ(prop(t, node, "reg"), (Bytes{0x80, 0, 0, 0, 0x7C, 0, 0, 0}));
}

TEST_F(OsMemTest, TwoRangesAboveFourGibInOneCellKeepTheLowBits) {
  board.pcf().numbers["memtype"] = 1;
  ddr({{0x80000000, 0x10000000}, {0x880000000, 0x80000000}});
  mem_map_test_reset();
  place(osfile::dtc_compile(
      tree_source("  memory { device_type = \"memory\"; reg = <0x80000000 0x10000000 0x80000000 0x80000000>; };\n")));
  // The second entry reaches into the range at 0x880000000, whose start
  // keeps only its low 32 bits in one cell.
  fdt_mem_prepare();
  const Bytes t = tree();
  EXPECT_EQ(prop(t, memory_node(t), "reg"), (Bytes{0x80, 0, 0, 0, 0x10, 0, 0, 0, 0x80, 0, 0, 0, 0x70, 0, 0, 0}));
}

TEST_F(OsMemTest, NoMemoryNodeLeavesTheTreeAsItWas) {
  const Bytes before = osfile::dtc_compile(tree_source(""));
  place(before);
  fdt_mem_prepare();
  EXPECT_TRUE(logged("[ERROR] Find node by prop(device_type=memory) failed: FDT_ERR_NOTFOUND,-1\r\n"));
  EXPECT_TRUE(logged("[ERROR] Generate memory isolate info failed, ret -1\r\n"));
  EXPECT_TRUE(logged("[ERROR] Prepare fdt failed\r\n"));
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(g_bt_os.files[BOOT_FILE_DTB].length, before.size());
}

TEST_F(OsMemTest, OpenAndCloseWithoutAnEditNeverGrowTheTree) {
  // A padded tree (as QEMU dumps it) stays byte for byte when nothing changed.
  Bytes padded = osfile::dtc_compile(tree_source(kMemoryNode));
  const uint32_t used = fdt_totalsize(padded.data());
  padded.resize(used + 0x8000, 0);
  ASSERT_EQ(fdt_open_into(padded.data(), padded.data(), static_cast<int>(padded.size())), 0);
  place(padded);
  for (int i = 0; i < 3; ++i) fdt_close(fdt_open());
  EXPECT_EQ(tree(), padded);
  EXPECT_EQ(board.heap_stats().live_blocks, 0u);
  // After the edit it is packed to what it uses.
  fdt_mem_prepare();
  EXPECT_LT(tree().size(), used + 0x100);
}

TEST_F(OsMemTest, AnEditedTreeBeyondTheDtbAreaIsNotWrittenBack) {
  // The tree fills the dtb area: the edit would make it larger.
  const Bytes before = osfile::dtc_compile(tree_source(kMemoryNode));
  g_bt_os.files[BOOT_FILE_DTB].max_size = before.size();
  place(before);
  fdt_mem_prepare();
  EXPECT_EQ(tree(), before);
  char size[16];
  std::snprintf(size, sizeof size, "0x%zx", before.size());
  EXPECT_TRUE(log_has("exceeds the dtb area of " + std::string(size) + "\r\n"));
}

TEST_F(OsMemTest, AMapWithNoMemoryKeepsTheOldRegBesideOsMem) {
  // The reserved memory covers all the tree gives.
  board.pcf().numbers["rsvmem_size_high"] = 0x7FFFFFFF;
  place(osfile::dtc_compile(tree_source("  memory { device_type = \"memory\"; reg = <0x0 0xFFFFFFF0 0x0 0x10>; };\n")));
  fdt_mem_prepare();
  const Bytes t = tree();
  const int node = memory_node(t);
  EXPECT_EQ(prop(t, node, "reg"), (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0x10}));
  EXPECT_EQ(prop(t, node, "compatible"), (Bytes{'o', 's', '_', 'm', 'e', 'm', 0}));
  EXPECT_TRUE(logged("[ERROR] OS memory map holds no memory\r\n"));
  EXPECT_TRUE(logged("[ERROR] Failed to change fdt memory node, ret -2117074925\r\n"));
}

TEST_F(OsMemTest, DdrErrorWindowsAreCutAndFailedCoresReported) {
  board.pcf().numbers["ddr_isolate_enable"] = 1;
  board.pcf().numbers["cpu_isolate_enable"] = 1;
  g_ddr_err_list.count = 1;
  g_ddr_err_list.ranges[0] = {0x90000000, 0x100000};
  g_cpu_isol_info = CpuIsolateInfo{};
  g_cpu_isol_info.core_num = 300;
  g_cpu_isol_info.fail_num = 2;
  g_cpu_isol_info.core_map[0] = 1ull << 5;
  g_cpu_isol_info.core_map[3] = 1ull << (200 - 192);
  place(osfile::dtc_compile(tree_source(kMemoryNode)));
  fdt_mem_prepare();
  const Bytes t = tree();
  EXPECT_EQ(prop(t, memory_node(t), "reg"), (Bytes{0, 0, 0, 0, 0x80, 0,    0, 0, 0, 0, 0, 0, 0x10, 0,    0, 0,  //
                                                   0, 0, 0, 0, 0x90, 0x10, 0, 0, 0, 0, 0, 0, 0x6B, 0xF0, 0, 0}));
  ASSERT_EQ(board.ddr_isolate_protocol().saves.size(), 1u);
  EXPECT_EQ(board.ddr_isolate_protocol().saves[0].size(), 1u);
  EXPECT_TRUE(logged("isolate cpu@5\r\n"));
  EXPECT_TRUE(logged("isolate cpu@200\r\n"));
  EXPECT_FALSE(log_has("isolate cpu@6\r\n"));
  EXPECT_TRUE(logged("[ERROR] Failed to set core256 to isolation state, core256 does not exist\r\n"));
  EXPECT_TRUE(logged("[ERROR] Failed to set core299 to isolation state, core299 does not exist\r\n"));
  EXPECT_FALSE(log_has("core300"));
  // Reporting the cores changes nothing in the tree.
  EXPECT_EQ(tree(), t);
  g_cpu_isol_info = CpuIsolateInfo{};
}

// Header words that lie about the tree: whatever libfdt's own check refuses
// never reaches the firmware's open, and what is opened checks whole.
TEST_F(OsMemTest, ALyingTreeHeaderNeverReachesTheFirmware) {
  const Bytes good = osfile::dtc_compile(tree_source(kMemoryNode));
  const uint32_t total = fdt_totalsize(good.data());
  const struct {
    const char *name;
    uint32_t offset;
  } fields[] = {{"magic", 0},           {"totalsize", 4}, {"off_dt_struct", 8},      {"off_dt_strings", 12},
                {"off_mem_rsvmap", 16}, {"version", 20},  {"last_comp_version", 24}, {"size_dt_strings", 32},
                {"size_dt_struct", 36}};
  const uint32_t values[] = {0,     1,         16,         17,         39,         40,        total - 8,
                             total, total + 1, 0x7fffffff, 0x80000000, 0xfffffff0, 0xffffffff};
  uint32_t refused = 0;
  for (const auto &f : fields) {
    for (uint32_t v : values) {
      Bytes t = good;
      osfile::put_be32(t, f.offset, v);
      if (t == good) continue;
      const std::string what = std::string(f.name) + "=" + std::to_string(v);
      place(t);
      board.clear_calls();
      board.clear_log();
      void *copy = fdt_open();
      if (copy != nullptr) {
        EXPECT_EQ(fdt_check_header(t.data()), 0) << what;
        EXPECT_EQ(fdt_check_header(copy), 0) << what;
        fdt_close(copy);
        continue;
      }
      ++refused;
      EXPECT_EQ(board.call_count(BS_GROUP_FDT, BS_FDT_FDT_OPEN_INTO), 0u) << what;
      EXPECT_TRUE(log_has("[ERROR] fdt header check failed: ") || log_has("[ERROR] fdt size is ")) << what;
    }
  }
  EXPECT_GT(refused, 60u);
  EXPECT_EQ(board.heap_stats().live_blocks, 0u);
}

TEST_F(OsMemTest, ABadTreeEndsOnlyTheMemoryStep) {
  // The three headers that once corrupted memory inside the firmware's open.
  const Bytes good = osfile::dtc_compile(tree_source(kMemoryNode));
  const uint32_t total = fdt_totalsize(good.data());
  const struct {
    uint32_t offset;
    uint32_t value;
    const char *line;
  } cases[] = {
      {16, total, "[ERROR] fdt header check failed: off_mem_rsvmap\n\r"},
      {36, 0x7fffffff, "[ERROR] fdt header check failed: dt_struct\n\r"},
      {8, 0x80000000, "[ERROR] fdt header check failed: dt_struct\n\r"},
  };
  for (const auto &c : cases) {
    Bytes t = good;
    osfile::put_be32(t, c.offset, c.value);
    place(t);
    board.clear_log();
    fdt_mem_prepare();
    EXPECT_TRUE(logged(c.line)) << c.offset;
    EXPECT_TRUE(logged("[ERROR] Generate memory isolate info failed, ret -1\r\n"));
    EXPECT_TRUE(logged("[ERROR] Prepare fdt failed\r\n"));
    const uint8_t *p = static_cast<const uint8_t *>(phys_to_ptr(kDtbAddr, t.size()));
    EXPECT_EQ(Bytes(p, p + t.size()), t);
  }
}

// A version-16 tree lacks the header word the checks and the write-back
// read (size_dt_struct): it is refused like any other bad header, although
// libfdt itself would open it.
TEST_F(OsMemTest, AVersion16TreeIsRefused) {
  const Bytes t = osfile::dtc_compile(tree_source(kMemoryNode), "version-16 tree", 16);
  ASSERT_EQ(fdt_version(t.data()), 16u);
  ASSERT_EQ(fdt_check_header(t.data()), 0);
  place(t);
  EXPECT_EQ(fdt_open(), nullptr);
  EXPECT_TRUE(logged("[ERROR] fdt header check failed: version\n\r"));
  board.clear_log();
  fdt_mem_prepare();
  EXPECT_TRUE(logged("[ERROR] fdt header check failed: version\n\r"));
  EXPECT_TRUE(logged("[ERROR] Generate memory isolate info failed, ret -1\r\n"));
  EXPECT_TRUE(logged("[ERROR] Prepare fdt failed\r\n"));
  EXPECT_EQ(board.call_count(BS_GROUP_FDT, BS_FDT_FDT_OPEN_INTO), 0u);
  const uint8_t *p = static_cast<const uint8_t *>(phys_to_ptr(kDtbAddr, t.size()));
  EXPECT_EQ(Bytes(p, p + t.size()), t);
  EXPECT_EQ(board.heap_stats().live_blocks, 0u);
}

TEST_F(OsMemTest, TheTreeChosenFromADtbnContainerIsEdited) {
  const Bytes a = osfile::dtc_compile(tree_source(kMemoryNode, "  board { id = <1>; };\n"));
  const Bytes b = osfile::dtc_compile(tree_source(kMemoryNode, "  board { id = <2>; };\n"));
  place(osfile::build_dtbn({{{1, 0, 0, 0}, a}, {{2, 0, 0, 0}, b}}));
  board.pcf().numbers["multdtbmod"] = 1;
  board.pcf().arrays["multdtbsselectflag"] = {2, 0, 0, 0};
  ASSERT_EQ(orv_bt_select_dtb(&g_bt_os), 0u);
  fdt_mem_prepare();
  const Bytes t = tree();
  ASSERT_EQ(fdt_check_header(t.data()), 0);
  const int board_node = fdt_path_offset(t.data(), "/board");
  EXPECT_EQ(prop(t, board_node, "id"), (Bytes{0, 0, 0, 2}));
  EXPECT_EQ(prop(t, memory_node(t), "reg"), (Bytes{0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0, 0, 0}));
}

TEST_F(OsMemTest, ADtbnContainerLeftAsTheTreeCannotBeOpened) {
  const Bytes a = osfile::dtc_compile(tree_source(kMemoryNode));
  const Bytes container = osfile::build_dtbn({{{1, 0, 0, 0}, a}});
  place(container);
  fdt_mem_prepare();
  EXPECT_TRUE(logged("[ERROR] Generate memory isolate info failed, ret -1\r\n"));
  const uint8_t *p = static_cast<const uint8_t *>(phys_to_ptr(kDtbAddr, container.size()));
  EXPECT_EQ(Bytes(p, p + container.size()), container);
}

class AcpiMemTest : public HandoffTest {
 protected:
  void SetUp() override {
    HandoffTest::SetUp();
    ddr({{0x80000000, 0x40000000}, {0x880000000, 0x40000000}});
    board.pcf().numbers["rsvmem_size_high"] = 0x1000000;
  }
  Ranges fill() {
    DdrRange ranges[MEM_PHYS_RANGE_MAX];
    std::memset(ranges, 0xAA, sizeof ranges);
    const uint32_t n = acpi_mem_ranges_fill(ranges);
    Ranges out;
    for (uint32_t i = 0; i < n; ++i) out.push_back({ranges[i].base, ranges[i].size});
    for (uint32_t i = n; i < MEM_PHYS_RANGE_MAX; ++i) EXPECT_EQ(ranges[i].base | ranges[i].size, 0u);
    return out;
  }
};

TEST_F(AcpiMemTest, ReservedPairsAndTheTopAreCut) {
  board.pcf().arrays["resv_mem"] = {0x80000000, 0x100000, 0x880100000, 0x100000};
  acpi_mem_prepare();
  EXPECT_EQ(fill(), (Ranges{{0x80100000, 0x3FF00000}, {0x880000000, 0x100000}, {0x880200000, 0x3FE00000 - 0x1000000}}));
}

TEST_F(AcpiMemTest, AnOddResvMemHandsOverAllDdr) {
  board.pcf().arrays["resv_mem"] = {0x80000000, 0x100000, 0x880100000};
  acpi_mem_prepare();
  EXPECT_TRUE(logged("[ERROR] Reserved memory is not configured as required, num(3)\r\n"));
  EXPECT_TRUE(logged("[ERROR] Prepare memory resv mem init failed.\r\n"));
  EXPECT_EQ(fill(), (Ranges{{0x80000000, 0x40000000}, {0x880000000, 0x40000000}}));
}

TEST_F(AcpiMemTest, WithoutResvMemOnlyTheTopIsCut) {
  acpi_mem_prepare();
  EXPECT_EQ(fill(), (Ranges{{0x80000000, 0x40000000}, {0x880000000, 0x3F000000}}));
  EXPECT_TRUE(logged("Begin ddr isolate\r\n"));
}

TEST_F(AcpiMemTest, NoLayoutHandsOverNothing) {
  board.remove_op(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE);
  acpi_mem_prepare();
  EXPECT_TRUE(logged("[ERROR] Failed to get ddr size info\r\n"));
  EXPECT_TRUE(fill().empty());
}

}  // namespace
}  // namespace handoff_test

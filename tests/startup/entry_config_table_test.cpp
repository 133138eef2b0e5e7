// The entry point before BoardServices is known: finding the table in the
// configuration table, and the missing boot-services table.
#include <algorithm>

#include "loader/startup/tessarin_entry.h"
#include "tests/startup/startup_fixture.h"

namespace startup_test {
namespace {

constexpr EfiGuid kBoardGuid = BS_VENDOR_GUID_INIT;
// The board GUID with its last byte changed.
constexpr EfiGuid kOtherGuid = {0x98D71FFCu, 0x113Fu, 0x469Au, {0xA1, 0x76, 0xBF, 0x67, 0x89, 0x75, 0x01, 0x03}};

// One row to add to the configuration table. The GUID is held by pointer, so it must refer to an
// object that outlives the test parameters, as the constants above do.
struct Entry {
  const EfiGuid *guid;
  bool null_table;
};

struct MissingCase {
  const char *name;
  std::vector<Entry> entries;
};

// GoogleTest finds this overload through the namespace of MissingCase and uses it to show the
// parameter by name instead of as raw bytes.
void PrintTo(const MissingCase &c, std::ostream *os) {
  *os << c.name;
}

class EntryConfigTableTest : public BoardTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(EntryConfigTableTest, ConsoleLineAndReturnWithoutServiceCall) {
  board.uefi().clear_config_entries();
  for (const Entry &e : GetParam().entries) {
    board.uefi().add_config_entry(*e.guid, e.null_table ? nullptr : board.vendor_table());
  }
  // Calls made while the board was set up are dropped, so the check at the end sees just those of
  // the entry point.
  board.clear_calls();
  sim::RunOutcome out = sim::sim_run_boot(board, tessarin_entry);

  EXPECT_EQ(out.end, sim::RunEnd::kReturned);
  EXPECT_EQ(out.status, EFI_NOT_FOUND);
  EXPECT_EQ(out.console, std::vector<std::string>{"Can not find symbols, system will reboot.\r\n"});
  EXPECT_TRUE(out.log.empty());
  // The streamed message is evaluated only when the assertion fails, so calls()[0] is not reached
  // on an empty list.
  EXPECT_TRUE(board.calls().empty()) << "first call: group " << board.calls()[0].group;
}

// In the last case the board GUID appears twice, first with a null table and then with a valid
// one. Not found is still expected, so the search must not go on past the first match.
INSTANTIATE_TEST_SUITE_P(
    Missing, EntryConfigTableTest,
    ::testing::Values(MissingCase{"Empty", {}}, MissingCase{"OtherGuidOnly", {{&kOtherGuid, false}}},
                      MissingCase{"NullVendorTableFirst",
                                  {{&kOtherGuid, false}, {&kBoardGuid, true}, {&kBoardGuid, false}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoardTest, FoundAfterOtherEntriesTheBootRuns) {
  board.uefi().clear_config_entries();
  // A null table under another GUID must not stop the search, unlike one under the board GUID.
  board.uefi().add_config_entry(kOtherGuid, nullptr);
  board.uefi().add_config_entry(kBoardGuid, board.vendor_table());
  sim::RunOutcome out = sim::sim_run_boot_forked(board, tessarin_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kReset);
  ASSERT_FALSE(out.log.empty());
  EXPECT_EQ(out.log[0], "Begin to init pcfx\r\n");
  // The stages start right after this line.
  const auto boot = std::find(out.log.begin(), out.log.end(), "Boot entry\r\n");
  // Both iterators are checked with ASSERT because the line after "Boot entry" is dereferenced
  // next.
  ASSERT_NE(boot, out.log.end());
  ASSERT_NE(boot + 1, out.log.end());
  EXPECT_EQ(*(boot + 1), "[BOOT]:Execute g_bt_os.func.init\r\n");
}

TEST_F(BoardTest, NoBootServicesResetsThenReturns) {
  board.uefi().set_boot_services_present(false);
  sim::RunOutcome out = sim::sim_run_boot_forked(board, tessarin_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kReset);
  EXPECT_EQ(out.reset_type, 1u);
  ASSERT_FALSE(out.console.empty());
  EXPECT_EQ(out.console[0], "Can not find uefi service, system will reboot.\r\n");

  // With the reboot operation gone the reset cannot happen, so the entry point has to come back
  // with a status. The exact log comparison also shows that nothing ran after the failed reset.
  board.remove_op(BS_GROUP_RESET, BS_RESET_REBOOT);
  out = sim::sim_run_boot_forked(board, tessarin_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kReturned);
  EXPECT_EQ(out.status, EFI_UNSUPPORTED);
  EXPECT_EQ(out.log, (std::vector<std::string>{"System is reboot ...\r\n", "[ERROR] Failed to reset.\r\n"}));
  EXPECT_EQ(find_line(out.log, "Begin to init pcfx\r\n"), -1);
}

}  // namespace
}  // namespace startup_test

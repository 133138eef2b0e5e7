// The DDR test around the error addresses the firmware recorded: each
// address gets a window of up to 1 MiB on either side inside its DDR range;
// failing windows go to g_ddr_err_list, to be cut out of the OS memory.
#include "bounded/bounded.h"
#include "loader/boot/prepare/memory/mem_map.h"
#include "loader/startup/dfx.h"
#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kWindow = 0x100000;
constexpr uint32_t kErrorRecordRoom = 16;
constexpr uint32_t kErrorBufferSize = 384;
// A warning threshold, not a limit: windows past the tenth are still listed, up to DDR_ISOL_MAX.
constexpr uint32_t kWarnWindows = 10;
constexpr uint32_t kFailed = (uint32_t)-1;

uint64_t min_u64(uint64_t a, uint64_t b) {
  return a < b ? a : b;
}

// a lies in [base, base + length).
bool inside(uint64_t a, uint64_t base, uint64_t length) {
  // Testing a >= base first keeps the subtraction from wrapping, and base + length, which could
  // overflow, is never formed. A length of 0 contains nothing.
  return a >= base && a - base < length;
}

// The list holds only windows that failed, so an address near one that passed still gets a test of
// its own.
bool in_listed_window(uint64_t a) {
  for (uint32_t i = 0; i < g_ddr_err_list.count && i < DDR_ISOL_MAX; ++i) {
    const DdrRange &w = g_ddr_err_list.ranges[i];
    if (inside(a, w.base, w.size)) {
      log_print(LOG_NOTABLE,
                "DDR address 0x%llx is already tested in range 0x%llx - 0x%llx, no need to be tested again\r\n",
                (unsigned long long)a, (unsigned long long)w.base, (unsigned long long)(w.base + w.size));
      return true;
    }
  }
  return false;
}

// An address inside an OS load range, or within the 1 MiB around it that
// its DDR range holds, is not tested: the OS files are loaded there.
bool in_os_space(uint64_t a) {
  os_range_list_init();
  for (OsRangeNode *n = g_os_range_list.next; n != nullptr && n != &g_os_range_list; n = n->next) {
    uint64_t rb = 0;
    uint64_t rs = 0;
    if (ddr_range_find(n->base, &rb, &rs) != 0) {
      log_print(LOG_ERROR, "[ERROR] OS range get DDR phy base failed\r\n");
      return false;
    }
    const uint64_t lo = min_u64(n->base - rb, kWindow);
    const uint64_t range_end = rb + rs;
    // A configured size reaching past the address space ends there.
    const uint64_t size = min_u64(n->size, UINT64_MAX - n->base);
    const uint64_t os_end = n->base + size;
    const uint64_t hi = os_end < range_end ? min_u64(range_end - os_end, kWindow) : 0;
    if (inside(a, n->base - lo, lo + size + hi)) {
      log_print(LOG_NOTABLE, "WARNING: Find DDR error address(0x%llx) in OS loading space\r\n", (unsigned long long)a);
      return true;
    }
  }
  return false;
}

// The window to test around a; false (logged) when it is not to be tested.
bool test_window(uint64_t a, uint64_t *base, uint64_t *length) {
  if (get_ddr_range_info() == nullptr) {
    log_print(LOG_ERROR, "[ERROR] DDR ranges can not be null\r\n");
    return false;
  }
  if (in_os_space(a)) {
    return false;
  }
  const uint64_t top = get_ddr_top();
  const uint64_t reserved = get_reserve_mem_size();
  // Memory from limit upwards is reserved. A reserve as large as the top gives 0 instead of
  // wrapping, and then every address is refused.
  const uint64_t limit = top > reserved ? top - reserved : 0;
  if (a >= limit) {
    log_print(LOG_NOTABLE, "DDR address 0x%llx is in reserved memory range, no need to test\r\n",
              (unsigned long long)a);
    return false;
  }
  // Near the reserve the window stops at limit, so reserved memory is not tested. With limit
  // 0x80000000 and a at 0x7FFC0000, the base is 0x7FEC0000 and the length 0x140000. The check
  // above guarantees a < limit, so the subtraction cannot wrap.
  if (limit - a <= kWindow) {
    *base = a - min_u64(a, kWindow);
    *length = limit - *base;
    return true;
  }
  uint64_t rb = 0;
  uint64_t rs = 0;
  if (ddr_range_find(a, &rb, &rs) != 0) {
    log_print(LOG_ERROR, "[ERROR] Calculate DDR isolation range failed, DDR error address 0x%llx\r\n",
              (unsigned long long)a);
    return false;
  }
  // Each side is cut at the DDR range's edge: an address 0x40000 above the range's start, with
  // plenty of room above it, gets lo 0x40000 and hi 0x100000, a window of 0x140000 bytes.
  const uint64_t lo = min_u64(a - rb, kWindow);
  const uint64_t hi = min_u64(rb + rs - a, kWindow);
  *base = a - lo;
  *length = lo + hi;
  return true;
}

void warn_too_many(void) {
  log_print(LOG_ERROR, "[ERROR] WARNING: Too many ddr error addresses(%u), max is %u\r\n", g_ddr_err_list.count,
            kWarnWindows);
}

// Tests addresses in the order given and appends each failing window to g_ddr_err_list, whose
// count must be reset beforehand. The warning is logged at most once per call, either when the
// full list ends the loop or after it.
void test_addresses(const uint64_t *addresses, uint32_t count) {
  uint64_t base = 0;
  uint64_t length = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t a = addresses[i];
    // Checked before the write below, so count is a valid index there; the remaining addresses go
    // untested once the list is full.
    if (g_ddr_err_list.count >= DDR_ISOL_MAX) {
      warn_too_many();
      return;
    }
    if (in_listed_window(a)) {
      continue;
    }
    bool testable = test_window(a, &base, &length);
    // The ret shown here says whether a window was found, not how its memory test ended.
    log_print(LOG_PROGRESS, "DDR test 0x%llx addr 0x%llx, len 0x%llx, ret %d\r\n", (unsigned long long)a,
              (unsigned long long)base, (unsigned long long)length, testable ? 0 : -1);
    // The order matters: the memory test runs only on a window that test_window has accepted,
    // which keeps it off the OS load ranges and the reserve.
    if (testable && ddr_range_test(base, length) != 0) {
      g_ddr_err_list.ranges[g_ddr_err_list.count] = DdrRange{base, length};
      g_ddr_err_list.count++;
      log_print(LOG_NOTABLE, "DDR error address is 0x%llx, range 0x%llx - 0x%llx test failed, need to be isolated\r\n",
                (unsigned long long)a, (unsigned long long)base, (unsigned long long)(base + length));
    }
  }
  if (g_ddr_err_list.count > kWarnWindows) {
    warn_too_many();
  }
}

}  // namespace

int ddr_range_test(uint64_t base, uint64_t len) {
  auto range_test = bs_op<BsDdrIsolateRangeTestFn>(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST);
  if (range_test == nullptr) {
    return 0;
  }
  uint8_t errors[kErrorBufferSize] = {};
  // Goes in as the room in errors and comes back as the number of errors found. Only that number
  // is used; the records themselves are dropped.
  uint32_t count = kErrorRecordRoom;
  return (range_test(base, len, errors, &count) == 0 && count == 0) ? 0 : -1;
}

// Gets the recorded addresses in two steps, first their number and then the addresses into a heap
// block of that size, which is freed on each path after its allocation. A nonzero return means the
// addresses could not be obtained; failing memory still returns 0 and shows only in
// g_ddr_err_list.
uint32_t dfx_ddrtest(void) {
  if (ddr_isolate_enabled() == 0) {
    log_print(LOG_PROGRESS, "DDR isolate test disable\r\n");
    return 0;
  }
  log_print(LOG_PROGRESS, "Start DDR isolate test\r\n");
  auto num_get = bs_op<BsDdrIsolateAddrNumGetFn>(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_NUM_GET);
  if (num_get == nullptr) {
    log_print(LOG_PROGRESS, "DDR isolate addr num get func is NULL\n\r");
    return 0;
  }
  const uint32_t room = num_get();
  if (room == 0) {
    return 0;
  }
  log_print(LOG_PROGRESS, "DDR err_addr num is %u\r\n", room);
  // Computed in 64 bits: 0x20000000 addresses need 0x100000000 bytes, which 32 bits cannot hold.
  const uint64_t size = (uint64_t)room * sizeof(uint64_t);
  auto *addresses = static_cast<uint64_t *>(mem_malloc(size));
  if (addresses == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Failed to malloc to get ddr err addr\r\n");
    return kFailed;
  }
  (void)memset_s(addresses, size, size);
  // Passed in as the room and overwritten by the firmware with the number it delivered.
  uint32_t delivered = room;
  auto addr_get = bs_op<BsDdrIsolateAddrGetFn>(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_GET);
  if (addr_get == nullptr) {
    log_print(LOG_ERROR, "[ERROR] DDR isolate addr get func is NULL\n\r");
  }
  if (addr_get == nullptr || addr_get(addresses, &delivered) != 0) {
    mem_free(addresses);
    log_print(LOG_ERROR, "[ERROR] Can not find ddr error addr, err_num %u\r\n", delivered);
    return kFailed;
  }
  // Emptied only once the addresses are in hand; the earlier returns leave the list as it was.
  g_ddr_err_list.count = 0;
  // A firmware that claims more than the room it was given is read only as far as the room.
  test_addresses(addresses, delivered < room ? delivered : room);
  mem_free(addresses);
  return 0;
}

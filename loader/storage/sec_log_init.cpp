#include "bounded/bounded.h"
#include "loader/storage/flash.h"
#include "loader/storage/sec_log.h"
#include "loader/storage/sec_log_ctx.h"
#include "platform/platform.h"

namespace {

// Room for one value more than needed, so that a key with three values is
// told apart from one with two whatever the service does with the excess.
constexpr uint32_t kAreaAddrRoom = 3;

// Read one NAND area into its RAM copy; an unreadable area starts zeroed and
// so fails the header check.
void load_nand_area(uint32_t area, uint8_t *copy, uint64_t offset, uint64_t nand_part_size, uint64_t area_size) {
  if (mtd_read(copy, offset, offset + nand_part_size, area_size) == 0) {
    return;
  }
  log_print(LOG_NOTABLE, area == 0 ? "Can not read slog area0\r\n" : "Can not read slog area1\r\n");
  if (memset_s(copy, area_size, area_size) != EOK) {
    // Larger than one bounded fill: clear the part the log uses.
    (void)memset_s(copy, SEC_LOG_AREA_SPAN, SEC_LOG_AREA_SPAN);
  }
}

// Frees the RAM copies of an earlier NAND init, if any.
void release_ram_copies() {
  SecureLogCtx &c = g_sec_log;
  if (c.media != SEC_LOG_MEDIA_RAM || c.ram_area_size == 0) {
    return;
  }
  mem_free(reinterpret_cast<void *>(c.area_base[0]));
  mem_free(reinterpret_cast<void *>(c.area_base[1]));
  c.ram_area_size = 0;
}

// The two RAM copies of area_size bytes: those of an earlier init when they
// have that size, else new ones (the earlier ones freed once both exist).
[[nodiscard]] bool ram_copies(uint64_t area_size, uint8_t **copy0, uint8_t **copy1) {
  SecureLogCtx &c = g_sec_log;
  const bool have_copies = c.media == SEC_LOG_MEDIA_RAM && c.ram_area_size != 0;
  if (have_copies && c.ram_area_size == area_size) {
    *copy0 = reinterpret_cast<uint8_t *>(c.area_base[0]);
    *copy1 = reinterpret_cast<uint8_t *>(c.area_base[1]);
    return true;
  }
  uint8_t *first = static_cast<uint8_t *>(mem_malloc(area_size));
  if (first == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Slog malloc0 failed.\r\n");
    return false;
  }
  uint8_t *second = static_cast<uint8_t *>(mem_malloc(area_size));
  if (second == nullptr) {
    mem_free(first);
    log_print(LOG_ERROR, "[ERROR] Slog malloc1 failed.\r\n");
    return false;
  }
  release_ram_copies();
  *copy0 = first;
  *copy1 = second;
  return true;
}

[[nodiscard]] int setup_nand(const uint64_t offsets[SEC_LOG_AREAS]) {
  SecureLogCtx &c = g_sec_log;
  uint64_t area_size = 0;
  if (pcf_get_num("sb_log_area_size", &area_size) != 0) {
    log_print(LOG_ERROR, "[ERROR] Get slog size failed\r\n");
    return -1;
  }
  uint64_t nand_part_size = 0;
  if (pcf_get_num("sb_log_nand_all_size", &nand_part_size) != 0) {
    log_print(LOG_ERROR, "[ERROR] Get slog nand part size failed\r\n");
    // Without it the read may use exactly the area it reads.
    nand_part_size = area_size;
  }
  if (c.ready == 1) {
    log_print(LOG_PROGRESS, "Sec log is already inited\r\n");
  }
  // Every record slot of an area must lie inside its RAM copy.
  if (area_size < SEC_LOG_AREA_SPAN) {
    log_print(LOG_ERROR, "[ERROR] Slog area size 0x%lx is smaller than 0x%x\r\n", static_cast<unsigned long>(area_size),
              SEC_LOG_AREA_SPAN);
    return -1;
  }
  uint8_t *copy0 = nullptr;
  uint8_t *copy1 = nullptr;
  if (!ram_copies(area_size, &copy0, &copy1)) {
    return -1;
  }
  load_nand_area(0, copy0, offsets[0], nand_part_size, area_size);
  load_nand_area(1, copy1, offsets[1], nand_part_size, area_size);
  c.area_base[0] = reinterpret_cast<uintptr_t>(copy0);
  c.area_base[1] = reinterpret_cast<uintptr_t>(copy1);
  c.media = SEC_LOG_MEDIA_RAM;
  c.ram_area_size = area_size;
  return 0;
}

}  // namespace

int sec_log_init(void) {
  SecureLogCtx &c = g_sec_log;
  uint64_t addr[kAreaAddrRoom] = {};
  if (pcf_get_array("sb_log_area_addr", addr, kAreaAddrRoom) != SEC_LOG_AREAS) {
    log_print(LOG_PROGRESS, "Not support sec log.\r\n");
    return 0;
  }
  const uint64_t offsets[SEC_LOG_AREAS] = {addr[0] & 0xFFFFFFFFu, addr[1] & 0xFFFFFFFFu};

  uint64_t media_type = 0;
  if (pcf_get_num("sb_log_media_type", &media_type) != 0 || media_type == 0) {
    if (c.ready == 1) {
      log_print(LOG_PROGRESS, "Sec log is already inited\r\n");
    }
    release_ram_copies();
    c.area_base[0] = offsets[0];
    c.area_base[1] = offsets[1];
    c.media = SEC_LOG_MEDIA_NOR;
  } else {
    const int ret = setup_nand(offsets);
    if (ret != 0) {
      return ret;
    }
  }

  c.max_records = SEC_LOG_MAX_RECORDS;
  for (uint32_t area = 0; area < SEC_LOG_AREAS; ++area) {
    c.first_record[area] = c.area_base[area] + SEC_LOG_HEADER_SIZE;
  }
  c.read = slog_media_read;
  c.write = slog_media_write;
  c.time = sec_log_time_stamp;

  uint32_t ret = sec_log_info_load();
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Sec log init info load err, 0x%x\r\n", ret);
    return static_cast<int>(ret);
  }
  ret = sec_log_info_check();
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Log info chk proc err, 0x%x\r\n", ret);
    return static_cast<int>(ret);
  }
  c.ready = 1;
  log_print(LOG_PROGRESS, "Sec log init success\r\n");
  return 0;
}

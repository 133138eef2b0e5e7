#include "loader/devices/time_stats.h"

#include "bounded/bounded.h"
#include "platform/platform.h"

TimeStats *g_time_stats = nullptr;

namespace {

const char *const kFileNames[] = {"kernel", "initrd", "dtb", "ospkg"};
constexpr uint32_t kFileCount = sizeof(kFileNames) / sizeof(kFileNames[0]);

TimeStats *time_stats_create(void) {
  auto *handle = static_cast<TimeStats *>(mem_malloc(sizeof(TimeStats)));
  if (handle == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Time statistics module alloc handle memory failed\r\n");
    return nullptr;
  }
  (void)memset_s(handle, sizeof(TimeStats), sizeof(TimeStats));
  const uint64_t marks_size = (uint64_t)TIME_STATS_CAPACITY * sizeof(TimeStatsDot);
  auto *marks = static_cast<TimeStatsDot *>(mem_malloc(marks_size));
  if (marks == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Time statistics module alloc dot memory failed\r\n");
    mem_free(handle);
    return nullptr;
  }
  (void)memset_s(marks, marks_size, marks_size);
  handle->marks = marks;
  handle->capacity = TIME_STATS_CAPACITY;
  handle->time_op = get_time_stamp;
  handle->enable = time_stats_initial_enable();
  return handle;
}

}  // namespace

void time_stats_init(void) {
  if (g_time_stats != nullptr) {
    log_print(LOG_ERROR, "[ERROR] Time statistics module already init\r\n");
  } else {
    g_time_stats = time_stats_create();
  }
  time_stats_add_dot("TessarinEntry");
}

uint32_t time_stats_check(void) {
  if (g_time_stats == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Time statistics module check failed, handle not init\r\n");
    return 0;
  }
  return g_time_stats->enable;
}

void time_stats_add_dot(const char *name) {
  if (time_stats_check() == 0) {
    return;
  }
  TimeStats *h = g_time_stats;
  if (h->count >= h->capacity) {
    log_print(LOG_ERROR, "[ERROR] Time statistics module add dot failed, reach end(%u, %u) of buffer\r\n", h->count,
              h->capacity);
    return;
  }
  TimeStatsDot *dot = &h->marks[h->count];
  // A name that cannot be copied leaves an empty one; the mark still counts.
  (void)strncpy_s(dot->name, sizeof(dot->name), name, sizeof(dot->name) - 1);
  if (h->time_op != nullptr) {
    dot->time = h->time_op();
  }
  h->count++;
}

void time_stats_file_dot(uint32_t which, uint32_t file, const char *stage) {
  if (file < 1 || file > kFileCount) {
    return;
  }
  char name[TIME_STATS_NAME_LEN] = {};
  int r = sprintf_s(name, sizeof(name), which == 1 ? "%s_%s_start" : "%s_%s_end", kFileNames[file - 1], stage);
  if (r < 0) {
    log_print(LOG_ERROR, "[ERROR] Format time dot file check list failed [0x%x]\r\n", (unsigned)r);
    return;
  }
  time_stats_add_dot(name);
}

TimeStatsDot *time_stats_get_dot_by_name(const TimeStats *handle, const char *name) {
  for (uint32_t i = 0; i < handle->count && i < handle->capacity; ++i) {
    if (str_cmp(handle->marks[i].name, name) == 0) {
      return &handle->marks[i];
    }
  }
  log_print(LOG_ERROR, "[ERROR] Time statistics module get dot by name %s failed\r\n", name);
  return nullptr;
}

uint64_t time_stats_cost(const char *from, const char *to) {
  if (time_stats_check() == 0) {
    return 0;
  }
  const TimeStatsDot *a = time_stats_get_dot_by_name(g_time_stats, from);
  const TimeStatsDot *b = time_stats_get_dot_by_name(g_time_stats, to);
  if (a == nullptr || b == nullptr) {
    return 0;
  }
  return b->time - a->time;
}

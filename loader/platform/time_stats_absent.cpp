// The time statistics are switched off and not built yet: marks record
// nothing and every cost is 0.
#include "loader/platform/time_stats.h"

void time_stats_init(void) {}

uint32_t time_stats_check(void) { return 0; }

void time_stats_add_dot(const char *name) { (void)name; }

void time_stats_file_dot(uint32_t which, uint32_t file, const char *stage) {
  (void)which;
  (void)file;
  (void)stage;
}

uint64_t time_stats_cost(const char *from, const char *to) {
  (void)from;
  (void)to;
  return 0;
}

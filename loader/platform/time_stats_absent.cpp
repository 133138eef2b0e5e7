// The time statistics are switched off and not built yet: marks record
// nothing.
#include "loader/platform/time_stats.h"

void time_stats_file_dot(uint32_t which, uint32_t file, const char *stage) {
  (void)which;
  (void)file;
  (void)stage;
}

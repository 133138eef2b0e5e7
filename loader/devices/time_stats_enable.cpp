// Nothing in this system switches the time statistics on.
#include "loader/devices/time_stats.h"

uint32_t time_stats_initial_enable(void) {
  return 0;
}

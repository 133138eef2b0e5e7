// Time statistics: named time marks and the costs between them.
#ifndef TESSARIN_LOADER_PLATFORM_TIME_STATS_H
#define TESSARIN_LOADER_PLATFORM_TIME_STATS_H

#include <stdint.h>

// Creates the module (switched off) and adds the mark "TessarinEntry".
void time_stats_init(void);
// The enable word; 0 with a line when the module was never created.
uint32_t time_stats_check(void);
void time_stats_add_dot(const char *name);
// Mark the start (which 1) or end of a file's "load" or "check" stage.
void time_stats_file_dot(uint32_t which, uint32_t file, const char *stage);
// to - from in time-stamp units; 0 when off or a mark is missing.
uint64_t time_stats_cost(const char *from, const char *to);

#endif

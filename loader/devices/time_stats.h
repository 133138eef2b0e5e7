// Time statistics: named time marks and the costs between them. Recording
// happens only while the enable word is nonzero; the module is created with
// the word from time_stats_initial_enable, which this system keeps at 0.
#ifndef TESSARIN_LOADER_PLATFORM_TIME_STATS_H
#define TESSARIN_LOADER_PLATFORM_TIME_STATS_H

#include <stdint.h>

#define TIME_STATS_CAPACITY 100u
#define TIME_STATS_NAME_LEN 64u

struct TimeStatsDot {
  char name[TIME_STATS_NAME_LEN];
  uint64_t time;
};

struct TimeStats {
  uint32_t enable;
  uint32_t count;
  uint32_t capacity;
  TimeStatsDot *marks;
  uint64_t (*time_op)(void);
};

// Null until the creation succeeds; never freed.
extern TimeStats *g_time_stats;

// Creates the module and adds the mark "TessarinEntry".
void time_stats_init(void);
// The enable word; 0 with a line when the module was never created.
uint32_t time_stats_check(void);
void time_stats_add_dot(const char *name);
// Mark the start (which 1) or end of a file's "load" or "check" stage;
// file 1 kernel, 2 initrd, 3 dtb, 4 ospkg, others add nothing.
void time_stats_file_dot(uint32_t which, uint32_t file, const char *stage);
// to - from in time-stamp units; 0 when off or a mark is missing.
uint64_t time_stats_cost(const char *from, const char *to);
// The first mark recorded under name, or null with a line.
TimeStatsDot *time_stats_get_dot_by_name(const TimeStats *handle, const char *name);

// The enable word a new module starts with (its own file, so that a test
// build can link another).
uint32_t time_stats_initial_enable(void);

#endif

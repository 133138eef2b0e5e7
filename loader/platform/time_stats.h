// Time statistics marks of the loading loop.
#ifndef TESSARIN_LOADER_PLATFORM_TIME_STATS_H
#define TESSARIN_LOADER_PLATFORM_TIME_STATS_H

#include <stdint.h>

// Mark the start (which 1) or end of a file's "load" or "check" stage.
void time_stats_file_dot(uint32_t which, uint32_t file, const char *stage);

#endif

// The application's version text and build date and time, fixed by the build.
#ifndef TESSARIN_LOADER_STARTUP_BUILD_INFO_H
#define TESSARIN_LOADER_STARTUP_BUILD_INFO_H

const char *build_version_text(void);
// "Apr 14 2022"
const char *build_date_text(void);
// "22:01:25"
const char *build_time_text(void);

#endif

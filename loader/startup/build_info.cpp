// The only file that sees the build's version and date inputs.
#include "loader/startup/build_info.h"

#include "build_info_values.h"

const char *build_version_text(void) {
  return TESSARIN_VERSION_TEXT;
}

const char *build_date_text(void) {
  return TESSARIN_BUILD_DATE;
}

const char *build_time_text(void) {
  return TESSARIN_BUILD_TIME;
}

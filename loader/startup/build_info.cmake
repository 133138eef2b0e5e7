# The banner's version text and build date and time are inputs of the build.
# They reach one product file only (build_info.cpp) through a generated header,
# so changing them rebuilds that file alone.
#
#   TESSARIN_VERSION_TEXT  version text (default "0621")
#   TESSARIN_BUILD_DATE    date as "Mmm dd yyyy" (day padded with a space)
#   TESSARIN_BUILD_TIME    time as "hh:mm:ss"
#
# An empty date or time is derived: from SOURCE_DATE_EPOCH (UTC) when that is
# set in the configure environment, else a fixed default, so that two builds
# of one commit print the same banner and transcripts compare.
set(TESSARIN_DEFAULT_VERSION "0621" CACHE INTERNAL "")
set(TESSARIN_DEFAULT_BUILD_DATE "Dec 21 2026" CACHE INTERNAL "")
set(TESSARIN_DEFAULT_BUILD_TIME "00:00:00" CACHE INTERNAL "")

set(TESSARIN_VERSION_TEXT "${TESSARIN_DEFAULT_VERSION}" CACHE STRING "Version text of the start-up banner")
set(TESSARIN_BUILD_DATE "" CACHE STRING "Build date of the banner (empty: derived)")
set(TESSARIN_BUILD_TIME "" CACHE STRING "Build time of the banner (empty: derived)")

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) itself honours SOURCE_DATE_EPOCH.
  string(TIMESTAMP tessarin_epoch_month "%b" UTC)
  string(TIMESTAMP tessarin_epoch_day "%d" UTC)
  string(TIMESTAMP tessarin_epoch_year "%Y" UTC)
  string(REGEX REPLACE "^0" " " tessarin_epoch_day "${tessarin_epoch_day}")
  set(tessarin_derived_date "${tessarin_epoch_month} ${tessarin_epoch_day} ${tessarin_epoch_year}")
  string(TIMESTAMP tessarin_derived_time "%H:%M:%S" UTC)
else()
  set(tessarin_derived_date "${TESSARIN_DEFAULT_BUILD_DATE}")
  set(tessarin_derived_time "${TESSARIN_DEFAULT_BUILD_TIME}")
endif()

set(TESSARIN_BANNER_VERSION "${TESSARIN_VERSION_TEXT}")
set(TESSARIN_BANNER_DATE "${TESSARIN_BUILD_DATE}")
if(TESSARIN_BANNER_DATE STREQUAL "")
  set(TESSARIN_BANNER_DATE "${tessarin_derived_date}")
endif()
set(TESSARIN_BANNER_TIME "${TESSARIN_BUILD_TIME}")
if(TESSARIN_BANNER_TIME STREQUAL "")
  set(TESSARIN_BANNER_TIME "${tessarin_derived_time}")
endif()
# Visible to the tests, which compare transcripts with the banner they expect.
set(TESSARIN_BANNER_VERSION "${TESSARIN_BANNER_VERSION}" CACHE INTERNAL "")
set(TESSARIN_BANNER_DATE "${TESSARIN_BANNER_DATE}" CACHE INTERNAL "")
set(TESSARIN_BANNER_TIME "${TESSARIN_BANNER_TIME}" CACHE INTERNAL "")

set(tessarin_build_info_dir ${CMAKE_BINARY_DIR}/generated/build_info)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_info_values.h.in
               ${tessarin_build_info_dir}/build_info_values.h @ONLY)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/build_info.cpp
                            PROPERTIES INCLUDE_DIRECTORIES ${tessarin_build_info_dir})

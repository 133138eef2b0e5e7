# Product code is freestanding C++: no exceptions, no RTTI, warnings are errors.
set(TESSARIN_PRODUCT_FLAGS
  -Wall -Wextra -Werror -Wshadow -Wformat=2 -Wno-format-nonliteral
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
  # No hosted C++ library headers: a product file that includes one fails to build.
  -nostdinc++)

set_property(GLOBAL PROPERTY TESSARIN_PRODUCT_LIBS "")

# tessarin_product_library(<name> <sources...>): a static product library with
# the repository root on its include path, checked by the undefined-symbol test.
function(tessarin_product_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TESSARIN_PRODUCT_FLAGS})
  set_property(GLOBAL APPEND PROPERTY TESSARIN_PRODUCT_LIBS ${name})
endfunction()

# tessarin_gtest(<name> <sources...> LIBS <libs...>): one test executable,
# its cases registered with CTest.
function(tessarin_gtest name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

# Adds every subdirectory of the current one that has its own CMakeLists.txt:
# each is one concern, and adding one needs no edit here.
macro(tessarin_add_subdirectories)
  file(GLOB _sub_dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_dir ${_sub_dirs})
    if(IS_DIRECTORY ${_dir} AND EXISTS ${_dir}/CMakeLists.txt)
      add_subdirectory(${_dir})
    endif()
  endforeach()
endmacro()

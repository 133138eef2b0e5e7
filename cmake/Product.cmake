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

# tessarin_product_fuzz_build(<name>): with TESSARIN_FUZZ under clang,
# <name>_fuzz: the product library's sources again with coverage
# instrumentation, linking the fuzz builds of the product libraries the
# library links. A test build: only the fuzzers link it. Call it in the
# library's own folder once its sources are complete (source-file properties
# belong to a folder).
function(tessarin_product_fuzz_build name)
  if(NOT TESSARIN_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  get_target_property(sources ${name} SOURCES)
  add_library(${name}_fuzz STATIC ${sources})
  target_include_directories(${name}_fuzz PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name}_fuzz PRIVATE ${TESSARIN_PRODUCT_FLAGS} -fsanitize=fuzzer-no-link)
  foreach(kind LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${name} ${kind})
    set(mapped)
    foreach(item IN LISTS items)
      # A library that has a fuzz build links that one instead (decided at
      # generation, when every library exists).
      if(item MATCHES "^\\$<TARGET_NAME_IF_EXISTS:([A-Za-z0-9_]+)>$")
        set(lib ${CMAKE_MATCH_1})
        list(APPEND mapped "$<IF:$<TARGET_EXISTS:${lib}_fuzz>,${lib}_fuzz,${item}>")
      elseif(item MATCHES "^[A-Za-z0-9_]+$")
        list(APPEND mapped "$<IF:$<TARGET_EXISTS:${item}_fuzz>,${item}_fuzz,${item}>")
      elseif(item)
        list(APPEND mapped "${item}")
      endif()
    endforeach()
    set_property(TARGET ${name}_fuzz PROPERTY ${kind} "${mapped}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TESSARIN_PRODUCT_FUZZ_LIBS ${name}_fuzz)
endfunction()

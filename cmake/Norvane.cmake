# Helpers shared by every module. Sources are globbed so that adding a file
# needs no edit here; CONFIGURE_DEPENDS re-globs on each build.

set(NORVANE_SOURCES_DIR ${CMAKE_SOURCE_DIR}/Sources)
set(NORVANE_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/Resources)

# Shared precompiled headers, built once and reused by every library and test
# executable: most of a translation unit's compile time goes to nlohmann-json
# and GoogleTest. Flags and definitions must match the users', so these link
# the same interface targets.
set(NORVANE_COMMON_PCH <nlohmann/json.hpp> <string> <string_view> <vector> <map> <set>
    <optional> <variant> <functional> <memory> <mutex> <chrono> <algorithm>)
add_library(norvane_lib_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_include_directories(norvane_lib_pch PRIVATE ${NORVANE_SOURCES_DIR})
target_link_libraries(norvane_lib_pch PRIVATE nlohmann_json::nlohmann_json PkgConfig::UTF8PROC Threads::Threads)
target_precompile_headers(norvane_lib_pch PRIVATE ${NORVANE_COMMON_PCH})

# norvane_module(<Name> [NO_PCH] [EXCLUDE <regex>] [DEPS <targets>...])
# One static library per folder under Sources/. Headers are included as
# "<Module>/<path>.hpp". The module's Qt views (Sources/<Name>/Views/) are not
# part of it: norvane_views_module builds them as a library of their own.
function(norvane_module name)
  cmake_parse_arguments(ARG "NO_PCH" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${NORVANE_SOURCES_DIR}/${name}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/Sources/${name}/Views/")
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${NORVANE_SOURCES_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(NOT ARG_NO_PCH)
      target_precompile_headers(${name} REUSE_FROM norvane_lib_pch)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${NORVANE_SOURCES_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# norvane_tests(<Module> [LIBRARY <target>] [DEPS <targets>...])
# One GoogleTest executable per module from Tests/<Module>Tests, registered
# with CTest test by test so that ctest -j spreads them over the cores.
# LIBRARY names the library under test when it is not named as the module.
function(norvane_tests name)
  if(NOT NORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LIBRARY" "DEPS" ${ARGN})
  if(NOT ARG_LIBRARY)
    set(ARG_LIBRARY ${name})
  endif()
  set(dir ${CMAKE_SOURCE_DIR}/Tests/${name}Tests)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}Tests ${srcs})
  target_include_directories(${name}Tests PRIVATE ${dir})
  target_link_libraries(${name}Tests PRIVATE ${ARG_LIBRARY} ${ARG_DEPS} NorvaneTestSupport
                        GTest::gmock GTest::gtest_main)
  target_precompile_headers(${name}Tests REUSE_FROM norvane_test_pch)
  gtest_discover_tests(${name}Tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "NORVANE_LOG_STDERR=0")
endfunction()

# Helpers shared by the tests, the benchmarks and the fuzz programs, in
# Tests/TestSupport and included as "TestSupport/<name>.hpp". Header-only: a
# program links the modules whose helpers it includes. A helper that only one
# module's tests use stays in that module's test folder.
add_library(NorvaneTestSupport INTERFACE)
target_include_directories(NorvaneTestSupport INTERFACE ${CMAKE_SOURCE_DIR}/Tests)
# The checkout's folders go into this one object only (TestSupport/Paths.hpp),
# so that every other test object is the same in any checkout and is served
# from the compile cache.
add_library(NorvaneTestPaths STATIC ${CMAKE_SOURCE_DIR}/Tests/TestSupport/Paths.cpp)
target_include_directories(NorvaneTestPaths PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
target_compile_definitions(NorvaneTestPaths PRIVATE
  NORVANE_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/Tests/Fixtures"
  NORVANE_RESOURCES_DIR="${NORVANE_RESOURCES_DIR}")
target_link_libraries(NorvaneTestSupport INTERFACE NorvaneTestPaths)

# norvane_bench(<name> <source> [OWN_MAIN] [LABELS <labels>...] [DEPS <targets>...])
# A Google Benchmark program; OWN_MAIN for one whose source has its main (a
# Qt program makes its application there). The test build compiles it too and runs it once
# as the CTest test bench.<name> (label bench, plus LABELS), each benchmark
# for a single iteration where it leaves the count to the library, so that a
# benchmark that no longer builds or crashes fails `make test`; figures are
# read from `make bench` only. That single run sets NORVANE_BENCH_SMOKE, for a
# benchmark whose fixed amount of work is too much for that single run.
function(norvane_bench name source)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "LABELS;DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} NorvaneTestSupport benchmark::benchmark)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
  if(NORVANE_BUILD_TESTS)
    add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0)
    set_tests_properties(bench.${name} PROPERTIES
      LABELS "bench;${ARG_LABELS}" ENVIRONMENT "NORVANE_LOG_STDERR=0;NORVANE_BENCH_SMOKE=1"
      TIMEOUT 120)
  endif()
endfunction()

if(NORVANE_BUILD_TESTS)
  add_library(norvane_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
  target_include_directories(norvane_test_pch PRIVATE ${NORVANE_SOURCES_DIR})
  target_link_libraries(norvane_test_pch PRIVATE nlohmann_json::nlohmann_json PkgConfig::UTF8PROC
                        Threads::Threads GTest::gmock)
  target_precompile_headers(norvane_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>
                            ${NORVANE_COMMON_PCH} <thread> <filesystem> <fstream>)
endif()

# norvane_copy_resources(<target>)
# Copies every resource bundle under Resources/ (folders named *.bundle) into
# the folder the target's program is built in, where the program finds them at
# run time. The copy is refreshed whenever a bundle file changes; programs
# built into one folder share one copy step.
file(GLOB_RECURSE NORVANE_RESOURCE_FILES CONFIGURE_DEPENDS ${NORVANE_RESOURCES_DIR}/*.bundle/*)
function(norvane_copy_resources target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()
  string(MAKE_C_IDENTIFIER "norvane_resources_${dir}" copy_target)
  if(NOT TARGET ${copy_target})
    file(GLOB bundles LIST_DIRECTORIES true ${NORVANE_RESOURCES_DIR}/*.bundle)
    set(commands "")
    foreach(bundle IN LISTS bundles)
      get_filename_component(bundle_name ${bundle} NAME)
      list(APPEND commands
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}/${bundle_name}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${bundle} ${dir}/${bundle_name})
    endforeach()
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${copy_target}.stamp)
    add_custom_command(OUTPUT ${stamp}
      ${commands}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${NORVANE_RESOURCE_FILES}
      COMMENT "Copying resource bundles beside the programs in ${dir}"
      VERBATIM)
    add_custom_target(${copy_target} DEPENDS ${stamp})
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()

# The information dictionary: the version and build of this build as
# "Info.json", which every program reads from its own folder.
set(NORVANE_BUILD_VERSION "1" CACHE STRING "Build number written into Info.json")
configure_file(${CMAKE_SOURCE_DIR}/cmake/Info.json.in ${CMAKE_BINARY_DIR}/Info.json @ONLY)

# norvane_info_dictionary(<target>)
# Copies Info.json into the folder the target's program is built in; programs
# built into one folder share one copy step.
function(norvane_info_dictionary target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()
  string(MAKE_C_IDENTIFIER "norvane_info_${dir}" copy_target)
  if(NOT TARGET ${copy_target})
    add_custom_command(OUTPUT ${dir}/Info.json
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/Info.json ${dir}/Info.json
      DEPENDS ${CMAKE_BINARY_DIR}/Info.json
      COMMENT "Copying Info.json beside the programs in ${dir}"
      VERBATIM)
    add_custom_target(${copy_target} DEPENDS ${dir}/Info.json)
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()

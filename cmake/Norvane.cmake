# Helpers shared by every module. Sources are globbed so that adding a file
# needs no edit here; CONFIGURE_DEPENDS re-globs on each build.

set(NORVANE_SOURCES_DIR ${CMAKE_SOURCE_DIR}/Sources)
set(NORVANE_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/Resources)

# norvane_module(<Name> [EXCLUDE <regex>] [DEPS <targets>...])
# One static library per folder under Sources/. Headers are included as
# "<Module>/<path>.hpp".
function(norvane_module name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${NORVANE_SOURCES_DIR}/${name}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${NORVANE_SOURCES_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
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
  target_include_directories(${name}Tests PRIVATE ${CMAKE_SOURCE_DIR}/Tests ${dir})
  target_link_libraries(${name}Tests PRIVATE ${ARG_LIBRARY} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}Tests PRIVATE
    NORVANE_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/Tests/Fixtures"
    NORVANE_RESOURCES_DIR="${NORVANE_RESOURCES_DIR}")
  gtest_discover_tests(${name}Tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "NORVANE_LOG_STDERR=0")
endfunction()

# norvane_bench(<name> <source> [DEPS <targets>...])
function(norvane_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY NORVANE_BENCHMARKS ${name})
endfunction()

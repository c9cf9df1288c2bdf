# Build speed: unity builds and the fastest linker on the machine.
#
# A unity build compiles a target's sources in batches of
# CORVANTILE_UNITY_BATCH, one translation unit a batch, so the headers every
# source includes (GoogleTest, nlohmann/json, Asio, fmt) are parsed,
# instantiated and optimised once a batch rather than once a source. The
# sources of a batch share one unit: a library's helpers in anonymous
# namespaces need names of their own, and each test file keeps its helpers
# in a namespace named after the file (using-directives included). A target
# or source that cannot share a unit says why beside its UNITY_BUILD OFF or
# SKIP_UNITY_BUILD_INCLUSION.
option(CORVANTILE_UNITY "Compile each target's sources in batches (unity build)" ON)
set(CORVANTILE_UNITY_BATCH 8 CACHE STRING "Sources compiled together in one unity unit")
# A GoogleTest executable compiles in batches of up to 45 sources: its files
# share most of what they instantiate (assertions, printers, JSON, strings),
# which a large unit optimises once (the core tests took 41 % less CPU in one
# unit than in batches of 8), while a unit holding a whole executable that
# grows with every test would bound the build on a 2-core machine (the core
# tests' one unit reached 400 s of one core). A developer who edits one test
# file again and again may set a smaller batch to rebuild less at each change;
# 0 puts each executable in one unit.
set(CORVANTILE_TEST_UNITY_BATCH 45 CACHE STRING "Sources of a test executable compiled together (0: all)")
if(CORVANTILE_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${CORVANTILE_UNITY_BATCH})
  # In a unity unit every source is an included file: GCC then warns that the
  # coroutine frames of file-local lambdas hold fields of no linkage.
  add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endif()

# mold links the test and benchmark executables several times faster than ld.
find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
endif()

# The single-file programs (outside tools, benchmarks) share one precompiled
# header of nlohmann/json, fmt and the standard library: each of them is one
# small unit, where reading those headers is a large part of its time. GCC
# refuses a precompiled header made with a macro that its user lacks, so the
# header is made by a target of its own with only the definitions that every
# user has (NDEBUG, FMT_SHARED). The units of the test executables, larger,
# gain nothing measurable from one and do without.
# The outside tools of the tests compile at the tests' optimisation level (see
# below), so they share a header of their own, made at that level.
# Outside the tests the single-file programs are the benchmarks, each one unit
# at -O3: their header also holds Google Benchmark and the standard headers
# that most of them reach (eight of them took about 4 % less CPU with it).
function(corvantile_shared_pch target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  corvantile_is_test_folder(${CMAKE_CURRENT_SOURCE_DIR} in_tests)
  set(headers <string> <string_view> <vector> <optional> <memory> <map> <functional> <filesystem>
    <nlohmann/json.hpp> <fmt/format.h>)
  set(libraries nlohmann_json::nlohmann_json fmt::fmt)
  if(in_tests)
    set(pch corvantile_test_program_pch)
  else()
    set(pch corvantile_program_pch)
    list(APPEND headers <algorithm> <atomic> <chrono> <mutex> <random> <ranges> <set> <span> <sstream>
      <unordered_map> <variant> <benchmark/benchmark.h>)
    list(APPEND libraries benchmark::benchmark)
  endif()
  if(NOT TARGET ${pch})
    # The benchmarks' header is built with them, outside `all`.
    if(in_tests)
      add_library(${pch} OBJECT ${PROJECT_SOURCE_DIR}/cmake/program_pch.cpp)
    else()
      add_library(${pch} OBJECT EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/program_pch.cpp)
    endif()
    # The same warnings as its users: -Wpedantic changes the predefined macros.
    target_link_libraries(${pch} PRIVATE ${libraries} corvantile_warnings)
    target_precompile_headers(${pch} PRIVATE ${headers})
    if(in_tests)
      target_compile_options(${pch} PRIVATE ${CORVANTILE_TEST_COMPILE_OPTIONS})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
  # The header's own libraries, whose definitions (FMT_SHARED) it is made with.
  target_link_libraries(${target} PRIVATE ${libraries})
endfunction()

# The test code (GoogleTest executables, outside tools, test doubles: every
# target of a tests/ folder or of testing/) compiles in a Release build at
# CORVANTILE_TEST_OPTIMISATION rather than -O3: the program's own code, in the
# libraries the tests link, keeps -O3. Test code is assertions, fixtures and
# JSON literals, which -O3 spends most of the build on optimising for a run of
# a few seconds (the synchronisation tests' unit took 44 % less CPU at -O1
# than at -O3, a unit of the core tests 29 % less at -Og than at -O1). Only
# the test bodies, fixtures and the templates they instantiate change level.
set(CORVANTILE_TEST_OPTIMISATION -Og CACHE STRING "Optimisation of the test code in a Release build")
set(CORVANTILE_TEST_COMPILE_OPTIONS $<$<CONFIG:Release>:${CORVANTILE_TEST_OPTIMISATION}>)

# A folder of test code: tests/ at any depth, or testing/.
function(corvantile_is_test_folder folder out)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
  if(relative MATCHES "(^|/)tests(/|$)" OR relative MATCHES "^testing(/|$)")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Called once the whole tree is added: gives every compiled target of a test
# folder below `folder` the tests' optimisation.
function(corvantile_optimise_test_targets folder)
  corvantile_is_test_folder(${folder} in_tests)
  if(in_tests)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_compile_options(${target} PRIVATE ${CORVANTILE_TEST_COMPILE_OPTIONS})
      endif()
    endforeach()
  endif()
  get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    corvantile_optimise_test_targets(${child})
  endforeach()
endfunction()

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
function(corvantile_shared_pch target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  if(NOT TARGET corvantile_program_pch)
    add_library(corvantile_program_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/program_pch.cpp)
    # The same warnings as its users: -Wpedantic changes the predefined macros.
    target_link_libraries(corvantile_program_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt corvantile_warnings)
    target_precompile_headers(corvantile_program_pch PRIVATE
      <string> <string_view> <vector> <optional> <memory> <map> <functional> <filesystem>
      <nlohmann/json.hpp> <fmt/format.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM corvantile_program_pch)
endfunction()

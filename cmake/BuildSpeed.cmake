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

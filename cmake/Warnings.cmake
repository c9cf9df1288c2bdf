# Warnings for our own targets; third-party headers come in as system includes.
add_library(corvantile_warnings INTERFACE)
target_compile_options(corvantile_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Wformat=2
  # Aggregates are initialised with the members that matter, the others
  # keeping their default member initialisers; GCC before 14 warns about it.
  -Wno-missing-field-initializers)
# GCC 12 at -O3 reports overlaps, overflows, overreads and out-of-bounds accesses inside
# the standard library's inlined string and vector code that no path reaches
# (a std::string assignment, a vector resized after its initialiser list):
# false positives that bury real ones.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(corvantile_warnings INTERFACE
    -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
endif()

# The libFuzzer targets of the fuzz preset.
#
# The program's code that they reach is compiled once, instrumented, into one
# shared library that every target links, corvantile_fuzz_product, in unity
# batches; each target compiles only its own entry file. The product and the
# protocol libraries it links are shared, so that each target's executable
# holds its entry file alone: linked statically, each of the 87 held most of
# the product (190 MB at -O0), and their links were a quarter of the fuzz
# build's CPU and 15 GB of the tree.
# The preset makes the batches 24 sources (CORVANTILE_UNITY_BATCH): the
# instrumented code is mostly the record types' members and containers that
# every unit of a folder instantiates again, and fewer units compile it fewer
# times (the libraries took 9 % less CPU than in batches of 8).
# The preset builds at -O0: `make test` replays each corpus whole and fuzzes
# a second, where LLVM's optimisation (four fifths of a unit's time at -O1)
# costs far more build than it saves run. A long fuzzing session may build
# a tree of its own at -O1, e.g. cmake --preset fuzz -B build-fuzz-O1
# -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG".
# The protocol libraries (corvantile_common, corvantile_sync_protocol, ...)
# are instrumented in their own folders and linked as they are, shared.
#
#   corvantile_fuzz_target(fuzz_name entry_fuzz.cpp
#     [PRODUCT sources...]     the program's sources it reaches (relative to the calling folder)
#     [OWN sources...]         sources of the program that it alone reaches and that call
#                              stand-ins of its entry file: compiled into it alone
#     [LIBRARIES targets...]   libraries of its own, beside the product
#     [INCLUDES folders...])   folders of its own fixtures
#
# Every target: cmake --build build-fuzz --target fuzz_all; scripts/fuzz-briefly
# runs each of them a few seconds on its corpus.

set(CORVANTILE_PROTOCOL_LIBRARY_TYPE SHARED)
set(CORVANTILE_FUZZ_COVERAGE -fsanitize=fuzzer-no-link,address,undefined)
set(CORVANTILE_FUZZ_ENTRY -fsanitize=fuzzer,address,undefined)

add_library(corvantile_fuzz_product SHARED)
target_compile_options(corvantile_fuzz_product PRIVATE ${CORVANTILE_FUZZ_COVERAGE})
target_include_directories(corvantile_fuzz_product PUBLIC
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src/generated
  ${PROJECT_SOURCE_DIR}/identity-protocol/include
  ${PROJECT_SOURCE_DIR}/reference-protocol/include ${PROJECT_SOURCE_DIR}/reference-protocol/src)
# qpdf's handles as shared pointers, as in the program's libraries.
target_compile_definitions(corvantile_fuzz_product PRIVATE POINTERHOLDER_TRANSITION=4)
target_link_libraries(corvantile_fuzz_product
  PUBLIC corvantile_common corvantile_sync_protocol corvantile_procedures corvantile_knowledge SQLite::SQLite3
         OpenSSL::Crypto ZLIB::ZLIB ICU::uc CURL::libcurl PNG::PNG PkgConfig::ARGON2 PkgConfig::QPDF fmt::fmt
         spdlog::spdlog
  PRIVATE corvantile_warnings)

# The headers that every unit reads, parsed once for the library and once for
# the entry files (made with the entries' own flags and usage requirements).
set(fuzz_common_headers <string> <string_view> <vector> <optional> <memory> <map> <functional>
  <nlohmann/json.hpp> <fmt/format.h>)
target_precompile_headers(corvantile_fuzz_product PRIVATE ${fuzz_common_headers})
add_library(corvantile_fuzz_entry_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/program_pch.cpp)
target_compile_options(corvantile_fuzz_entry_pch PRIVATE ${CORVANTILE_FUZZ_ENTRY})
target_link_libraries(corvantile_fuzz_entry_pch PRIVATE corvantile_fuzz_product corvantile_warnings)
target_precompile_headers(corvantile_fuzz_entry_pch PRIVATE ${fuzz_common_headers})

# The central account's rights, which the project access rules ask, as a
# stand-in that stops the run: a target that gives its own stand-in defines
# it in its executable, whose definition the library's calls then reach.
target_sources(corvantile_fuzz_product PRIVATE ${PROJECT_SOURCE_DIR}/src/cloud/fuzz/editor_permission_stand_in.cpp)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/cloud/fuzz/editor_permission_stand_in.cpp PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON)

# Names sources of the product library, once each whichever targets name
# them; corvantile_fuzz_all adds them sorted by path, so that a folder's
# sources, which share their headers and the templates they instantiate,
# share a unity batch, as in the program's libraries.
function(corvantile_fuzz_product_sources)
  get_property(known GLOBAL PROPERTY CORVANTILE_FUZZ_PRODUCT_SOURCES)
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source NORMALIZE)
    list(APPEND known ${source})
  endforeach()
  list(REMOVE_DUPLICATES known)
  set_property(GLOBAL PROPERTY CORVANTILE_FUZZ_PRODUCT_SOURCES "${known}")
endfunction()

# qpdf's JSON.hh does not compile as C++20 or later with clang and libstdc++
# 12: the product sources that include it compile as C++17, each in a unit of
# its own, without the precompiled header.
function(corvantile_fuzz_product_cxx17)
  corvantile_fuzz_product_sources(${ARGN})
  set_source_files_properties(${ARGN} TARGET_DIRECTORY corvantile_fuzz_product PROPERTIES
    COMPILE_OPTIONS "-std=c++17;-U__cpp_concepts" SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(corvantile_fuzz_target name entry)
  cmake_parse_arguments(PARSE_ARGV 2 fuzz "" "" "PRODUCT;OWN;LIBRARIES;INCLUDES")
  add_executable(${name} ${entry} ${fuzz_OWN})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_precompile_headers(${name} REUSE_FROM corvantile_fuzz_entry_pch)
  target_compile_options(${name} PRIVATE ${CORVANTILE_FUZZ_ENTRY})
  target_link_options(${name} PRIVATE ${CORVANTILE_FUZZ_ENTRY})
  target_include_directories(${name} PRIVATE ${fuzz_INCLUDES})
  target_link_libraries(${name} PRIVATE corvantile_fuzz_product ${fuzz_LIBRARIES} corvantile_warnings)
  corvantile_fuzz_product_sources(${fuzz_PRODUCT})
endfunction()

# fuzz_all, and build-fuzz/fuzz_targets.txt for scripts/fuzz-briefly: called
# once the whole tree is added.
function(corvantile_fuzz_all)
  get_property(product_sources GLOBAL PROPERTY CORVANTILE_FUZZ_PRODUCT_SOURCES)
  list(SORT product_sources)
  target_sources(corvantile_fuzz_product PRIVATE ${product_sources})

  function(fuzz_targets_below directory out)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    list(FILTER targets INCLUDE REGEX "^fuzz_")
    get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
      fuzz_targets_below(${child} below)
      list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
  endfunction()
  fuzz_targets_below(${PROJECT_SOURCE_DIR} fuzz_targets)
  list(TRANSFORM fuzz_targets REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE fuzz_files)
  list(JOIN fuzz_files "\n" fuzz_lines)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${fuzz_lines}\n")
  add_custom_target(fuzz_all)
  add_dependencies(fuzz_all ${fuzz_targets})
endfunction()

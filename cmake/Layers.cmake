# The layers of src/ as static libraries, made from src/LAYERS (the file that
# scripts/check-layers holds the includes to).
#
#   corvantile_layer_libraries(<LAYERS file> [SEPARATE sources...])
#
# makes, in the calling folder:
#   - one library a layer, corvantile_<layer name>, over the folders LAYERS
#     puts in it; in a layer marked "areas", one library a folder,
#     corvantile_<folder> (a '/' of a longer folder becomes '_');
#   - each from a glob of its folders' sources, fuzz/ and tests/ folders left
#     out, and a longer folder that LAYERS names left to its own place: a file
#     added to a folder needs no edit here;
#   - each linking PUBLIC the libraries of the layer right below it, and those
#     that its folders' `edge` and `allow` lines name: an `allow` line removed
#     from LAYERS drops its link at the next configure. Libraries that reach
#     each other (an `allow` line that climbs, or two areas' lines both ways)
#     form a cycle, which CMake accepts between static libraries and repeats
#     on the link line.
# A folder with a CMakeLists.txt of its own (knowledge/, app/) makes its own
# library, corvantile_<folder>, which the layers above its layer link.
# SEPARATE names sources (relative to the calling folder) that a library of
# their own takes. A product source in no folder of LAYERS stops the configure.
#
#   corvantile_folder_library(<folder> <out>)    the library of a folder of LAYERS
#   corvantile_link_folders(<target> <folder>...)
#       links a target PRIVATE to the libraries of the folders it uses: a test
#       of an area names the area's folder, and gets what lies below it.

# The layer libraries share one precompiled header (GCC; Clang checks the
# flags more strictly and keeps one a library). GLib's headers, which the
# platform calls and the bench link include, come with -pthread: every layer
# library compiles with it, so that the header made with it fits all of them.
# It holds the outside headers that most units reach: the standard ones that
# three units in four include, SQLite, and Asio's coroutines (the commands,
# the synchronisation and the cloud's calls: 23 of the 52 units in batches
# of 12); with them the layer units took 6 % less CPU. Asio's headers read
# its definitions (ASIO_STANDALONE), which every layer library has from the
# foundation.
set(CORVANTILE_LAYER_HEADERS <string> <string_view> <vector> <optional> <memory> <map> <functional> <filesystem>
  <algorithm> <array> <atomic> <chrono> <cstdint> <mutex> <ranges> <set> <span> <sstream> <unordered_map> <variant>
  <nlohmann/json.hpp> <fmt/format.h> <sqlite3.h> <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/thread_pool.hpp>)

# The unity batch of a layer library. Each library ends in a short last
# batch: in batches of 8 the layer libraries made 61 units where the former
# libraries made 52, each parsing its headers again (the build took 5 % more
# CPU). Batches of 12 make 52 again; batches of 24 make fewer, larger units,
# each optimising once the inline code (JSON, fmt, Asio) its sources share:
# the commands' first 48 sources took 9 % less CPU in two units than in four.
set(CORVANTILE_LAYER_UNITY_BATCH 24 CACHE STRING "Sources of a layer library compiled together in one unity unit")

function(corvantile_layer_precompiled_header target)
  target_compile_options(${target} PRIVATE -pthread)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} PRIVATE ${CORVANTILE_LAYER_HEADERS})
    return()
  endif()
  if(NOT TARGET corvantile_layer_pch)
    add_library(corvantile_layer_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/program_pch.cpp)
    target_compile_options(corvantile_layer_pch PRIVATE -pthread)
    target_link_libraries(corvantile_layer_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt SQLite::SQLite3
      asio_standalone corvantile_warnings)
    target_precompile_headers(corvantile_layer_pch PRIVATE ${CORVANTILE_LAYER_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM corvantile_layer_pch)
endfunction()

function(corvantile_layer_libraries layers_file)
  cmake_parse_arguments(PARSE_ARGV 1 layers "" "" "SEPARATE")
  set(root ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${layers_file})
  file(STRINGS ${layers_file} lines)
  set(layers "")
  set(folders "")
  set(links "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(REGEX REPLACE "[ \t]+" " " line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    elseif(line MATCHES "^layer ([0-9]+) ([A-Za-z0-9_]+)( areas)?$")
      list(APPEND layers ${CMAKE_MATCH_1})
      set(layer_name_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
      set(layer_areas_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}")
    elseif(line MATCHES "^(edge|allow) ([^ ]+) -> ([^ ]+)$")
      list(APPEND links "${CMAKE_MATCH_2}>${CMAKE_MATCH_3}")
    elseif(line MATCHES "^([^ ]+) ([0-9]+)$")
      list(APPEND folders ${CMAKE_MATCH_1})
      set(layer_of_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    elseif(line MATCHES "^(no_sql|owns|migrations|allow_write|writes_for|copies) ")
      # A rule of the sources (scripts/check-layers), no link.
    else()
      message(FATAL_ERROR "${layers_file}: cannot read '${line}'")
    endif()
  endforeach()
  list(SORT layers COMPARE NATURAL)

  # Each folder's library.
  set(made "")
  set(own_folders "")
  foreach(folder IN LISTS folders)
    set(layer ${layer_of_${folder}})
    string(REPLACE "/" "_" own_name "corvantile_${folder}")
    if(EXISTS ${root}/${folder}/CMakeLists.txt)
      set(library ${own_name})
      list(APPEND own_libraries_${layer} ${library})
      list(APPEND own_folders ${folder})
    else()
      if(layer_areas_${layer})
        set(library ${own_name})
      else()
        set(library corvantile_${layer_name_${layer}})
      endif()
      if(NOT library IN_LIST made)
        list(APPEND made ${library})
        set(layer_of_library_${library} ${layer})
        list(APPEND libraries_of_layer_${layer} ${library})
      endif()
      list(APPEND folders_of_${library} ${folder})
    endif()
    set(library_of_${folder} ${library})
    set_property(GLOBAL PROPERTY CORVANTILE_FOLDER_LIBRARY_${folder} ${library})
  endforeach()

  # Each library's sources: its folders' own, less those of a longer folder
  # named in LAYERS and the separate ones.
  set(placed ${layers_SEPARATE})
  foreach(library IN LISTS made)
    set(sources "")
    foreach(folder IN LISTS folders_of_${library})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${root} ${root}/${folder}/*.cpp)
      list(FILTER found EXCLUDE REGEX "(^|/)(tests|fuzz)/")
      foreach(other IN LISTS folders)
        string(FIND "${other}" "${folder}/" position)
        if(position EQUAL 0)
          list(FILTER found EXCLUDE REGEX "^${other}/")
        endif()
      endforeach()
      list(APPEND sources ${found})
    endforeach()
    if(layers_SEPARATE)
      list(REMOVE_ITEM sources ${layers_SEPARATE})
    endif()
    list(APPEND placed ${sources})
    if(sources)
      add_library(${library} STATIC ${sources})
      set_target_properties(${library} PROPERTIES UNITY_BUILD_BATCH_SIZE ${CORVANTILE_LAYER_UNITY_BATCH})
      corvantile_layer_precompiled_header(${library})
      target_link_libraries(${library} PRIVATE corvantile_warnings)
    else()
      add_library(${library} INTERFACE)
    endif()
  endforeach()

  # A product source no library takes.
  file(GLOB_RECURSE every CONFIGURE_DEPENDS RELATIVE ${root} ${root}/*.cpp)
  list(FILTER every EXCLUDE REGEX "(^|/)(tests|fuzz)/")
  foreach(folder IN LISTS own_folders)
    list(FILTER every EXCLUDE REGEX "^${folder}/")
  endforeach()
  if(placed)
    list(REMOVE_ITEM every ${placed})
  endif()
  if(every)
    list(JOIN every ", " unplaced)
    message(FATAL_ERROR "${layers_file}: no folder of it holds ${unplaced}")
  endif()

  # The links: the layer right below, and the lower libraries of their own;
  # then the edges and allowances.
  set(below "")
  set(own_below "")
  foreach(layer IN LISTS layers)
    foreach(library IN LISTS libraries_of_layer_${layer})
      get_target_property(type ${library} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        set(scope_of_${library} INTERFACE)
      else()
        set(scope_of_${library} PUBLIC)
      endif()
      target_link_libraries(${library} ${scope_of_${library}} ${below} ${own_below})
    endforeach()
    if(libraries_of_layer_${layer})
      set(below ${libraries_of_layer_${layer}})
    endif()
    list(APPEND own_below ${own_libraries_${layer}})
  endforeach()
  foreach(link IN LISTS links)
    string(REPLACE ">" ";" pair "${link}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    set(from ${library_of_${from}})
    set(to ${library_of_${to}})
    if(from IN_LIST made AND NOT from STREQUAL to)
      target_link_libraries(${from} ${scope_of_${from}} ${to})
    endif()
  endforeach()
endfunction()

function(corvantile_folder_library folder out)
  get_property(library GLOBAL PROPERTY CORVANTILE_FOLDER_LIBRARY_${folder})
  if(NOT library)
    message(FATAL_ERROR "src/LAYERS names no folder ${folder}")
  endif()
  set(${out} ${library} PARENT_SCOPE)
endfunction()

function(corvantile_link_folders target)
  foreach(folder IN LISTS ARGN)
    corvantile_folder_library(${folder} library)
    target_link_libraries(${target} PRIVATE ${library})
  endforeach()
endfunction()

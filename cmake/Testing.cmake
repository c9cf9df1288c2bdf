include(GoogleTest)

# corvantile_add_gtest(<name> <link libraries...>): one GoogleTest executable
# from every .cpp under the calling directory, each test a ctest entry. The
# sources of a sub-folder with a CMakeLists.txt of its own belong to that folder.
function(corvantile_add_gtest name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS own_lists)
    get_filename_component(folder ${list_file} DIRECTORY)
    foreach(source IN LISTS sources)
      string(FIND "${source}" "${folder}/" position)
      if(position EQUAL 0)
        list(REMOVE_ITEM sources ${source})
      endif()
    endforeach()
  endforeach()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${CORVANTILE_TEST_UNITY_BATCH})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main corvantile_warnings)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "CORVANTILE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# Every folder below the calling directory that has a CMakeLists.txt of its
# own (outside checks run by a script, fixtures) is added, at any depth; a
# folder inside such a folder is left to it.
function(corvantile_add_check_folders)
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT own_lists)
  set(added "")
  foreach(list_file IN LISTS own_lists)
    get_filename_component(folder ${list_file} DIRECTORY)
    set(nested FALSE)
    foreach(outer IN LISTS added)
      string(FIND "${folder}" "${outer}/" position)
      if(position EQUAL 0)
        set(nested TRUE)
      endif()
    endforeach()
    if(NOT nested)
      add_subdirectory(${folder})
      list(APPEND added ${folder})
    endif()
  endforeach()
endfunction()

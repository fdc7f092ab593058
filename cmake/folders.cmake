# One static library and one test program for each folder of src/.
#
# Folders are linked in groups, each of which holds the groups before it:
#   core      src/core
#   engine    + src/scene and src/engine
#   script    + src/widgets and src/script
#   app       + src/ui and src/app
# (`toolkit` is core and src/widgets alone.) Libraries are linked whole, so their order never matters.

include(GoogleTest)

foreach(group core toolkit engine script app)
  add_library(group_${group} INTERFACE)
endforeach()
target_link_libraries(group_toolkit INTERFACE group_core)
target_link_libraries(group_engine INTERFACE group_core)
target_link_libraries(group_script INTERFACE group_engine group_toolkit)
target_link_libraries(group_app INTERFACE group_script)

# mv_library(NAME GROUP SOURCES...): a library that every program of the group links.
function(mv_library name group)
  add_library(${name} STATIC ${ARGN})
  target_precompile_headers(${name} REUSE_FROM standard_pch)
  target_link_libraries(${name} PRIVATE ${${name}_USES})
  target_link_libraries(${group} INTERFACE $<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>)
endfunction()

# mv_program(NAME GROUP SOURCES...): a program in bin/, with support/ and scripts/ beside it.
function(mv_program name group)
  add_executable(${name} ${ARGN})
  target_precompile_headers(${name} REUSE_FROM standard_pch)
  target_link_libraries(${name} PRIVATE ${group})
  add_dependencies(${name} resources)
endfunction()

# mv_tests(NAME GROUP DIRECTORY [WINDOWS]): the test program of a directory. Every case runs in a process of its
# own; with WINDOWS it also gets a display of its own.
function(mv_tests name group directory)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${directory}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_precompile_headers(${name} REUSE_FROM test_pch)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE support_${group} gtest_main gtest ${${name}_USES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  add_dependencies(${name} resources)
  if("WINDOWS" IN_LIST ARGN)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/with-display)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX ${name}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 600 ENVIRONMENT
                                  LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/windows/system_leaks.supp
                                  ENVIRONMENT_MODIFICATION
                                  TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/support/core/uninstrumented_races.supp)
endfunction()

# mv_folder(FOLDER GROUP [WINDOWS]): src/FOLDER as a library named like its path (engine/mesh is engine_mesh), and
# tests/FOLDER as that name with _test.
function(mv_folder folder group)
  string(REPLACE "/" "_" name ${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  file(GLOB pending CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/pending/${folder}.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources OR pending)
    mv_library(${name} group_${group} ${sources} ${pending})
  endif()
  set(${name}_test_USES ${${name}_USES})
  mv_tests(${name}_test ${group} ${PROJECT_SOURCE_DIR}/tests/${folder} ${ARGN})
endfunction()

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

# mv_tests(NAME GROUP DIRECTORY [WINDOWS]): the test program of a directory, linked with support_GROUP. Every case
# runs in a process of its own; with WINDOWS it also gets a display of its own. bin_folder.h finds bin/, where the
# programs and the shared libraries opened at run time lie.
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
  # A sanitizer build's cases read its suppressions. OpenMP workers sleep while they wait for work: spinning, those of
  # the many cases that run at once keep the processor from the threads that have work, and a case of a few seconds
  # takes minutes. (Discovery passes each property one value, so the two go in two properties.)
  if(CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
    set(sanitizer_options TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/core/uninstrumented_races.supp)
  else()
    set(sanitizer_options LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/windows/system_leaks.supp)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX ${name}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 600 ENVIRONMENT ${sanitizer_options} ENVIRONMENT_MODIFICATION
                                  OMP_WAIT_POLICY=set:PASSIVE)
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

# The libraries of libs/ and the programs of programs/ lie beside src/. Their includes are written from libs/
# ("kyrrel/...", "neural/kit/...") and the checkout ("programs/lumessa/..."); their tests mirror them under tests/libs/ and
# tests/programs/ and link support_libs, which carries nothing of src/. Each links only its `<name>_USES` list:
# other libraries by their target names, a third-party package, or for a program group_core or group_toolkit. A
# folder of src/ that uses a library names it in its own list.

function(mv_lib_sources folder variable)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# mv_lib(PATH): libs/PATH as a static library named like its path (neural/backend is neural_backend), and
# tests/libs/PATH as that name with _test.
function(mv_lib path)
  string(REPLACE "/" "_" name ${path})
  mv_lib_sources(${PROJECT_SOURCE_DIR}/libs/${path} sources)
  if(NOT sources)
    # A library of headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/libs)
    target_link_libraries(${name} INTERFACE ${${name}_USES})
  else()
    add_library(${name} STATIC ${sources})
    target_precompile_headers(${name} REUSE_FROM standard_pch)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/libs)
    target_link_libraries(${name} PRIVATE ${${name}_USES})
  endif()
  set(${name}_test_USES ${name} ${${name}_test_USES})
  mv_tests(${name}_test libs ${PROJECT_SOURCE_DIR}/tests/libs/${path})
endfunction()

# mv_module(PATH FILE): libs/PATH as a shared library bin/libFILE.so that a program opens at run time, and the
# static library and test program of mv_lib(PATH), so that its tests can call it directly as well as open it.
# Only what is marked `__attribute__((visibility("default")))` is seen from outside.
function(mv_module path file)
  mv_lib(${path})
  string(REPLACE "/" "_" name ${path})
  set(entry ${PROJECT_BINARY_DIR}/${file}_module.cpp)
  file(CONFIGURE OUTPUT ${entry} CONTENT "// The module is its library, linked whole.\n")
  add_library(${file} MODULE ${entry})
  set_target_properties(${file} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
                                           CXX_VISIBILITY_PRESET hidden)
  target_link_libraries(${file} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>)
  target_link_options(${file} PRIVATE LINKER:--no-undefined)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  if(TARGET ${name}_test)
    add_dependencies(${name}_test ${file})
  endif()
endfunction()

# mv_program_folder(NAME): programs/NAME as the program bin/NAME, beside the main program. Its sources other than
# main.cpp form the library program_NAME, which tests/programs/NAME (NAME_test) links as well.
function(mv_program_folder name)
  set(folder ${PROJECT_SOURCE_DIR}/programs/${name})
  mv_lib_sources(${folder} sources)
  file(GLOB pending CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/pending/programs/${name}.cpp)
  list(APPEND sources ${pending})
  set(uses ${${name}_USES})
  if(sources)
    add_library(program_${name} STATIC ${sources})
    target_precompile_headers(program_${name} REUSE_FROM standard_pch)
    target_include_directories(program_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(program_${name} PUBLIC ${uses})
    set(uses program_${name})
  endif()
  add_executable(${name} ${folder}/main.cpp)
  target_precompile_headers(${name} REUSE_FROM standard_pch)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${uses})
  set(${name}_test_USES ${uses} ${${name}_test_USES})
  # A program with windows has its tests run on a display (`<name>_test_WINDOWS`).
  set(windows "")
  if(${name}_test_WINDOWS)
    set(windows WINDOWS)
  endif()
  mv_tests(${name}_test libs ${PROJECT_SOURCE_DIR}/tests/programs/${name} ${windows})
  if(TARGET ${name}_test)
    target_include_directories(${name}_test PRIVATE ${PROJECT_SOURCE_DIR})
    add_dependencies(${name}_test ${name})
  endif()
endfunction()

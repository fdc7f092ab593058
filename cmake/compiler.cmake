# Language, warnings, the compiler cache and the precompiled header.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
# Thin archives: a folder's library only lists its object files.
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcST <TARGET> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qST <TARGET> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_FINISH "")

add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
# g++ 12 raises these inside the standard library, differently at each optimisation level.
add_compile_options(-Wno-maybe-uninitialized -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow
                    -Wno-stringop-overread -Wno-free-nonheap-object -Wno-nonnull)
# Qt wants position-independent code, and the precompiled header wants the same flags everywhere.
add_compile_options(-fPIC -fno-semantic-interposition -fvisibility-inlines-hidden -pthread -pipe)
add_compile_options(-fno-math-errno -ffunction-sections -fdata-sections)
add_link_options(-fuse-ld=mold -pthread LINKER:--gc-sections LINKER:--as-needed)
# Without this, mold can begin the range that is made read-only after relocation inside a page that no segment maps,
# when a small thread-local block ends a segment; the loader then refuses to start the program ("cannot apply
# additional memory protection after relocation"). Separate loadable segments give each segment pages of its own.
add_link_options(LINKER:-z,separate-loadable-segments)

find_program(CCACHE ccache)
if(CCACHE)
  # These settings let every checkout of the project share one cache. The cache takes a precompiled header only
  # with the date macros made sloppy, so a file that writes the build date in (the log header, the about box) goes
  # round the cache instead (compile-launcher): it is compiled again each build, never taken from the cache with
  # yesterday's date beside a library built today. Include files are not made sloppy: a header that changes while a
  # compile of it runs (a rebase in the same checkout) must keep that object out of the cache.
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=20G
      CCACHE_DEPEND=1 CCACHE_PCH_EXTSUM=1
      CCACHE_SLOPPINESS=pch_defines,time_macros
      ${PROJECT_SOURCE_DIR}/cmake/compile-launcher ${CCACHE})
  add_compile_options(-fpch-preprocess)
endif()

include_directories(${PROJECT_SOURCE_DIR}/src)

# A precompiled header differs byte for byte from one build to the next, so the cache is given a checksum of
# its text instead. The list holds only system headers, which keeps the checkout's path out of it.
function(mv_precompiled_header name)
  set(source ${PROJECT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "")
  add_library(${name} OBJECT ${source})
  target_precompile_headers(${name} PRIVATE ${ARGN})
  string(SHA1 checksum "${ARGN}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CMakeFiles/${name}.dir/cmake_pch.hxx.gch.sum CONTENT "${checksum}")
endfunction()

set(standard_headers <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstdlib>
    <cstring> <deque> <functional> <limits> <map> <memory> <mutex> <numbers> <numeric> <optional> <set>
    <shared_mutex> <source_location> <span> <string> <string_view> <thread> <unordered_map> <unordered_set> <utility>
    <variant> <vector>)
mv_precompiled_header(standard_pch ${standard_headers})
mv_precompiled_header(test_pch ${standard_headers} <filesystem> <fstream> <random> <gtest/gtest.h>)

# Third-party libraries, as the `<layer>_<folder>_USES` list of the folder that wraps each one.
# tools/packages.txt names the Debian packages.

find_package(PkgConfig REQUIRED)
pkg_check_modules(QT_GUI REQUIRED IMPORTED_TARGET Qt6Widgets Qt6OpenGL Qt6Test)
pkg_check_modules(QT_NETWORK REQUIRED IMPORTED_TARGET Qt6Network)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
pkg_check_modules(STILLS REQUIRED IMPORTED_TARGET OpenEXR libtiff-4 libpng libjpeg libraw_r)
pkg_check_modules(APRILTAG REQUIRED IMPORTED_TARGET apriltag)
pkg_check_modules(IMATH REQUIRED IMPORTED_TARGET Imath)

set(core_base_USES PkgConfig::QT_NETWORK minizip z crypto)
set(core_platform_USES PkgConfig::QT_GUI GL)
# The half type's exact half-to-float table.
set(core_image_USES PkgConfig::IMATH)
# The math tests hold the vision library's decompositions against the program's own, and the format tests read
# what it writes.
set(core_math_USES kyrrel)
set(engine_formats_USES PkgConfig::STILLS kyrrel)
set(engine_planar_USES kyrrel tevra)
set(engine_movie_USES PkgConfig::FFMPEG)
# The program's side of the machine-learning plug-in, and the folders that include its headers.
set(engine_ml_USES neural_api dl)
# The library's image type is made and freed by its utility library.
set(engine_autotrack_USES PkgConfig::APRILTAG apriltag-utils neural_api)
set(script_objects_USES neural_api)
set(app_shell_USES neural_api)
# The Mask ML window's test points the plug-in host at the build's models (a folder's test takes its USES).
set(ui_roto_USES neural_api)
set(ui_gl_USES GL GLU)
set(script_lang_USES z)

# For libs/ and programs/. LibTorch's headers cost about 15 s and 1 GB a file, and its definitions differ from the
# precompiled header's, so only the files of the folder that wraps it see them (mv_wrap_torch).
pkg_check_modules(OPENCL REQUIRED IMPORTED_TARGET OpenCL)
pkg_check_modules(ESPEAK REQUIRED IMPORTED_TARGET espeak-ng)
find_package(Torch REQUIRED CONFIG)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_package(OpenSSL REQUIRED)
find_package(Eigen3 REQUIRED NO_MODULE)

pkg_check_modules(IMAGE_FILES REQUIRED IMPORTED_TARGET libtiff-4 libpng)
set(kyrrel_USES PkgConfig::IMAGE_FILES)
set(tevra_USES kyrrel PkgConfig::OPENCL OpenSSL::Crypto)
# The OpenCL tracker is measured on the rendered plane of the planar tests.
set(tevra_test_USES test_support_core)
set(lumessa_USES PkgConfig::ESPEAK group_toolkit)
# The assistant's chat and console windows are tested on a display.
set(lumessa_test_WINDOWS ON)
set(lumessa_test_USES test_support_windows)

# mv_wrap_torch(TARGET FOLDER): the sources of TARGET under FOLDER compile against LibTorch, as system headers and
# without the precompiled header; TARGET links it.
function(mv_wrap_torch target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(includes "")
  foreach(directory ${TORCH_INCLUDE_DIRS})
    # The compiler's own system folders stay where they are in the search order.
    if(NOT directory IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
      list(APPEND includes -isystem ${directory})
    endif()
  endforeach()
  set_source_files_properties(${sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS "${includes}"
    COMPILE_DEFINITIONS "$<TARGET_PROPERTY:torch_cpu,INTERFACE_COMPILE_DEFINITIONS>")
  target_link_libraries(${target} PRIVATE $<LINK_ONLY:torch>)
endfunction()

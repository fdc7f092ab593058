# Third-party libraries, as the `<layer>_<folder>_USES` list of the folder that wraps each one.
# tools/packages.txt names the Debian packages.

find_package(PkgConfig REQUIRED)
pkg_check_modules(QT_GUI REQUIRED IMPORTED_TARGET Qt6Widgets Qt6OpenGL Qt6Test)
pkg_check_modules(QT_NETWORK REQUIRED IMPORTED_TARGET Qt6Network)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
pkg_check_modules(STILLS REQUIRED IMPORTED_TARGET OpenEXR libtiff-4 libpng libjpeg libraw_r)
pkg_check_modules(APRILTAG REQUIRED IMPORTED_TARGET apriltag)

set(core_base_USES PkgConfig::QT_NETWORK minizip z crypto)
set(core_platform_USES PkgConfig::QT_GUI GL)
set(engine_formats_USES PkgConfig::STILLS)
set(engine_movie_USES PkgConfig::FFMPEG)
set(engine_autotrack_USES PkgConfig::APRILTAG)
set(ui_gl_USES GL GLU)
set(script_lang_USES z)

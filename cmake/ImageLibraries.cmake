# quillon_image_libraries: the image decoders the editor calls on pictures from instrument files
# and layouts (editor/CImageDecoders.cpp): libpng's simplified API, TurboJPEG and giflib, from
# the system (Debian: libpng-dev, libturbojpeg0-dev, libgif-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUILLON_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libturbojpeg libgif)
add_library(quillon_image_libraries INTERFACE)
target_link_libraries(quillon_image_libraries INTERFACE PkgConfig::QUILLON_IMAGE_LIBS)

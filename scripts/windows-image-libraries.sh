#!/usr/bin/env bash
# Cross-builds the image libraries the plug-in needs on Windows (JUCE's PNG and JPEG code and the
# editor's decoders: libpng, libjpeg-turbo with TurboJPEG, giflib) from Debian's own source
# packages, static, with MinGW-w64 against Debian's MinGW zlib (libz-mingw-w64-dev), into PREFIX
# (lib/, include/ and pkg-config files in lib/pkgconfig, zlib's static library among them).
# Built once: a PREFIX that is complete is left as it is. libjpeg-turbo goes without its SIMD code
# (no nasm), its programs and its tests; the libraries are built, never installed, so none of
# their programs is compiled. The sources come through scripts/debian-sources.sh.
# Usage: scripts/windows-image-libraries.sh PREFIX
set -euo pipefail
# shellcheck source=scripts/library-prefix.sh
source "$(dirname "$0")/library-prefix.sh"

host=x86_64-w64-mingw32
cc="$host-gcc-posix"
ar="$host-gcc-ar-posix"
toolchain="$root/cmake/toolchains/$host.cmake"
jobs="$(nproc)"
mkdir -p "$prefix/lib/pkgconfig"

# The sources, from the package archive the binary packages come from.
"$root/scripts/debian-sources.sh" "$work" libpng1.6 libjpeg-turbo giflib
source_of() { find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1; }

pc() { # name, version, libraries (static: what they need follows them)
    cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 (static, for $host)
Version: $2
Cflags: -I\${includedir}
Libs: -L\${libdir} $3
PC
}

# libpng: its CMake build, the static library and headers only.
png="$(source_of libpng1.6)"
cmake -S "$png" -B "$work/png-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DSKIP_INSTALL_EXECUTABLES=ON \
    -DSKIP_INSTALL_PROGRAMS=ON >/dev/null
cmake --build "$work/png-build" -j "$jobs" --target png_static >/dev/null
cp "$png"/png.h "$png"/pngconf.h "$work/png-build/pnglibconf.h" "$prefix/include/"
cp "$work/png-build/libpng16.a" "$prefix/lib/libpng16.a"
pc libpng "$(sed -n 's/^#define PNG_LIBPNG_VER_STRING "\(.*\)"/\1/p' "$png/png.h")" "-lpng16 -lz"

# libjpeg-turbo: the libjpeg and TurboJPEG static libraries alone, without SIMD.
jpeg="$(source_of libjpeg-turbo)"
cmake -S "$jpeg" -B "$work/jpeg-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON \
    -DWITH_JAVA=OFF -Wno-dev >/dev/null
cmake --build "$work/jpeg-build" -j "$jobs" --target jpeg-static turbojpeg-static >/dev/null
cp "$jpeg"/jpeglib.h "$jpeg"/jerror.h "$jpeg"/jmorecfg.h "$jpeg"/jpegint.h "$jpeg"/turbojpeg.h \
    "$work/jpeg-build/jconfig.h" "$prefix/include/"
cp "$work/jpeg-build/libjpeg.a" "$work/jpeg-build/libturbojpeg.a" "$prefix/lib/"
# Its Windows jconfig.h leaves "boolean" (unsigned char) to windows.h when that came first; JUCE
# reads jpeglib.h inside a namespace of its own after windows.h and wants the type there too. The
# same typedef again is harmless, so it is made unconditional.
sed -i '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#/d}' "$prefix/include/jconfig.h"
version="$(sed -n 's/^#define LIBJPEG_TURBO_VERSION *\([0-9.]*\).*/\1/p' "$work/jpeg-build/jconfig.h")"
pc libjpeg "$version" -ljpeg
pc libturbojpeg "$version" -lturbojpeg

# giflib: its Makefile builds for the build machine only; the library's few files compiled here.
gif="$(source_of giflib)"
objects=()
for file in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    "$cc" -O2 -c "$gif/$file.c" -o "$work/$file.o"
    objects+=("$work/$file.o")
done
"$ar" rcs "$prefix/lib/libgif.a" "${objects[@]}"
cp "$gif/gif_lib.h" "$prefix/include/"
pc libgif "$(sed -n 's/^#define GIFLIB_MAJOR *\([0-9]*\)/\1/p;s/^#define GIFLIB_MINOR *\([0-9]*\)/.\1/p;s/^#define GIFLIB_RELEASE *\([0-9]*\)/.\1/p' "$gif/gif_lib.h" | tr -d '\n')" -lgif

# Debian's MinGW zlib, its static library alone: found here first, the programs need no zlib1.dll.
cp "/usr/$host/lib/libz.a" "$prefix/lib/"
pc zlib "$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "/usr/$host/include/zlib.h")" -lz

library_prefix_done

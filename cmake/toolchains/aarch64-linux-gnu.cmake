# Cross-builds for 64-bit ARM Linux with Debian's GCC for aarch64 (g++-aarch64-linux-gnu), whose C
# library and headers live in /usr/aarch64-linux-gnu. Tests run under qemu-user: ctest starts each
# program through qemu-aarch64, which loads the target's dynamic linker and libraries from there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUILLON_ARM64_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QUILLON_ARM64_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QUILLON_ARM64_PREFIX}-g++)
set(CMAKE_AR ${QUILLON_ARM64_PREFIX}-gcc-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${QUILLON_ARM64_PREFIX}-gcc-ranlib CACHE FILEPATH "Ranlib")

# Libraries and headers only from the target's tree; programs (cmake, the code generators) from
# the build machine. GoogleTest and nlohmann-json come from cmake/CrossBuild.cmake.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLON_ARM64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUILLON_ARM64_PREFIX}/pkgconfig)
# Libraries cross-built for this target outside that tree (zlib, from scripts/arm64-libraries.sh):
# a second root. (Compiler checks read this file again in a project of their own: they are handed
# the prefix so that they leave the search path as it is.)
set(QUILLON_TARGET_LIBRARIES "" CACHE PATH "A prefix of libraries built for the target")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLON_TARGET_LIBRARIES)
if(QUILLON_TARGET_LIBRARIES)
    list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLON_TARGET_LIBRARIES})
endif()
# The writer links zlib statically, from there.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${QUILLON_ARM64_PREFIX})

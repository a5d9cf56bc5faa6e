# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which
# std::thread needs). The programs link libgcc, libstdc++ and winpthread statically, so they run
# without any DLL beside them. Tests run under Wine: ctest and gtest_discover_tests start each
# .exe through cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLON_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLON_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLON_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLON_MINGW_PREFIX}-windres)
set(CMAKE_AR ${QUILLON_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${QUILLON_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# Libraries and headers only from the MinGW tree; programs (cmake, the code generators) from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLON_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/${QUILLON_MINGW_PREFIX}/lib/pkgconfig)
# Libraries cross-built for this target outside the MinGW tree (the image libraries of
# scripts/windows-image-libraries.sh): a second root, searched by pkg-config too.
# (Compiler checks read this file again in a project of their own: they are handed the prefix so
# that they leave the search path as it is.)
set(QUILLON_TARGET_LIBRARIES "" CACHE PATH "A prefix of libraries built for the target")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLON_TARGET_LIBRARIES)
if(QUILLON_TARGET_LIBRARIES)
    list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLON_TARGET_LIBRARIES})
    set(ENV{PKG_CONFIG_LIBDIR}
        "${QUILLON_TARGET_LIBRARIES}/lib/pkgconfig:/usr/${QUILLON_MINGW_PREFIX}/lib/pkgconfig")
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Static zlib too, so no zlib1.dll has to ship.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)

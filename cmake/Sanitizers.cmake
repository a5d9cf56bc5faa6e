# QUILLON_SANITIZE=address,undefined (or thread) instruments everything this build compiles.
# Undefined behaviour halts the program, so ctest sees it as a failure.
if(QUILLON_SANITIZE)
    set(_flags "-fsanitize=${QUILLON_SANITIZE}" -fno-omit-frame-pointer -g)
    if(QUILLON_SANITIZE MATCHES "undefined")
        list(APPEND _flags -fno-sanitize-recover=all)
    endif()
    add_compile_options(${_flags})
    add_link_options("-fsanitize=${QUILLON_SANITIZE}")
endif()

# QUILLON_FUZZ builds the fuzz targets as libFuzzer programs (clang only): everything is compiled
# with the fuzzer's coverage instrumentation, and the fuzz programs link its driver.
if(QUILLON_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QUILLON_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

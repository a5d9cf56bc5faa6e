# QUILLON_SANITIZE=address,undefined (or thread) instruments everything this build compiles.
# Undefined behaviour halts the program, so ctest sees it as a failure. The reports need file and
# line only: line tables, not full debug information, which would make every unit and every link
# of a JUCE program much larger and slower to build.
if(QUILLON_SANITIZE)
    set(_lines -g1)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(_lines -gline-tables-only)
    endif()
    set(_flags "-fsanitize=${QUILLON_SANITIZE}" -fno-omit-frame-pointer ${_lines})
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

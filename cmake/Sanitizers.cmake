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

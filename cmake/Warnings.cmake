# quillon_warnings(target): the warning set for our own code (never applied to JUCE's).
function(quillon_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
            -Wno-sign-conversion -Wnon-virtual-dtor -Woverloaded-virtual)
    endif()
endfunction()

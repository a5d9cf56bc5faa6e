# Uses ccache when it is installed. JUCE's sources use __DATE__, so time macros are made
# sloppy, or every JUCE unit would miss the cache; units built on a precompiled header
# (quillon_precompile_juce) are cached only with pch_defines sloppy too.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=time_macros,pch_defines;${CCACHE_PROGRAM}")
endif()

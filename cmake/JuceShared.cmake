# quillon_juce: the one compiled JUCE of the project, a static library that the tools, the
# plug-in, the editor and all their tests link.
#
# JUCE's module targets are interface libraries that carry their .cpp files as INTERFACE_SOURCES,
# so every target linking them directly compiles JUCE again (about two minutes on two cores).
# Here the modules are linked PRIVATE: their sources are compiled into this library alone, while
# their include directories and definitions are re-exported below, and their system libraries
# still reach the final link (CMake passes a static library's private link dependencies on as
# link-only). Consumers link quillon_juce and never juce::juce_* modules.
#
# A module another target needs (the plug-in's GUI modules, say) is added to the list here, not
# linked by that target.

if(CMAKE_CROSSCOMPILING AND NOT JUCE_DIR)
    # JUCE's CMake files belong to the build machine, outside the target's library tree.
    file(GLOB QUILLON_HOST_JUCE_DIRS /usr/lib/*/cmake/JUCE-* /usr/lib/cmake/JUCE-*)
    list(GET QUILLON_HOST_JUCE_DIRS 0 QUILLON_HOST_JUCE_DIR)
    set(JUCE_DIR ${QUILLON_HOST_JUCE_DIR} CACHE PATH "JUCE's CMake package")
endif()
find_package(JUCE CONFIG REQUIRED)

if(QUILLON_TOOLS_ONLY)
    # The tool reads and writes audio and MIDI files, nothing more: it writes WAV, and reads FLAC
    # to convert the samples of SFZ libraries that ship it. Debian's JUCE is built without its
    # bundled zlib and FLAC, so the system's are linked. Ogg Vorbis is off, and FLAC too for
    # Windows: Debian has no MinGW builds of them.
    find_package(ZLIB REQUIRED)
    set(QUILLON_JUCE_MODULES juce::juce_core juce::juce_audio_basics juce::juce_audio_formats)
    if(WIN32)
        set(QUILLON_JUCE_SYSTEM_LIBS ZLIB::ZLIB)
        set(QUILLON_JUCE_SETTINGS JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
    else()
        find_package(PkgConfig REQUIRED)
        pkg_check_modules(QUILLON_FLAC REQUIRED IMPORTED_TARGET flac)
        set(QUILLON_JUCE_SYSTEM_LIBS ZLIB::ZLIB PkgConfig::QUILLON_FLAC)
        set(QUILLON_JUCE_SETTINGS JUCE_USE_OGGVORBIS=0)
    endif()
else()
    find_package(PkgConfig REQUIRED)

    # Debian's JUCE is built without its bundled zlib, PNG, JPEG, FLAC and Ogg Vorbis code and its
    # CMake adds only some of these libraries, so they are linked here from the system. For
    # Windows, FLAC and Ogg Vorbis are off (Debian has no MinGW builds of them: the plug-in then
    # reads neither FLAC nor Ogg files, which no instrument stores), and libpng and libjpeg are the
    # static ones of scripts/windows-image-libraries.sh.
    if(WIN32)
        pkg_check_modules(QUILLON_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
        set(QUILLON_JUCE_FORMAT_SETTINGS JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
    else()
        pkg_check_modules(QUILLON_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
            zlib libpng libjpeg flac vorbisenc vorbisfile vorbis ogg)
    endif()
    set(QUILLON_JUCE_SYSTEM_LIBS PkgConfig::QUILLON_JUCE_SYSTEM_LIBS)

    # VST3 and LV2 hosting are on so that a test can load the built plug-ins the way a host does;
    # JUCE's VST3 wrapper then takes the SDK's declarations only and shares this library's SDK
    # code.
    set(QUILLON_JUCE_SETTINGS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1
                              JUCE_VST3_CAN_REPLACE_VST2=0 ${QUILLON_JUCE_FORMAT_SETTINGS})

    # The plug-in's modules are here too: its shared code, its format wrappers and its tests link
    # this library, so processors, GUI and devices compile once for all of them. Code in these
    # modules that looks at the plug-in's JucePlugin_* settings only names things (the
    # accessibility name, a JACK client name) or concerns other platforms; with the splash screen
    # off none of it matters.
    set(QUILLON_JUCE_MODULES
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_audio_processors
        juce::juce_audio_utils)
endif()

add_library(quillon_juce STATIC)
target_link_libraries(quillon_juce
    PRIVATE ${QUILLON_JUCE_MODULES} juce::juce_recommended_config_flags
    PUBLIC ${QUILLON_JUCE_SYSTEM_LIBS})

# Settings every JUCE translation unit must agree on: PUBLIC, so code including JUCE's headers
# sees the same ones the library was compiled with. No web browser, no network, no splash.
target_compile_definitions(quillon_juce PUBLIC
    ${QUILLON_JUCE_SETTINGS}
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    # Debug builds would print the JUCE version on stderr at start-up, before any tool output.
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1)

# Re-export what the private modules bring: these generator expressions expand to the whole
# transitive set (JUCE_MODULE_AVAILABLE_*, JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED, NDEBUG/DEBUG,
# the modules' folder). The include folder is SYSTEM so our warning set stays on our own code.
target_compile_definitions(quillon_juce INTERFACE
    $<TARGET_PROPERTY:quillon_juce,COMPILE_DEFINITIONS>)
target_include_directories(quillon_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:quillon_juce,INCLUDE_DIRECTORIES>)
target_compile_features(quillon_juce PUBLIC cxx_std_20)

# GCC 12 warns about dangling pointers in a JUCE header where there are none.
target_compile_options(quillon_juce PUBLIC
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>>:-Wno-dangling-pointer>)

# Position-independent with hidden symbols, so the plug-in's shared objects can link it as well
# as the executables. No LTO: with it every link of a JUCE program takes close to a minute.
set_target_properties(quillon_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# Under UndefinedBehaviorSanitizer, JUCE's own code goes without the array-bounds check: JUCE
# 7.0.5's GIF decoder copies two bytes from before its code buffer (still inside its decoder
# object) at the first data block of every GIF image, which would halt every test that decodes
# one. Our code keeps every check.
if(QUILLON_SANITIZE MATCHES "undefined")
    target_compile_options(quillon_juce PRIVATE -fno-sanitize=bounds)
endif()

# quillon_precompile_juce(<target> <header>...): the target's units start from a precompiled copy
# of the named headers. JUCE's module headers take most of the time of every unit that includes
# them (about as long to parse as the rest of a test file takes to compile), so the targets with
# many such units precompile them once. Only for targets made of our own units: a JUCE source
# defines settings before it includes its module headers, and must not find them included.
option(QUILLON_PRECOMPILED_HEADERS "Precompile JUCE's headers for the targets with many units" ON)
function(quillon_precompile_juce target)
    if(NOT QUILLON_PRECOMPILED_HEADERS)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()

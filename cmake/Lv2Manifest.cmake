# cmake -DHELPER=<juce_lv2_helper> -DMODULE=<the LV2 module> -DWORK=<scratch folder>
#       -P Lv2Manifest.cmake
# Writes the LV2 bundle's Turtle files again with JUCE's helper, from an instance that sees no
# user's settings or instruments (a settings file and data folder of its own in WORK), then drops
# the maintainer's homepage and mailbox lines when they are empty: "<>" is the file itself.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/settings" "${WORK}/data" "${WORK}/config")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "HOME=${WORK}" "QUILLON_SETTINGS_DIR=${WORK}/settings"
            "XDG_DATA_HOME=${WORK}/data" "XDG_CONFIG_HOME=${WORK}/config"
            "${HELPER}" "${MODULE}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "JUCE's LV2 helper failed on ${MODULE}")
endif()

get_filename_component(bundle "${MODULE}" DIRECTORY)
file(GLOB turtles "${bundle}/*.ttl")
foreach(turtle ${turtles})
    file(READ "${turtle}" text)
    string(REGEX REPLACE "[ \t]*foaf:(homepage|mbox) <> ;\n" "" cleaned "${text}")
    if(NOT cleaned STREQUAL text)
        file(WRITE "${turtle}" "${cleaned}")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")

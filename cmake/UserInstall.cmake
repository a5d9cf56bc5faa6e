# cmake -DVST3_BUNDLE=... -DLV2_BUNDLE=... -DBUILD_DIR=... -P UserInstall.cmake
# Installs for the user running it: the plug-in bundles into ~/.vst3 and ~/.lv2, replacing earlier
# copies whole so that no file of an older build stays behind, and the rest of the install (the
# Standalone with its desktop entry and icon, and quillon) under ~/.local. HOME is read when the
# install runs, not at configure.
if(NOT DEFINED ENV{HOME} OR "$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "HOME is not set: no user plug-in folder to install into")
endif()

foreach(pair "VST3_BUNDLE;.vst3" "LV2_BUNDLE;.lv2")
    list(GET pair 0 variable)
    list(GET pair 1 folder)
    set(bundle "${${variable}}")
    if(NOT IS_DIRECTORY "${bundle}")
        message(FATAL_ERROR "Not built: ${bundle}")
    endif()
    get_filename_component(name "${bundle}" NAME)
    set(target "$ENV{HOME}/${folder}/${name}")
    file(REMOVE_RECURSE "${target}")
    file(MAKE_DIRECTORY "$ENV{HOME}/${folder}")
    file(COPY "${bundle}" DESTINATION "$ENV{HOME}/${folder}")
    message(STATUS "Installed ${target}")
endforeach()

foreach(component applications tools)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component ${component}
                            --prefix "$ENV{HOME}/.local"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Installing the ${component} into ~/.local failed")
    endif()
endforeach()

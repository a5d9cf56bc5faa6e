# cmake -DBUILD_DIR=... -DWORK=... -DHOST_TESTS=<plugin_host_tests> -P PackageTest.cmake
# Makes the Debian package of the install with CPack, unpacks it into a scratch root as dpkg
# would install it, checks that everything landed where Linux hosts and desktops look, and runs
# the hosted-plug-in tests against the bundles inside that root.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

execute_process(COMMAND cpack --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${WORK}/out"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages "${WORK}/out/*.deb")
list(LENGTH packages count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made no package:\n${output}")
endif()
message(STATUS "Package: ${packages}")

execute_process(COMMAND dpkg-deb --field "${packages}" Package Version Depends
                RESULT_VARIABLE result OUTPUT_VARIABLE fields)
if(NOT result EQUAL 0 OR NOT fields MATCHES "Package: harbor-nelvina" OR
   NOT fields MATCHES "Version: 2.8.4" OR NOT fields MATCHES "Depends: .*libc6")
    message(FATAL_ERROR "unexpected package fields:\n${fields}")
endif()

set(root "${WORK}/root")
execute_process(COMMAND dpkg-deb -x "${packages}" "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not unpack ${packages}")
endif()

set(name "HARBOR Nelvina v2022.05")
set(vst3 "${root}/usr/lib/vst3/${name}.vst3/Contents/x86_64-linux/${name}.so")
set(lv2 "${root}/usr/lib/lv2/${name}.lv2/lib${name}.so")
foreach(file "${vst3}" "${lv2}" "${root}/usr/lib/lv2/${name}.lv2/manifest.ttl"
        "${root}/usr/bin/harbor-nelvina" "${root}/usr/bin/quillon"
        "${root}/usr/share/applications/harbor-nelvina.desktop"
        "${root}/usr/share/icons/hicolor/256x256/apps/harbor-nelvina.png")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "not in the package: ${file}")
    endif()
endforeach()
# Nothing but the two bundles in the plug-in folders.
foreach(folder vst3 lv2)
    file(GLOB entries RELATIVE "${root}/usr/lib/${folder}" "${root}/usr/lib/${folder}/*")
    if(NOT entries STREQUAL "${name}.${folder}")
        message(FATAL_ERROR "usr/lib/${folder} holds more than the bundle: ${entries}")
    endif()
endforeach()

execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "QUILLON_VST3_BINARY=${vst3}" "QUILLON_LV2_BINARY=${lv2}"
            "${HOST_TESTS}" "--gtest_filter=Hosted*.*:Validation/*.ShowsARestored*:Lv2Info.*"
            --gtest_brief=1
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the packaged plug-ins failed the hosted tests")
endif()
file(REMOVE_RECURSE "${WORK}")

# What a cross-build (cmake/toolchains/) cannot take from the target's library tree: Debian ships
# no MinGW builds of GoogleTest or nlohmann-json, so GoogleTest is compiled from its Debian source
# package with the cross compiler, and the header-only nlohmann-json is taken from the build
# machine's headers (copied, so no other host header reaches the target's include path).

if(QUILLON_TESTS AND NOT TARGET GTest::gtest)
    set(QUILLON_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (libgtest-dev)")
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${QUILLON_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
endif()

find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND AND NOT TARGET nlohmann_json::nlohmann_json)
    set(QUILLON_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann-json headers (nlohmann-json3-dev)")
    file(COPY ${QUILLON_JSON_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
    target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                               ${CMAKE_BINARY_DIR}/host-headers)
endif()

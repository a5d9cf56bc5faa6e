# Fails when the object of the AVX2 vector pass in the engine library defines a function that
# another of the library's objects defines too. Inline functions and template instances are
# compiled into every object that uses them and the linker keeps one copy: one compiled for AVX2
# could take the place of the baseline's and crash a processor without it.
#
#   cmake -DNM=nm -DLIBRARY=libquillon_engine.a -DOBJECT=QMixAvx2.cpp -P SharedCode.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable NM LIBRARY OBJECT)
    if(NOT ${variable})
        message(FATAL_ERROR "SharedCode.cmake needs -D${variable}=...")
    endif()
endforeach()
execute_process(COMMAND ${NM} -A --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} ${LIBRARY} failed: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(wide "")
set(others "")
foreach(line IN LISTS lines)
    # archive:member:value type name (llvm-nm puts a space before the value); T and W are global
    # functions (W: kept once by the linker).
    if(line MATCHES ":([^:]+): *[0-9a-fA-F]* +([TW]) (.+)$")
        set(member "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_3}")
        if(member MATCHES "^${OBJECT}\\.o(bj)?$")
            list(APPEND wide "${name}")
        else()
            list(APPEND others "${name}")
        endif()
    endif()
endforeach()
if(NOT wide)
    message(FATAL_ERROR "${LIBRARY} holds no function of ${OBJECT}")
endif()
set(shared "")
foreach(name IN LISTS wide)
    if(name IN_LIST others)
        list(APPEND shared "${name}")
    endif()
endforeach()
list(LENGTH wide count)
if(shared)
    list(JOIN shared "\n  " text)
    message(FATAL_ERROR "${OBJECT} shares compiled functions with the rest of the library:\n  ${text}")
endif()
message(STATUS "${OBJECT}: ${count} functions, none shared")

# Run by ctest when it starts (see SuiteTests.cmake): lists the program's tests and adds
# one ctest test per suite.
if(NOT EXISTS "${QUORVA_SUITES_PROGRAM}")
    # As for a program that failed to build: the run fails instead of passing with less.
    add_test("${QUORVA_SUITES_TARGET}_NOT_BUILT" "${QUORVA_SUITES_TARGET}_NOT_BUILT")
    return()
endif()

execute_process(COMMAND "${QUORVA_SUITES_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${QUORVA_SUITES_WORKING_DIRECTORY}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE listing_result TIMEOUT 120)
if(NOT listing_result EQUAL 0)
    message(WARNING "${QUORVA_SUITES_PROGRAM} could not list its tests (${listing_result}):\n${listing_errors}")
    add_test("${QUORVA_SUITES_TARGET}_NOT_LISTED" "${QUORVA_SUITES_TARGET}_NOT_LISTED")
    return()
endif()

# Parameter comments ("  # GetParam() = ...") may hold any character; list separators and
# brackets would split or join CMake's list entries.
string(REGEX REPLACE "[ \t]+#[^\n]*" "" listing "${listing}")
string(REGEX REPLACE "[][;\\\\]" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ].*)\\.$")
        set(suite "${CMAKE_MATCH_1}")
        string(MAKE_C_IDENTIFIER "${suite}" key)
        set(all_${key} TRUE)
        set(tests_${key} "")
        list(APPEND suites "${suite}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
        set(test "${CMAKE_MATCH_1}")
        set(chosen TRUE)
        if(test MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
            set(chosen FALSE)
        elseif(NOT QUORVA_SUITES_SELECT STREQUAL "" AND NOT "${suite}.${test}" MATCHES "${QUORVA_SUITES_SELECT}")
            set(chosen FALSE)
        endif()
        if(chosen)
            list(APPEND tests_${key} "${suite}.${test}")
        else()
            set(all_${key} FALSE)
        endif()
    endif()
endforeach()

foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(LENGTH tests_${key} count)
    if(count EQUAL 0)
        continue()
    endif()
    if(all_${key})
        set(filter "${suite}.*")
    else()
        string(REPLACE ";" ":" filter "${tests_${key}}")
    endif()
    add_test("${suite}" "${QUORVA_SUITES_PROGRAM}" "--gtest_filter=${filter}")
    set_tests_properties("${suite}" PROPERTIES
        ENVIRONMENT "QUORVA_TESTING=1"
        WORKING_DIRECTORY "${QUORVA_SUITES_WORKING_DIRECTORY}"
        COST ${count})
endforeach()

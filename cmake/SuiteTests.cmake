# Registers a test program's tests with ctest one suite to a process, not one test to a
# process: most of a sanitizer build's test time went into starting the program again for
# every test. The tests are listed when ctest starts (the program may be rebuilt in
# between), and QUORVA_TEST_NAMES, when set, keeps only the tests whose name
# ("Suite.Name") it matches. A suite with more tests runs earlier, so that the longest
# ones do not end a parallel run alone.
#
# Single tests stay one filter away: `<program> --gtest_filter=Suite.Name`.
function(quorva_add_suite_tests target)
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(QUORVA_SUITES_PROGRAM \"$<TARGET_FILE:${target}>\")
set(QUORVA_SUITES_TARGET \"${target}\")
set(QUORVA_SUITES_SELECT [==[${QUORVA_TEST_NAMES}]==])
set(QUORVA_SUITES_WORKING_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/SuiteTestsDiscover.cmake\")
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

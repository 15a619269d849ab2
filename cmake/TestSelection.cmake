# A build tree that runs only some of the tests (the ThreadSanitizer stage) compiles only
# the test files that define them and registers only those tests (SuiteTests.cmake):
# QUORVA_TEST_NAMES is a regular expression on "Suite.Name". Empty: every test.
set(QUORVA_TEST_NAMES "" CACHE STRING "Build and run only the tests whose name matches this regex")

# Keeps in `out` the files of `ARGN` that define no test (mains, fixtures, servers) or at
# least one test whose name ("Suite.Name") matches QUORVA_TEST_NAMES.
function(quorva_select_test_sources out)
    if(QUORVA_TEST_NAMES STREQUAL "")
        set(${out} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    set(kept "")
    foreach(file ${ARGN})
        # The choice depends on the tests a file defines: editing one chooses again.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
        file(STRINGS ${file} definitions REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
        set(defines FALSE)
        set(matches FALSE)
        foreach(line ${definitions})
            if(line MATCHES "\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+)")
                set(defines TRUE)
                if("${CMAKE_MATCH_1}.${CMAKE_MATCH_2}" MATCHES "${QUORVA_TEST_NAMES}")
                    set(matches TRUE)
                    break()
                endif()
            endif()
        endforeach()
        if(NOT defines OR matches)
            list(APPEND kept ${file})
        endif()
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Flags for our own code (never for JUCE's modules).

set(QUORVA_SANITIZER_FLAGS "")
if(QUORVA_SANITIZE)
    list(APPEND QUORVA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()
if(QUORVA_TSAN)
    list(APPEND QUORVA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()

# Every executable links the sanitizer runtime when our code is instrumented.
if(QUORVA_SANITIZER_FLAGS)
    add_link_options(${QUORVA_SANITIZER_FLAGS})
endif()

# lld links a test program (a quarter of a gigabyte with a sanitizer) in a third of the time
# and CPU the default linker takes, and a test run links a score of programs in each of
# three trees. Where it is missing, the default linker does the same work.
find_program(QUORVA_LLD ld.lld)
if(QUORVA_LLD)
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -fuse-ld=lld")
endif()
# A program loads only the libraries it calls, as Debian's gcc links by default and clang
# does not: the framework's interface brings GTK and WebKit, which only the web view's helper
# calls, and their dependencies (some 180 libraries in all) took a fifth of every start.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--as-needed")

option(QUORVA_WERROR "Treat warnings in our own code as errors" OFF)

# The application's tree compiles each library's files in batches of one unit each: nearly
# all the time a file takes goes into the framework's headers, which a batch then parses
# once, not once a file. The test trees compile every file on its own, which also proves
# that each file includes what it uses.
option(QUORVA_UNITY "Compile our libraries' files in batches" OFF)

function(quorva_own_code target)
    target_compile_options(${target} PRIVATE -Wall -Wextra ${QUORVA_SANITIZER_FLAGS})
    if(QUORVA_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
    if(QUORVA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Coverage for the fuzzers: the code they drive records which branches an input took.
function(quorva_fuzz_coverage target)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
endfunction()

# Off by default: a precompiled header is a new file in every build tree, so ccache cannot
# reuse what another tree compiled with it, and a tree beside a warm cache builds faster
# without. A clang build with no cache should take it (its sanitizer trees built in a third
# of the time); gcc's precompiled headers made our build half as long again.
option(QUORVA_PCH "Precompile the framework's headers for our targets of many files" OFF)

# Nearly all the time one of our files takes to compile goes into the framework's module
# headers, which every file includes: a target of many files parses them once, into a
# precompiled header. Options: GUI adds the interface's modules, TESTS the test framework.
function(quorva_precompile target)
    if(NOT QUORVA_PCH)
        return()
    endif()
    set(headers <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_data_structures/juce_data_structures.h>
        <juce_audio_basics/juce_audio_basics.h> <juce_audio_devices/juce_audio_devices.h>)
    if("GUI" IN_LIST ARGN)
        list(APPEND headers <juce_graphics/juce_graphics.h> <juce_gui_basics/juce_gui_basics.h>
            <juce_gui_extra/juce_gui_extra.h>)
    endif()
    if("TESTS" IN_LIST ARGN)
        list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# A file with definitions of its own compiles without the precompiled header, which was
# made without them.
function(quorva_no_precompile)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# A file whose headers leave macros behind (Xlib's None, Bool, Status) compiles apart from
# any batch.
function(quorva_no_unity)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

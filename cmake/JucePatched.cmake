# The framework's modules as Debian installs them, but for juce_gui_basics, which is compiled
# from a patched copy in the build tree: every cmake/patches/juce_gui_basics_*.patch, in the
# order of their names, each made against Debian's files and each saying at its top what it
# cures (the windows' refresh timer that would otherwise wake an untouched program at the
# display's rate; the drop target's reading of file URIs; window hints that lose the window's
# place; menus shut by a configure event that moves nothing). The installed files are never
# changed, and every build tree makes its own copy.
#
# The copy is made again only when a patch or the installed sources change, so that a new
# configuration rebuilds nothing. A patch that no longer applies exactly (a new JUCE: a hunk
# that fails, or one that would only fit with a changed context line or at another line than
# its header names) stops the configuration with patch's own words: the build never goes on
# without it, nor with a patch that may no longer mean what it did (ApplyPatchExactly.cmake,
# which the patches' test runs too).

find_program(QUORVA_PATCH_PROGRAM patch REQUIRED)

# A patch added later is found at the next build (CONFIGURE_DEPENDS).
file(GLOB QUORVA_JUCE_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/patches/juce_gui_basics_*.patch)
list(SORT QUORVA_JUCE_PATCHES)
set(QUORVA_APPLY_PATCH_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ApplyPatchExactly.cmake)
set(QUORVA_JUCE_ORIGINAL ${JUCE_MODULES_DIR}/juce_gui_basics)
set(QUORVA_JUCE_PATCHED_ROOT ${CMAKE_BINARY_DIR}/juce_patched)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVA_JUCE_PATCHES}
    ${QUORVA_APPLY_PATCH_SCRIPT})

# A new or changed patch, a new way of applying them or new installed sources make the copy
# again.
set(patch_hash "")
foreach(juce_patch ${QUORVA_JUCE_PATCHES})
    file(SHA256 ${juce_patch} one_hash)
    string(APPEND patch_hash "${juce_patch} ${one_hash}\n")
endforeach()
string(SHA256 patch_hash "${patch_hash}")
file(SHA256 ${QUORVA_APPLY_PATCH_SCRIPT} apply_hash)
file(GLOB_RECURSE original_files LIST_DIRECTORIES FALSE ${QUORVA_JUCE_ORIGINAL}/*)
list(SORT original_files)
set(originals_stamp "")
foreach(original ${original_files})
    file(TIMESTAMP ${original} original_time "%s" UTC)
    string(APPEND originals_stamp "${original} ${original_time}\n")
endforeach()
string(SHA256 originals_hash "${originals_stamp}")
set(wanted_stamp "${patch_hash} ${apply_hash} ${originals_hash}")

set(stamp_file ${QUORVA_JUCE_PATCHED_ROOT}/patched.stamp)
set(current_stamp "")
if(EXISTS ${stamp_file})
    file(READ ${stamp_file} current_stamp)
endif()

if(NOT current_stamp STREQUAL wanted_stamp)
    file(REMOVE_RECURSE ${QUORVA_JUCE_PATCHED_ROOT})
    file(COPY ${QUORVA_JUCE_ORIGINAL} DESTINATION ${QUORVA_JUCE_PATCHED_ROOT})
    foreach(juce_patch ${QUORVA_JUCE_PATCHES})
        execute_process(
            COMMAND ${CMAKE_COMMAND} -DPATCH_PROGRAM=${QUORVA_PATCH_PROGRAM} -DPATCH=${juce_patch}
                -DDIRECTORY=${QUORVA_JUCE_PATCHED_ROOT} -P ${QUORVA_APPLY_PATCH_SCRIPT}
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_error)
        if(NOT patch_result EQUAL 0)
            file(REMOVE_RECURSE ${QUORVA_JUCE_PATCHED_ROOT})
            if(patch_output STREQUAL "")
                set(patch_output "${patch_error}")
            endif()
            message(FATAL_ERROR "${juce_patch} no longer applies to ${QUORVA_JUCE_ORIGINAL}:\n${patch_output}"
                "Bring the patch up to date with the installed JUCE before building.")
        endif()
    endforeach()
    file(WRITE ${stamp_file} "${wanted_stamp}")
endif()

# The module's source files from the copy. They reach the module's own files with quoted,
# relative includes, which stay in the copy; every other file keeps the installed headers,
# which the patches leave as they are.
get_target_property(gui_basics_sources juce_gui_basics INTERFACE_SOURCES)
string(REPLACE "${QUORVA_JUCE_ORIGINAL}/" "${QUORVA_JUCE_PATCHED_ROOT}/juce_gui_basics/" gui_basics_sources "${gui_basics_sources}")
set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${gui_basics_sources}")

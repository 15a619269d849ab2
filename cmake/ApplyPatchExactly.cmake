# Applies a patch to a folder only where it fits exactly, as a script:
#
#   cmake -DPATCH_PROGRAM=<GNU patch> -DPATCH=<file.patch> -DDIRECTORY=<folder> -P ApplyPatchExactly.cmake
#
# Every hunk must find all of its context lines, unchanged, at the line its header names. By
# default GNU patch would also take a hunk whose outer context lines differ (fuzz) or that
# sits elsewhere in the file (an offset), and a patch that may no longer mean what it did
# would go into the build without a word. Here either ends the script with an error, and
# patch's own words on the standard output for the caller to show; the folder is left as it
# was, since the patch is tried first without writing anything. The framework's
# configuration (JucePatched.cmake) and its test both run this script, so the test checks
# the very step that the build takes.

foreach(variable PATCH_PROGRAM PATCH DIRECTORY)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "ApplyPatchExactly.cmake needs -D${variable}=...")
    endif()
endforeach()

# --fuzz=0 refuses a changed context line. An offset shows only in what patch says, which
# names every hunk that did not apply where its header says ("Hunk #2 succeeded at 460
# (offset 13 lines)."); a hunk that applies exactly goes unnamed.
set(patch_arguments -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch --reject-file=- -i ${PATCH})

function(refuse words reason)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${words}${reason}\n")
    message(FATAL_ERROR "${reason}")
endfunction()

function(run_patch)
    execute_process(
        COMMAND ${PATCH_PROGRAM} ${patch_arguments} ${ARGN}
        WORKING_DIRECTORY ${DIRECTORY}
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        refuse("${output}" "The patch does not apply.")
    endif()
    if(output MATCHES "Hunk #")
        refuse("${output}" "The patch does not apply exactly: every hunk must apply at the line its header names, with all of its context.")
    endif()
endfunction()

run_patch(--dry-run)
run_patch()

# A framework patch's test, as a script: the step that applies the patch in the
# configuration (ApplyPatchExactly.cmake) takes the installed sources it was made for, and
# refuses them, with patch's words and without touching them, once a context line near a
# hunk changed or a hunk moved.
#
#   cmake -DPATCH_PROGRAM=<GNU patch> -DSED=<sed> -DPATCH=<file.patch> -DORIGINAL=<installed module>
#         -DAPPLY=<ApplyPatchExactly.cmake> -DWORK=<scratch folder> -P CheckPatchAppliesExactly.cmake
#
# Only the files the patch names are copied, so it takes a fraction of a second.

foreach(variable PATCH_PROGRAM SED PATCH ORIGINAL APPLY WORK)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "CheckPatchAppliesExactly.cmake needs -D${variable}=...")
    endif()
endforeach()

file(READ ${PATCH} patch_text)
# The files the patch changes, as "juce_gui_basics/native/...", and where its first hunk starts.
string(REGEX MATCHALL "\n\\+\\+\\+ b/[^\r\n\t]+" targets "\n${patch_text}")
list(TRANSFORM targets REPLACE "^\n\\+\\+\\+ b/" "")
string(REGEX MATCH "\n@@ -([0-9]+),([0-9]+) " first_hunk "${patch_text}")
set(first_hunk_line ${CMAKE_MATCH_1})
set(first_hunk_length ${CMAKE_MATCH_2})
list(GET targets 0 first_target)
get_filename_component(module_name ${ORIGINAL} NAME)
if(NOT targets OR NOT first_hunk_line)
    message(FATAL_ERROR "${PATCH} names no file or no hunk")
endif()
# The first hunk's last line in the installed file: its outermost trailing context line.
math(EXPR first_hunk_end "${first_hunk_line} + ${first_hunk_length} - 1")

# Copies the patch's files from the installed module to WORK/<name>, alters the first hunk's
# file with the sed script `change` (if any; sed, since CMake's file(READ) would drop the
# sources' carriage returns), and runs the configuration's step on the copy. Sets applied, words (what the step
# printed for the caller to show), error, and untouched (the files are as they were before
# the step).
function(try_patch name change)
    set(folder ${WORK}/${name})
    file(REMOVE_RECURSE ${folder})
    foreach(target ${targets})
        string(REGEX REPLACE "^${module_name}/" "" inside ${target})
        get_filename_component(to ${folder}/${target} DIRECTORY)
        file(COPY ${ORIGINAL}/${inside} DESTINATION ${to})
    endforeach()
    file(SHA256 ${folder}/${first_target} installed)
    if(NOT change STREQUAL "")
        execute_process(COMMAND ${SED} -i -e "${change}" ${folder}/${first_target} RESULT_VARIABLE sed_result)
        file(SHA256 ${folder}/${first_target} changed)
        if(NOT sed_result EQUAL 0 OR changed STREQUAL installed)
            message(FATAL_ERROR "${name}: \"${change}\" does not change ${first_target}")
        endif()
    endif()
    set(before "")
    foreach(target ${targets})
        file(SHA256 ${folder}/${target} hash)
        string(APPEND before "${hash}\n")
    endforeach()

    execute_process(
        COMMAND ${CMAKE_COMMAND} -DPATCH_PROGRAM=${PATCH_PROGRAM} -DPATCH=${PATCH} -DDIRECTORY=${folder} -P ${APPLY}
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE error)
    set(after "")
    foreach(target ${targets})
        file(SHA256 ${folder}/${target} hash)
        string(APPEND after "${hash}\n")
    endforeach()
    if(result EQUAL 0)
        set(applied TRUE PARENT_SCOPE)
    else()
        set(applied FALSE PARENT_SCOPE)
    endif()
    if(before STREQUAL after)
        set(untouched TRUE PARENT_SCOPE)
    else()
        set(untouched FALSE PARENT_SCOPE)
    endif()
    set(words "${output}" PARENT_SCOPE)
    set(error "${error}" PARENT_SCOPE)
endfunction()

set(failures "")

# As installed: the patch applies, changes the files, and the step says nothing.
try_patch(as_installed "")
if(NOT applied OR untouched OR NOT words STREQUAL "")
    string(APPEND failures "The patch did not apply to the sources it was made for:\n${words}${error}\n")
endif()

# Refused, with patch's word for it, and nothing written:
# - the first hunk's last trailing context line changed, a space added at its end (patch's
#   default fuzz would apply the hunk all the same);
# - a line more at the top of the file (every hunk would apply a line further down).
string(ASCII 13 cr)
foreach(refusal
        "context_line_changed|${first_hunk_end}s/$/ /|Hunk #1 FAILED at ${first_hunk_line}\\."
        "hunks_moved|1i // one line more${cr}|Hunk #1 succeeded at [0-9]+ \\(offset 1 line\\)\\.")
    string(REPLACE "|" ";" parts "${refusal}")
    list(GET parts 0 name)
    list(GET parts 1 change)
    list(GET parts 2 expected)
    try_patch(${name} "${change}")
    if(applied)
        string(APPEND failures "${name}: the patch was applied:\n${words}${error}\n")
    elseif(NOT untouched)
        string(APPEND failures "${name}: the files were changed although the patch was refused:\n${words}\n")
    elseif(NOT words MATCHES "${expected}")
        string(APPEND failures "${name}: the step's words lack \"${expected}\":\n${words}${error}\n")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}")
endif()

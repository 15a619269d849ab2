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

option(QUORVA_WERROR "Treat warnings in our own code as errors" OFF)

function(quorva_own_code target)
    target_compile_options(${target} PRIVATE -Wall -Wextra ${QUORVA_SANITIZER_FLAGS})
    if(QUORVA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Coverage for the fuzzers only: the unit tests of the same build tree stay free of it, so
# they run at the sanitizers' speed and report the way a normal build does.
function(quorva_fuzz_coverage target)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
endfunction()

#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

// Some tests need what only root has (a mount namespace, the kernel's file access events).
// Where CI runs (as root, CI=true) they always can run, so there a test that could not is a
// failure, not a skip that would pass without testing anything.
inline bool SkipMeansFailure()
{
    const char* ci = std::getenv("CI");
    return ::geteuid() == 0 && ci != nullptr && juce::String(ci) == "true";
}

// Skips the current test, or fails it where a skip would hide that it never ran. The caller
// returns afterwards.
inline void SkipOrFail(const juce::String& what, const juce::String& why)
{
    if (SkipMeansFailure())
        ADD_FAILURE() << what << " could not run where CI runs: " << why;
    else
        GTEST_SKIP() << why;
}

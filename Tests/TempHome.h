#pragma once

#include "ScopedEnv.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Points HOME at a fresh, empty temporary folder for the life of the object and removes
// the folder afterwards. JUCE derives the user's documents and application-data folders
// from HOME on every call, so everything the code under test writes below them lands
// here and the real home is never touched. The XDG variables are cleared too, for any
// code that reads them.
class TempHome
{
public:
    TempHome()
        : path_(makeFolder())
        , home_("HOME", path_.c_str())
        , configHome_("XDG_CONFIG_HOME", nullptr)
        , dataHome_("XDG_DATA_HOME", nullptr)
        , cacheHome_("XDG_CACHE_HOME", nullptr)
        , documents_("XDG_DOCUMENTS_DIR", nullptr)
    {
    }

    ~TempHome() { juce::File(path_).deleteRecursively(); }

    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    juce::File folder() const { return juce::File(path_); }

private:
    static std::string makeFolder()
    {
        // mkdtemp: several test processes run at once and each needs its own folder.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorva-home-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot create a temporary home folder";
        return pattern;
    }

    std::string path_;
    ScopedEnv home_;
    ScopedEnv configHome_;
    ScopedEnv dataHome_;
    ScopedEnv cacheHome_;
    ScopedEnv documents_;
};

// A test fixture whose every test runs with its own temporary HOME.
class TempHomeTest : public ::testing::Test
{
protected:
    TempHome home;
};

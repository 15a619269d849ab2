/*
 * Checks how AppUtils joins paths, finds its resource and user folders, and picks a language from
 * the environment. The joining and language tests run through tables of cases and print the case's
 * input on a mismatch. The folder and language tests change or read process-wide state, so they
 * set up the home folder or locale variables themselves through scoped helpers.
 */
#include "TempHome.h"

#include "Platform/MacUtils.h"
#include "Utils/AppUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

// A separator is added unless the path already ends in one, and a trailing backslash counts. An
// empty path gets one too, hence "/image.png".
TEST(AppUtilsPaths, AppendPathsJoinsWithOneSeparator)
{
    const struct
    {
        std::string path;
        std::vector<std::string> parts;
        std::string expected;
    } cases[] = {
        { "", { "image.png" }, "/image.png" },
        { "base/", { "a", "b" }, "base/a/b" },
        { "base\\", { "a" }, "base\\a" },
        { "base", { "a", "b" }, "base/a/b" },
        { "base", {}, "base" },
        { "base", { "", "x" }, "base/x" }, // an empty part leaves the "/" it was given
    };
    for (const auto& c : cases)
    {
        std::string joined = c.path;
        // One part per call, so each result is the next call's base: "base" with an empty part
        // becomes "base/", and "x" then adds no second separator.
        for (const auto& part : c.parts)
            joined = AppUtils::AppendPaths(joined, { part });
        EXPECT_EQ(joined, c.expected) << c.path;
    }
    // The list and the argument forms agree.
    EXPECT_EQ(AppUtils::AppendPaths("base/", { "a", "b" }), "base/a/b");
    // Mixes a literal and a std::string to cover both argument types in one call.
    EXPECT_EQ(AppUtils::AppendPaths("base/", "a", std::string("b")), "base/a/b");
    EXPECT_EQ(AppUtils::AppendPaths("", "image.png"), "/image.png");
}

TEST(AppUtilsPaths, ResourcesLieBesideTheExecutable)
{
    char self[4096] = {};
    // readlink does not terminate its result, so the string below is built from the returned
    // length.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    const std::string executable(self, static_cast<size_t>(length));
    const std::string folder = executable.substr(0, executable.rfind('/'));

    EXPECT_EQ(AppUtils::GetInstallPath(), folder + "/Resources");
    EXPECT_EQ(AppUtils::getStringFromKey("InstallPath"), folder + "/Resources");
    EXPECT_EQ(AppUtils::GetLocalizationFile(), folder + "/Resources/Localization/strings.trans");
    // Keys are case-sensitive, and an unknown one gives an empty string.
    EXPECT_EQ(AppUtils::getStringFromKey("installpath"), "");
    EXPECT_EQ(AppUtils::getStringFromKey(""), "");
}

TEST(AppUtilsPaths, UserFoldersFollowHomeAndAreNotCreated)
{
    TempHome home;
    const juce::File root = AppUtils::getTonewrightRootDirectory();
    const juce::File previous = AppUtils::getTW2DataDirectory();
    EXPECT_EQ(root, home.folder().getChildFile("Documents/Quorva for PX-70QR+"));
    EXPECT_EQ(previous, home.folder().getChildFile(".config/Application Support/VELK Tonewright/VFMMacApplication"));
    // Checked after both getters have run, so a getter that created its folder would fail here.
    EXPECT_FALSE(root.exists());
    EXPECT_FALSE(previous.exists());
}

// Unset (null) and empty variables are separate cases. "jam_XX" makes sure that the whole language
// code is compared, not its first two letters.
TEST(AppUtilsLanguage, FromTheLocaleVariables)
{
    const char* const unset = nullptr;
    const struct
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        { "ja_JP.UTF-8", unset, unset, "ja" },
        { unset, "ja_JP", "en_US.UTF-8", "ja" },       // LC_MESSAGES before LANG
        { unset, unset, "ja", "ja" },
        { "", "", "ja_JP.eucJP", "ja" },               // empty variables are skipped
        { "JA_jp", unset, unset, "ja" },               // the code is compared in lower case
        { "ja@cjknarrow", unset, unset, "ja" },
        { "ja.SJIS", unset, unset, "ja" },
        { "en_US.UTF-8", "ja_JP", "ja_JP", "en" },     // LC_ALL wins
        { "C", unset, "ja_JP", "en" },
        { "POSIX", unset, unset, "en" },
        { "C.UTF-8", unset, unset, "en" },
        { unset, unset, unset, "en" },
        { "jam_XX", unset, unset, "en" },
        { "de_DE", unset, unset, "en" },
    };
    for (const auto& c : cases)
    {
        // All three variables are given in each case, so that the locale of the machine running
        // the tests does not decide the result.
        const ScopedEnv all("LC_ALL", c.lcAll);
        const ScopedEnv messages("LC_MESSAGES", c.lcMessages);
        const ScopedEnv lang("LANG", c.lang);
        // Null is replaced by "-" because a std::string must not be built from a null pointer.
        const std::string context = std::string(c.lcAll ? c.lcAll : "-") + " / " + (c.lcMessages ? c.lcMessages : "-")
                                    + " / " + (c.lang ? c.lang : "-");
        EXPECT_EQ(AppUtils::GetLanguage(), c.expected) << context;
        // The second way of asking must agree with GetLanguage in each case.
        EXPECT_EQ(MacUtils::isMacOSJapanese(), std::string(c.expected) == "ja") << context;
    }
}

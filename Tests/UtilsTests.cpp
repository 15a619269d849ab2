#include "Utils/Utils.h"

#include <gtest/gtest.h>

TEST(UtilsVersion, KnownAnswers)
{
    const struct
    {
        const char* text;
        uint64_t expected;
    } cases[] = {
        { "1.0.0.16", 1000016 }, { "1.2.3", 10203 },    { "2", 2 },
        { "", 0 },               { "1.100", 200 },      { "2.0", 200 },
        { "v", 0 },              { "1..2", 10002 },     { "3.", 300 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::VersionNumberFromString(c.text), c.expected) << c.text;
}

TEST(UtilsVersion, HugeTextsDoNotOverflow)
{
    // Long digit runs and many groups: the result is defined and does not crash.
    EXPECT_EQ(Utils::VersionNumberFromString("99999999999999999999999999"), 999999999u);
    juce::String many;
    for (int i = 0; i < 400; ++i)
        many << "99.";
    many << "99";
    EXPECT_EQ(Utils::VersionNumberFromString(many), UINT64_MAX);
}

TEST(UtilsFileName, LastPathComponent)
{
    EXPECT_EQ(Utils::GetFullFileName("a/b\\c.wav"), "c.wav");
    EXPECT_EQ(Utils::GetFullFileName("plain.wav"), "plain.wav");
    EXPECT_EQ(Utils::GetFullFileName("folder/"), "");
    EXPECT_EQ(Utils::GetFullFileName(""), "");
}

TEST(UtilsTrim, RemovesAsciiSpaceAtBothEnds)
{
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        { " \t Drive \t ", "Drive" },
        { "Drive", "Drive" },
        { "Tube  Screamer", "Tube  Screamer" },
        { "     ", "" },
        { "", "" },
        { "\n\v\f\rX\r\n", "X" },
        { "\xE3\x80\x80X\xC2\xA0", "\xE3\x80\x80X\xC2\xA0" }, // wide and no-break spaces are text
    };
    for (const auto& c : cases)
    {
        std::string text = c.text;
        std::string& result = Utils::trim(text);
        EXPECT_EQ(&result, &text);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

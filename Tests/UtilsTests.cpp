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

TEST(UtilsUtf8, OnlyShortestFormsOfRealCodePointsPass)
{
    const struct
    {
        std::string bytes;
        bool wellFormed;
    } cases[] = {
        { "", true },
        { "plain", true },
        { "\xC3\xA9t\xC3\xA9", true },              // é
        { "\xE3\x83\x91", true },                    // katakana
        { "\xF0\x9F\x8E\xB8", true },                // U+1F3B8
        { "\xF4\x8F\xBF\xBF", true },                // U+10FFFF
        { "\xC0\xAF", false },                       // overlong '/'
        { "\xE0\x80\xAF", false },                   // overlong '/'
        { "\xF0\x80\x80\xAF", false },               // overlong '/'
        { "\xED\xA0\x80", false },                   // surrogate
        { "\xF4\x90\x80\x80", false },               // past U+10FFFF
        { "\xF0\x9F\x8E", false },                   // cut short
        { "a\x80", false },                           // stray continuation
        { "\xC3(", false },                           // lead without continuation
        { "\xFF", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::IsWellFormedUtf8(c.bytes.data(), c.bytes.size()), c.wellFormed) << juce::String::toHexString(c.bytes.data(), static_cast<int>(c.bytes.size()));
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

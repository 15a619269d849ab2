/*
 * Checks the string and number helpers in Utils against known answers, mostly kept in tables. The
 * tests call the helpers with plain values and compare the results, so they share no state and may
 * run in any order. The rows also fix what happens on empty, malformed and out-of-range input,
 * which callers get as an ordinary return value. In the tables a failing row is named by the text
 * streamed after its check, so a new case needs only a new row.
 */
#include "Utils/Utils.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

// Each dot multiplies what was read so far by 100 and adds the next group, so "1.2.3" gives ((1 *
// 100) + 2) * 100 + 3 = 10203. An empty group counts as 0, and a group over 99 carries into the
// one before it: "1.100" and "2.0" both give 200.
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
    // 401 groups of 99 pass the 64-bit range after about ten of them, so the result must stick at
    // UINT64_MAX instead of wrapping.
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
        // Built from literals, where a hex escape ends at the first character that is not a hex
        // digit: the 't' after \xA9 ends it, an 'e' would be read as part of it.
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
        // trim edits its argument and returns a reference to that same object, which the address
        // check holds it to.
        std::string& result = Utils::trim(text);
        EXPECT_EQ(&result, &text);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

// Numbers from files: each stored type, the edges of the int range and every value whose
// cast to int would be undefined.
TEST(UtilsReadInt, WholeNumbersInRangeOnlyOrClampedAsAsked)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        juce::var value;
        int min, max;
        std::optional<int> strict;
        int clamped; // with the fallback -7
    };
    // The strict reader accepts a value only when it is whole and inside [min, max], bool
    // included, so 2.5 gives no value. The clamped one cuts fractions toward zero and limits the
    // rest to the range: 2.5 gives 2 and infinity gives the maximum 10. NaN, text and void give
    // the fallback as it is, so -7 comes back although it lies below the minimum 0.
    const Case cases[] = {
        { "int", 42, 0, 100, 42, 42 },
        { "int at the top", kMax, 1, kMax, kMax, kMax },
        { "int at the bottom", kMin, kMin, 0, kMin, kMin },
        { "int below", -5, 1, 10, std::nullopt, 1 },
        { "int above", 11, 1, 10, std::nullopt, 10 },
        { "int64 above the int range", juce::var(static_cast<juce::int64>(5000000000LL)), 1, kMax, std::nullopt, kMax },
        { "int64 below the int range", juce::var(static_cast<juce::int64>(-5000000000LL)), kMin, kMax, std::nullopt, kMin },
        { "int64 in range", juce::var(static_cast<juce::int64>(12)), 0, 100, 12, 12 },
        { "whole double", 3.0, 0, 10, 3, 3 },
        { "double fraction", 2.5, 0, 10, std::nullopt, 2 },
        { "negative fraction", -2.5, -10, 10, std::nullopt, -2 },
        { "double at the int top", static_cast<double>(kMax), 0, kMax, kMax, kMax },
        { "double just past the int top", static_cast<double>(kMax) + 1.0, 0, kMax, std::nullopt, kMax },
        { "huge double", 1.0e300, 0, kMax, std::nullopt, kMax },
        { "huge negative double", -1.0e300, kMin, kMax, std::nullopt, kMin },
        { "NaN", nan, 0, 10, std::nullopt, -7 },
        { "infinity", inf, 0, 10, std::nullopt, 10 },
        { "minus infinity", -inf, 0, 10, std::nullopt, 0 },
        { "true", true, 0, 1, 1, 1 },
        { "false", false, 0, 1, 0, 0 },
        { "text", "12", 0, 100, std::nullopt, -7 },
        { "long digit text", "99999999999999999999999", 0, 100, std::nullopt, -7 },
        { "void", juce::var(), 0, 100, std::nullopt, -7 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Utils::ReadInt(c.value, c.min, c.max), c.strict) << c.what;
        EXPECT_EQ(Utils::ReadIntClamped(c.value, c.min, c.max, -7), c.clamped) << c.what;
    }
}

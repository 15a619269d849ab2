/*
 * Checks ParsingUtils::convertString in both directions, where true as second argument reads
 * Shift-JIS and gives UTF-8, and false does the reverse. Shared byte strings hold the same text in
 * both encodings, so a single pair serves either direction. Tables drive the round trips and the
 * failures, and each row's name identifies it in a failed check.
 */
#include "Utils/ParsingUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Holds 0x5C and 0x7E, which some Shift-JIS tables map to the yen sign and overline; here both
// must stay as they are.
const std::string kAscii = "AZaz09 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
const std::string kNihonUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC"; // 日本
const std::string kNihonSjis = "\x93\xFA\x96\x7B";
const std::string kKanaUtf8 = "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3"; // ｱｲｳ, half-width
const std::string kKanaSjis = "\xB1\xB2\xB3";
} // namespace

TEST(TextConversion, RoundTrips)
{
    const struct
    {
        const char* name;
        std::string sjis;
        std::string utf8;
    } cases[] = {
        { "ASCII, backslash and tilde included", kAscii, kAscii },
        { "Japanese word", kNihonSjis, kNihonUtf8 },
        // One byte grows to three; the whole text comes through.
        { "half-width katakana", kKanaSjis, kKanaUtf8 },
        { "mixed", "A" + kNihonSjis + "\\" + kKanaSjis + "~", "A" + kNihonUtf8 + "\\" + kKanaUtf8 + "~" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ParsingUtils::convertString(c.sjis, true), c.utf8) << c.name;
        EXPECT_EQ(ParsingUtils::convertString(c.utf8, false), c.sjis) << c.name;
    }
}

TEST(TextConversion, LongKatakanaIsNotCut)
{
    std::string sjis;
    std::string utf8;
    // 1500 bytes of Shift-JIS become 4500 of UTF-8, so an output buffer sized from the input
    // length would cut the text.
    for (int i = 0; i < 500; ++i)
    {
        sjis += kKanaSjis;
        utf8 += kKanaUtf8;
    }
    EXPECT_EQ(ParsingUtils::convertString(sjis, true), utf8);
}

TEST(TextConversion, FailuresAndEdges)
{
    const struct
    {
        const char* name;
        // Rows with an embedded NUL pass an explicit length, since building from a plain literal
        // would stop at the NUL.
        std::string text;
        bool fromShiftJis;
        std::string expected;
    } cases[] = {
        { "empty", "", true, "" },
        { "text ends at its first NUL", std::string("AB\0CD", 5), true, "AB" },
        { "NUL first", std::string("\0AB", 3), false, "" },
        // Bytes that are not Shift-JIS: the text comes back unchanged.
        { "bad trail byte", "A\x81\x20", true, "A\x81\x20" },
        { "byte outside the code page", "\xFF", true, "\xFF" },
        { "cut inside a character", "\x93\xFA\x96", true, "\x93\xFA\x96" },
        // Bytes that are not UTF-8: unchanged as well.
        { "bad UTF-8", "A\xFF", false, "A\xFF" },
        { "overlong UTF-8", "\xC0\xAF", false, "\xC0\xAF" },
        { "UTF-8 cut inside a character", "\xE6\x97", false, "\xE6\x97" },
        // Valid text that Shift-JIS cannot hold: nothing.
        { "emoji", "A\xF0\x9F\x98\x80", false, "" },
    };
    // An unchanged result covers the whole text: in the cut row 93 FA is a complete character, yet
    // it comes back unconverted too.
    for (const auto& c : cases)
        EXPECT_EQ(ParsingUtils::convertString(c.text, c.fromShiftJis), c.expected) << c.name;
}

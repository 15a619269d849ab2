/*
 * Checks the two guards that bound how deeply a text may nest before it is parsed. JsonWithin
 * answers yes or no for JSON, while PlainXml hands back the text to parse, or nothing when it is
 * too deep or open to more than one reading. Small builders produce texts of an exact depth, so
 * that cases sit right at the limit and one past it. The last test passes the accepted text on to
 * JUCE's own parser to see what tree comes out.
 */
#include "ByteBuilders.h"

#include "Utils/NestingLimit.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using ByteBuilders::repeat;

// `depth` arrays inside each other.
std::string arrays(int depth)
{
    // For example, arrays(2) gives "[[]]".
    return repeat("[", depth) + repeat("]", depth);
}

// An svg root holding groups nested so that `depth` elements are open at the innermost.
std::string groups(int depth, const std::string& inner = "<rect width=\"1\" height=\"1\"/>")
{
    // The root counts as one level, hence depth - 1 groups: groups(3) opens svg and two g
    // elements. The inner element closes itself and must not count as a further level, or the case
    // at the limit would fail.
    return "<svg>" + repeat("<g>", depth - 1) + inner + repeat("</g>", depth - 1) + "</svg>";
}

// The cases around the limit follow this value. The fixed 100 used as filler elsewhere must stay
// above it, or those cases would pass without testing anything.
constexpr int kLimit = NestingLimit::kMaxDepth;
} // namespace

TEST(NestingLimit, JsonCountsBracketsOutsideStrings)
{
    // The mixed case opens kLimit / 2 pairs and one more object, which is kLimit + 1 levels only
    // while the limit is even. In the escaped-backslash case the string ends at once, so the outer
    // bracket and the arrays after it make kLimit + 1. In the last case a counter allowed to fall
    // below zero would start at -100 and let the deep part through.
    const struct
    {
        const char* what;
        std::string text;
        bool within;
    } cases[] = {
        { "a module's parameter list", "{\"Parameters\":[{\"name\":\"Gain\",\"pedal\":true}]}", true },
        { "at the limit", arrays(kLimit), true },
        { "one past the limit", arrays(kLimit + 1), false },
        { "objects and arrays alike", repeat("{\"a\":[", kLimit / 2) + "{}" + repeat("]}", kLimit / 2), false },
        { "60,000 brackets", arrays(60000), false },
        { "brackets inside a string", "[\"" + repeat("[{", 100) + "\"]", true },
        { "brackets inside a single-quoted string", "['" + repeat("[{", 100) + "']", true },
        { "an escaped quote does not end the string", "[\"\\\"" + repeat("[", 100) + "\"]", true },
        { "an escaped backslash does", "[\"\\\\\"," + arrays(kLimit) + "]", false },
        { "closing brackets first hide nothing", repeat("]", 100) + arrays(kLimit + 1), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NestingLimit::JsonWithin(juce::String(c.text)), c.within) << c.what;
}

TEST(NestingLimit, XmlCountsOpenElements)
{
    // Markup inside comments, character data and attribute values is text.
    const std::string decoys = "<!-- <g><g> --><![CDATA[<g><g>]]>"
                               "<g a=\"<g>\" b='/>' c=\"&lt;g&gt;&#60;&#x3C;\"/>";
    // In the case of the empty elements, kLimit elements are already open around a hundred
    // self-closed ones. Counting even one of these as a level would refuse the text.
    const struct
    {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        { "an empty root", "<svg/>", true },
        { "a prolog", "<?xml version=\"1.0\"?>\n<!-- made by hand --><?pi <g> ?>\n<svg>text &amp; more</svg>\n", true },
        { "at the limit", groups(kLimit), true },
        { "one past the limit", groups(kLimit + 1), false },
        { "empty elements do not stay open", groups(kLimit, repeat("<g/>", 100)), true },
        { "markup that is text", groups(kLimit, decoys), true },
        { "20,000 nested groups", groups(20000), false },
        { "white space in the tags", "<svg ><g\n a = 'x' ></g ></svg>", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NestingLimit::PlainXml(juce::String(c.text)).has_value(), c.accepted) << c.what;
}

TEST(NestingLimit, XmlThatJuceMightReadDifferentlyIsRefused)
{
    // Each of these reads as a different tree to a lenient parser than to a strict one;
    // the first two hide a deep tree behind what a counter would take for a quoted value.
    const std::string deep = repeat("<g>", 100);
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "an attribute without its \"=\"", "<svg><g x\"" + deep + "\"/></svg>" },
        { "a reference without its \";\"", "<svg><g x=\"&amp\"/>" + deep + ";\"/></svg>" },
        { "an unquoted value", "<svg><g a=1/></svg>" },
        { "attributes without space between them", "<svg a='1'b='2'/>" },
        { "an end tag of another name", "<svg><g></h></svg>" },
        { "an element left open", "<svg><g></g>" },
        { "text before the root", "x<svg/>" },
        { "space after \"<\"", "< svg/>" },
        { "a name of other letters", "<svg><g\xC3\xA9/></svg>" },
        { "a declaration inside the root", "<svg><!ELEMENT g ANY></svg>" },
        { "a comment left open", "<svg><!-- </svg>" },
        { "a second declaration", "<!DOCTYPE a><!DOCTYPE b><svg/>" },
        { "a reference of 13 digits", "<svg>&#1234567890123;</svg>" },
        // JUCE's parser never returns from this one.
        { "an instruction inside the root", "<svg><?pi?>text</svg>" },
        { "nothing", "" },
    };
    // Decoded as UTF-8 with an explicit length because one name holds a two-byte letter, which has
    // to arrive as a single character.
    for (const auto& c : cases)
        EXPECT_FALSE(NestingLimit::PlainXml(juce::String::fromUTF8(c.text.data(), static_cast<int>(c.text.size()))).has_value())
            << c.what;
}

TEST(NestingLimit, XmlLosesItsDocumentTypeDeclaration)
{
    // The declared entity would become 100 nested groups wherever it is used.
    const std::string declaration = "<!DOCTYPE svg [ <!ENTITY deep \"" + repeat("<g>", 100) + "\"> ]>";
    // Head and body are kept apart so that the result can be compared exactly: only the
    // declaration goes, and the line breaks on both sides of it stay.
    const std::string head = "<?xml version=\"1.0\"?>\n";
    const std::string body = "\n<svg>&deep;</svg>";
    const auto plain = NestingLimit::PlainXml(juce::String(head + declaration + body));
    // Stops the test here on failure, because the next lines dereference the result.
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->toStdString(), head + body);

    const auto parsed = juce::parseXML(*plain);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->getNumChildElements(), 1); // the entity's name as text, no element
    EXPECT_TRUE(parsed->getFirstChildElement()->isTextElement());
}

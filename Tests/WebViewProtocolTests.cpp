/*
 * Checks that messages survive the trip as lines of text. Compose joins a list of fields with
 * spaces, escapes bytes that would break the line as a percent sign and two hex digits, and ends
 * it with a line break. LineReader cuts whole lines out of chunks of any size, and Parse turns a
 * line without its break back into the fields.
 */
#include "WebViewHelper/WebViewProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using WebViewProtocol::Compose;
using WebViewProtocol::LineReader;
using WebViewProtocol::Parse;

TEST(WebViewProtocol, FieldsWithAnyBytesSurviveTheLine)
{
    // Holds the zero byte, the space, the percent sign and the line break among the 256 values.
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    const std::vector<std::vector<std::string>> messages = {
        { "plug", "12345678" },
        { "decide", "7", "http://127.0.0.1:8080/a b?q=%20&x=\xE3\x81\x82#frag" },
        { "failed", "http://x/", "Could not connect: Connection refused\nsecond line" },
        { "go", everyByte },
        { "go", "" },
        { "stop" },
    };
    for (const auto& message : messages)
    {
        const std::string line = Compose(message);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n');
        // Exactly one line break, at the end; fields never hold a space.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        std::vector<std::string> parsed;
        ASSERT_TRUE(Parse(line.substr(0, line.size() - 1), parsed)) << line;
        EXPECT_EQ(parsed, message);
    }
}

TEST(WebViewProtocol, MalformedEscapesAreRejected)
{
    std::vector<std::string> fields;
    // An escape with no digits, with one digit, with a digit that is not hex, and a line without
    // any field.
    for (const char* line : { "go %", "go %4", "go %G1", "go abc%zz", "" })
    {
        SCOPED_TRACE(line);
        EXPECT_FALSE(Parse(line, fields));
    }
    ASSERT_TRUE(Parse("go %41%62c", fields));
    EXPECT_EQ(fields, (std::vector<std::string> { "go", "Abc" }));
}

TEST(WebViewProtocol, LinesAreCutFromChunksAsTheyArrive)
{
    const std::string stream = Compose({ "plug", "1" }) + Compose({ "finished", "http://h/p" }) + Compose({ "newwindow", "u" });
    // Every split point of the stream into two chunks gives the same three lines.
    for (size_t split = 0; split <= stream.size(); ++split)
    {
        LineReader reader;
        std::vector<std::string> lines;
        std::string line;
        // The first and the last split append an empty chunk, which must not produce a line.
        reader.Append(stream.data(), split);
        while (reader.Next(line))
            lines.push_back(line);
        reader.Append(stream.data() + split, stream.size() - split);
        while (reader.Next(line))
            lines.push_back(line);
        EXPECT_EQ(lines, (std::vector<std::string> { "plug 1", "finished http://h/p", "newwindow u" })) << split;
    }
}

TEST(WebViewProtocol, AnOverlongLineIsDroppedAndTheNextOneStillArrives)
{
    LineReader reader;
    const std::string chunk(64 * 1024, 'a');
    std::string line;
    // Ends once more than maxLineLength bytes have gone in without a line break.
    for (size_t sent = 0; sent <= WebViewProtocol::maxLineLength; sent += chunk.size())
    {
        reader.Append(chunk.data(), chunk.size());
        EXPECT_FALSE(reader.Next(line));
    }
    // "tail" ends the overlong line and is dropped with it.
    const std::string rest = "tail\nplug 2\n";
    reader.Append(rest.data(), rest.size());
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "plug 2");
    EXPECT_FALSE(reader.Next(line));
}
} // namespace

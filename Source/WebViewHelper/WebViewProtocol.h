#pragma once

// The line protocol between the application and its web view helper (quorva-webview).
// Plain C++ with no framework, so that the helper, which links only GTK and WebKit, and the
// application share one definition.
//
// One message a line; fields are separated by single spaces. Every byte of a field that is
// not printable ASCII, a space or '%' is written as %XX (upper-case hex), so a field never
// holds a space or a line break and may carry any byte (addresses from pages do).
//
// Helper to application:
//   plug <window id>            the X window to embed, sent once, first
//   decide <id> <url>           a navigation waits for "decision <id> ..."
//   finished <url>              a page has finished loading
//   failed <url> <error text>   a load failed
//   newwindow <url>             the page asked for a new window (none is opened)
// Application to helper:
//   go <url> | stop | decision <id> allow|deny | quit

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace WebViewProtocol
{
// A line longer than this is dropped whole: neither side sends one, and a reader must not
// grow without bound on a broken peer.
constexpr std::size_t maxLineLength = 1 << 20;

inline std::string EscapeField(std::string_view field)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(field.size());
    for (const char c : field)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || byte == '%')
        {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
        else
        {
            out += c;
        }
    }
    return out;
}

inline int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// False on a truncated or malformed escape.
inline bool UnescapeField(std::string_view field, std::string& out)
{
    out.clear();
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] != '%')
        {
            out += field[i];
            continue;
        }
        if (i + 2 >= field.size())
            return false;
        const int high = HexValue(field[i + 1]);
        const int low = HexValue(field[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>((high << 4) | low);
        i += 2;
    }
    return true;
}

// The line for a message, with its line break.
inline std::string Compose(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        if (i > 0)
            line += ' ';
        line += EscapeField(fields[i]);
    }
    line += '\n';
    return line;
}

// The fields of a line (without its line break). False when the line is empty or any
// field is malformed; `fields` is then unspecified.
inline bool Parse(std::string_view line, std::vector<std::string>& fields)
{
    fields.clear();
    if (line.empty())
        return false;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t space = line.find(' ', start);
        const std::string_view raw = line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        std::string field;
        if (!UnescapeField(raw, field))
            return false;
        fields.push_back(std::move(field));
        if (space == std::string_view::npos)
            return true;
        start = space + 1;
    }
}

// Collects bytes as they arrive from a pipe and hands out complete lines.
class LineReader
{
public:
    void Append(const char* data, std::size_t size) { pending.append(data, size); }

    // The next complete line without its break; false when none is complete yet. A line
    // longer than maxLineLength is skipped up to its end.
    bool Next(std::string& line)
    {
        for (;;)
        {
            const std::size_t end = pending.find('\n', scanned);
            if (end == std::string::npos)
            {
                if (pending.size() > maxLineLength)
                {
                    skipping = true;
                    pending.clear();
                }
                scanned = pending.size();
                return false;
            }
            const bool skip = skipping || end > maxLineLength;
            line.assign(pending, 0, end);
            pending.erase(0, end + 1);
            scanned = 0;
            skipping = false;
            if (!skip)
                return true;
        }
    }

private:
    std::string pending;
    std::size_t scanned = 0;
    bool skipping = false;
};
} // namespace WebViewProtocol

#include "Utils/NestingLimit.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace NestingLimit
{
bool JsonWithin(const juce::String& text, int maxDepth)
{
    int depth = 0;
    char quote = 0; // inside a string: its quote character
    for (const char* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const char c = *p;
        if (quote != 0)
        {
            if (c == '\\' && p[1] != 0)
                ++p;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if ((c == '[' || c == '{') && ++depth > maxDepth)
            return false;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

namespace
{
// A strict reader of the XML that JUCE's parser reads the same way: wherever it accepts
// the text, JUCE opens and closes exactly the elements it counted.
class PlainXmlReader
{
public:
    PlainXmlReader(std::string_view text, int maxDepth)
        : p(text.data())
        , end(text.data() + text.size())
        , maxDepth(maxDepth)
    {
    }

    // Reads the whole document; on success `declaration` is the span of the document
    // type declaration (empty when there is none).
    bool Read(std::string_view& declaration)
    {
        if (!skipMisc())
            return false;
        if (startsWith("<!DOCTYPE"))
        {
            const char* start = p;
            if (!skipDeclaration())
                return false;
            declaration = std::string_view(start, static_cast<size_t>(p - start));
            if (!skipMisc())
                return false;
        }
        // JUCE stops after the root element; whatever follows it is never parsed.
        return readElementTree();
    }

private:
    const char* p;
    const char* end;
    int maxDepth;

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isNameStart(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    }
    static bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
    static bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    bool startsWith(std::string_view s) const
    {
        return static_cast<size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
    }

    // Moves past the next `s`; false when there is none.
    bool skipPast(std::string_view s)
    {
        const auto at = std::string_view(p, static_cast<size_t>(end - p)).find(s);
        if (at == std::string_view::npos)
            return false;
        p += at + s.size();
        return true;
    }

    void skipSpace()
    {
        while (p < end && isSpace(*p))
            ++p;
    }

    enum class Section
    {
        none,     // nothing of the kind starts here
        skipped,  // moved past its end
        unclosed
    };

    // A comment, and outside the root a processing instruction or inside it a character
    // data section: text to JUCE, whatever markup it holds. (Inside an element JUCE's
    // parser loops for ever on an instruction followed by text, so there it is no section.)
    Section skipSection(bool inElement)
    {
        static constexpr std::string_view kComment[2] = { "<!--", "-->" };
        static constexpr std::string_view kInstruction[2] = { "<?", "?>" };
        static constexpr std::string_view kCharacterData[2] = { "<![CDATA[", "]]>" };
        for (const auto* section : { kComment, inElement ? kCharacterData : kInstruction })
        {
            if (!startsWith(section[0]))
                continue;
            p += section[0].size();
            return skipPast(section[1]) ? Section::skipped : Section::unclosed;
        }
        return Section::none;
    }

    // White space, comments and processing instructions, as JUCE skips them between markup.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            switch (skipSection(false))
            {
                case Section::none: return true;
                case Section::skipped: break;
                case Section::unclosed: return false;
            }
        }
    }

    // JUCE takes the declaration to end where its angle brackets balance.
    bool skipDeclaration()
    {
        p += 9;
        for (int open = 1; open > 0; ++p)
        {
            if (p == end)
                return false;
            if (*p == '<')
                ++open;
            else if (*p == '>')
                --open;
        }
        return true;
    }

    bool readName(std::string_view& name)
    {
        const char* start = p;
        if (p == end || !isNameStart(*p))
            return false;
        while (p < end && isNameChar(*p))
            ++p;
        name = std::string_view(start, static_cast<size_t>(p - start));
        return true;
    }

    // "&name;", "&#digits;" or "&#xhex;", the forms JUCE reads up to their ";".
    bool readReference()
    {
        ++p;
        size_t digits = 0;
        if (startsWith("#x") || startsWith("#X"))
        {
            p += 2;
            for (; p < end && isHex(*p); ++p)
                ++digits;
            if (digits == 0 || digits > 8)
                return false;
        }
        else if (p < end && *p == '#')
        {
            ++p;
            for (; p < end && *p >= '0' && *p <= '9'; ++p)
                ++digits;
            if (digits == 0 || digits > 12)
                return false;
        }
        else
        {
            std::string_view name;
            if (!readName(name))
                return false;
        }
        if (p == end || *p != ';')
            return false;
        ++p;
        return true;
    }

    // A start tag after its "<": the name and the attributes up to ">" or "/>".
    bool readStartTag(std::string_view& name, bool& empty)
    {
        if (!readName(name))
            return false;
        for (;;)
        {
            const char* beforeSpace = p;
            skipSpace();
            if (startsWith("/>"))
            {
                p += 2;
                empty = true;
                return true;
            }
            if (startsWith(">"))
            {
                ++p;
                empty = false;
                return true;
            }
            std::string_view attribute;
            if (p == beforeSpace || !readName(attribute))
                return false;
            skipSpace();
            if (p == end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            while (p < end && *p != quote)
            {
                if (*p == '&')
                {
                    if (!readReference())
                        return false;
                }
                else
                {
                    ++p;
                }
            }
            if (p == end)
                return false;
            ++p;
        }
    }

    bool readElementTree()
    {
        std::vector<std::string_view> open;
        if (!startsWith("<"))
            return false;
        ++p;
        if (!openElement(open))
            return false;
        while (!open.empty())
        {
            if (p == end)
                return false;
            if (*p == '&')
            {
                if (!readReference())
                    return false;
            }
            else if (*p != '<')
            {
                ++p;
            }
            else if (const auto section = skipSection(true); section != Section::none)
            {
                if (section == Section::unclosed)
                    return false;
            }
            else if (startsWith("</"))
            {
                p += 2;
                std::string_view name;
                if (!readName(name) || name != open.back())
                    return false;
                skipSpace();
                if (p == end || *p != '>')
                    return false;
                ++p;
                open.pop_back();
            }
            else
            {
                ++p;
                if (!openElement(open))
                    return false;
            }
        }
        return true;
    }

    // A start tag after its "<"; an element that is not empty stays open.
    bool openElement(std::vector<std::string_view>& open)
    {
        std::string_view name;
        bool empty = false;
        if (!readStartTag(name, empty))
            return false;
        if (empty)
            return true;
        if (static_cast<int>(open.size()) >= maxDepth)
            return false;
        open.push_back(name);
        return true;
    }
};
} // namespace

std::optional<juce::String> PlainXml(const juce::String& text, int maxDepth)
{
    const char* utf8 = text.toRawUTF8();
    const std::string_view all(utf8, std::strlen(utf8));
    PlainXmlReader reader(all, maxDepth);
    std::string_view declaration;
    if (!reader.Read(declaration))
        return std::nullopt;
    if (declaration.empty())
        return text;
    const size_t cut = static_cast<size_t>(declaration.data() - all.data());
    const std::string_view after = all.substr(cut + declaration.size());
    return juce::String::fromUTF8(all.data(), static_cast<int>(cut))
           + juce::String::fromUTF8(after.data(), static_cast<int>(after.size()));
}
} // namespace NestingLimit

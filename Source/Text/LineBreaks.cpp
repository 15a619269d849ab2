#include "Text/LineBreaks.h"

#include <unicode/ubrk.h>
#include <unicode/utypes.h>

#include <memory>

namespace
{
struct CloseIterator
{
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using Iterator = std::unique_ptr<UBreakIterator, CloseIterator>;

// This thread's line break iterator, opened once: opening one reads ICU's rules, while
// giving it a new text costs little. An iterator serves one thread at a time.
UBreakIterator* lineIterator()
{
    thread_local Iterator iterator = [] {
        // The strict rules: small kana and the prolonged sound mark start no line (ICU's
        // plain Japanese rules would let them). The root rules, which keep them the same
        // way, stand in should the Japanese data be missing.
        for (const char* locale : { "ja@lb=strict", "" })
        {
            UErrorCode status = U_ZERO_ERROR;
            Iterator opened(ubrk_open(UBRK_LINE, locale, nullptr, 0, &status));
            if (U_SUCCESS(status) && opened != nullptr)
                return opened;
        }
        return Iterator();
    }();
    return iterator.get();
}
} // namespace

namespace LineBreaks
{
std::vector<bool> Allowed(const std::vector<uint32_t>& paragraph)
{
    const size_t n = paragraph.size();
    std::vector<bool> allowed(n + 1, false);
    allowed[n] = n > 0;
    if (n < 2)
        return allowed;

    // ICU reads UTF-16: each unit knows the character it belongs to. A value that is no
    // character (a lone surrogate, past U+10FFFF) goes in as U+FFFD.
    std::vector<UChar> units;
    std::vector<size_t> characterOf;
    units.reserve(n + n / 4);
    characterOf.reserve(n + n / 4 + 1);
    for (size_t i = 0; i < n; ++i)
    {
        uint32_t c = paragraph[i];
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            c = 0xfffd;
        if (c >= 0x10000)
        {
            units.push_back((UChar) (0xd800 + ((c - 0x10000) >> 10)));
            characterOf.push_back(i);
            units.push_back((UChar) (0xdc00 + ((c - 0x10000) & 0x3ff)));
        }
        else
        {
            units.push_back((UChar) c);
        }
        characterOf.push_back(i);
    }
    characterOf.push_back(n);

    UBreakIterator* iterator = lineIterator();
    UErrorCode status = U_ZERO_ERROR;
    if (iterator != nullptr)
        ubrk_setText(iterator, units.data(), (int32_t) units.size(), &status);
    if (iterator == nullptr || U_FAILURE(status))
    {
        // Without ICU's rules a line still ends after a space.
        for (size_t i = 1; i < n; ++i)
            allowed[i] = (paragraph[i - 1] == ' ' || paragraph[i - 1] == '\t') && paragraph[i] != ' '
                         && paragraph[i] != '\t';
        return allowed;
    }
    for (int32_t at = ubrk_next(iterator); at != UBRK_DONE; at = ubrk_next(iterator))
        if (at > 0 && (size_t) at < units.size())
            allowed[characterOf[(size_t) at]] = true;
    // The iterator holds the text it was given, which goes now.
    ubrk_setText(iterator, nullptr, 0, &status);
    return allowed;
}

std::vector<std::pair<size_t, size_t>> Fill(const std::vector<bool>& allowed, const std::vector<float>& advances,
                                            const std::vector<float>& ownAdvances, const std::vector<bool>& blank,
                                            float maxWidth)
{
    std::vector<std::pair<size_t, size_t>> lines;
    const size_t n = advances.size();
    size_t start = 0;
    do
    {
        size_t i = start;
        float x = 0.0f;
        size_t lastBreak = start;
        if (i < n)
            x = advances[i++];
        for (; i < n; ++i)
        {
            if (allowed[i])
                lastBreak = i;
            if (blank[i])
            {
                x += advances[i];
                continue;
            }
            // Were the line to end here, its last glyph would take its own advance: its
            // kerning with the glyph that starts the next line is not drawn.
            if (advances[i] > 0.0f && x + ownAdvances[i] - 0.0001f >= maxWidth)
            {
                if (lastBreak > start)
                    i = lastBreak;
                break;
            }
            x += advances[i];
        }
        lines.emplace_back(start, i);
        start = i;
    } while (start < n);
    return lines;
}
} // namespace LineBreaks

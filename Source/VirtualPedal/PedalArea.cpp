#include "VirtualPedal/PedalArea.h"

#include <algorithm>
#include <cstdio>

std::vector<SysExMessage> PedalArea::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<SysExMessage> requests;
    for (const auto& route : routes)
        requests.push_back(route.request);
    return requests;
}

PedalArea::Replies PedalArea::Handle(size_t index, const PedalRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex);
    return routes.at(index).handler(request);
}

void PedalArea::Answer(const SysExMessage& request, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex);
    routes.push_back({ request, std::move(handler) });
}

namespace
{
bool isPlaceholder(const SysExMessage& pattern, size_t position)
{
    return std::binary_search(pattern.placeholders.begin(), pattern.placeholders.end(), position);
}

// Whether a System Exclusive body of some length matches both.
bool bodyLengthsMeet(const SysExMessage& a, const SysExMessage& b)
{
    if (a.hasVarData && b.hasVarData)
        return true;
    if (a.hasVarData)
        return b.templateLength >= a.templateLength;
    if (b.hasVarData)
        return a.templateLength >= b.templateLength;
    return a.templateLength == b.templateLength;
}
} // namespace

bool TemplatesOverlap(const SysExMessage& a, const SysExMessage& b)
{
    // Past the shorter template a message is checked against the longer one only, so the
    // fixed bytes need to agree where both templates have one.
    const auto common = static_cast<size_t>(std::min(a.templateLength, b.templateLength));
    for (size_t i = 0; i < common; ++i)
        if (!isPlaceholder(a, i) && !isPlaceholder(b, i) && a.bytes[i] != b.bytes[i])
            return false;
    // A channel message matches every channel template up to its own length, so two channel
    // templates meet at the longer one's length; any template also sees System Exclusive
    // bodies.
    return bodyLengthsMeet(a, b) || (!a.isSysEx && !b.isSysEx);
}

std::string TemplateText(const SysExMessage& pattern)
{
    std::string text;
    for (size_t i = 0; i < pattern.templateLength; ++i)
    {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02X", isPlaceholder(pattern, i) ? 0xFF : pattern.bytes[i]);
        if (!text.empty())
            text += ' ';
        text += hex;
    }
    if (pattern.hasVarData)
        text += text.empty() ? "..." : " ...";
    return text;
}

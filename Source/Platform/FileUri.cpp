/*
 * Builds the URI in one pass over the path's UTF-8 bytes, copying those that may stand as they are
 * and escaping the rest.
 */
#include "Platform/FileUri.h"

#include <string>

namespace FileUri
{
namespace
{
// Compares the ranges itself, so the C locale has no say as it would in isalnum.
bool unreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
           || byte == '.' || byte == '_' || byte == '~';
}
} // namespace

juce::String Of(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char* at = path.toRawUTF8(); *at != '\0'; ++at)
    {
        // Unsigned, since a negative char would index before kHex: the bytes C3 A9 become %C3%A9.
        const auto byte = static_cast<unsigned char>(*at);
        if (unreserved(byte) || byte == '/')
        {
            uri += static_cast<char>(byte);
        }
        else
        {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0x0F];
        }
    }
    // ASCII only by now.
    return juce::String(uri);
}
} // namespace FileUri

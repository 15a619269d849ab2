/*
 * Reduces an address to scheme, host and port, and answers every navigation question by comparing
 * that origin with up to four configured ones. The constructor parses the configured sites once
 * into origins with validity flags, and the queries then read only those. Each query on an address
 * runs it through the same strict Parse, so configured and requested addresses are normalised
 * alike before they are compared. A site that does not parse matches nothing.
 */
#include "Server/NewsAddress.h"

#include <cstdlib>

#ifndef QUORVA_NEWS_URL
#define QUORVA_NEWS_URL "https://news.invalid"
#endif

namespace
{
// The other three hosts are fixed: none of them is a real one in this build.
constexpr const char* kNationalSite = "https://news-jp.invalid";
constexpr const char* kAudioHost = "https://audio-player.invalid";
constexpr const char* kVideoHost = "https://video-embed.invalid";

juce::String withoutTrailingSlashes(juce::String root)
{
    while (root.endsWithChar('/'))
        root = root.dropLastCharacters(1);
    return root;
}

// Expects lower case, which holds because Parse lowers the authority before it splits off the
// host.
bool isHostChar(juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// A port as written: 1 to 5 digits, no leading zero (so that one port has one spelling).
bool isPort(const juce::String& digits)
{
    // Five digits at most keep getIntValue from overflowing; 99999 still passes here and is
    // refused by Parse's range check. The leading-zero rule also refuses port 0.
    return digits.isNotEmpty() && digits.length() <= 5 && digits.containsOnly("0123456789") && digits[0] != '0';
}

bool parseOriginOnly(const juce::String& root, NewsAddress::Origin& origin)
{
    juce::String rest;
    return NewsAddress::Parse(root, origin, rest) && rest.isEmpty();
}

// `rest` lies under `path`: it is the path itself or goes on with "/", "?" or "#".
bool under(const juce::String& rest, const juce::String& path)
{
    if (!rest.startsWith(path))
        return false;
    // The character after the prefix decides: for "/player", "/player?id=1" passes, while
    // "/players" leaves "s" and fails.
    const auto next = rest.substring(path.length());
    return next.isEmpty() || next[0] == '/' || next[0] == '?' || next[0] == '#';
}
} // namespace

NewsAddress::Sites NewsAddress::Sites::Configured()
{
    Sites s;
    s.news = withoutTrailingSlashes(QUORVA_NEWS_URL);
    const char* value = std::getenv("QUORVA_NEWS_URL");
    if (value != nullptr && *value != '\0')
        s.news = withoutTrailingSlashes(juce::String::fromUTF8(value));
    s.national = kNationalSite;
    s.audio = kAudioHost;
    s.video = kVideoHost;
    return s;
}

NewsAddress::NewsAddress(Sites sitesToUse) : sites(std::move(sitesToUse))
{
    // `sites` keeps the text as given, so slashes are trimmed here for the parse and again in
    // NewsPage.
    newsValid = parseOriginOnly(withoutTrailingSlashes(sites.news), news);
    nationalValid = parseOriginOnly(withoutTrailingSlashes(sites.national), national);
    audioValid = parseOriginOnly(withoutTrailingSlashes(sites.audio), audio);
    videoValid = parseOriginOnly(withoutTrailingSlashes(sites.video), video);
}

bool NewsAddress::Parse(const juce::String& url, Origin& origin, juce::String& rest)
{
    // Browsers drop or reinterpret these before they parse, so an address holding one may
    // go elsewhere than a plain reading says.
    for (auto p = url.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c <= 0x20 || c == 0x7f || c == '\\' || c > 0x7e)
            return false;
    }

    const int schemeEnd = url.indexOf("://");
    // Covers both a missing "://" (-1) and an empty scheme (0).
    if (schemeEnd <= 0)
        return false;
    const auto scheme = url.substring(0, schemeEnd).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;

    const int authorityStart = schemeEnd + 3;
    int authorityEnd = url.length();
    for (int i = authorityStart; i < url.length(); ++i)
    {
        const auto c = url[i];
        if (c == '/' || c == '?' || c == '#')
        {
            authorityEnd = i;
            break;
        }
    }
    const auto authority = url.substring(authorityStart, authorityEnd).toLowerCase();
    // Userinfo ("user@host") names another host than a quick look suggests; escapes could
    // spell a different host once decoded.
    if (authority.isEmpty() || authority.containsChar('@') || authority.containsChar('%'))
        return false;

    juce::String host = authority;
    int port = scheme == "https" ? 443 : 80;
    if (host.startsWithChar('['))
    {
        // An IPv6 literal, compared as written.
        const int close = host.indexOfChar(']');
        // Refuses a missing bracket (-1) and the empty "[]" (1).
        if (close < 2)
            return false;
        const auto after = host.substring(close + 1);
        for (int i = 1; i < close; ++i)
            if (!(juce::CharacterFunctions::getHexDigitValue(host[i]) >= 0 || host[i] == ':'))
                return false;
        // The brackets stay in the host; "[::1]:8080" becomes host "[::1]" and port 8080.
        host = host.substring(0, close + 1);
        if (after.isNotEmpty())
        {
            if (!after.startsWithChar(':'))
                return false;
            const auto digits = after.substring(1);
            if (!isPort(digits))
                return false;
            port = digits.getIntValue();
        }
    }
    else
    {
        // Splits at the first colon, so in "a:1:2" the port text is "1:2", which isPort refuses.
        const int colon = host.indexOfChar(':');
        if (colon >= 0)
        {
            const auto digits = host.substring(colon + 1);
            if (!isPort(digits))
                return false;
            port = digits.getIntValue();
            host = host.substring(0, colon);
        }
        if (host.isEmpty())
            return false;
        for (int i = 0; i < host.length(); ++i)
            if (!isHostChar(host[i]))
                return false;
    }
    if (port < 1 || port > 65535)
        return false;

    // The outputs are written only once every check has passed; a refused address leaves them
    // untouched.
    origin.scheme = scheme;
    origin.host = host;
    origin.port = port;
    // Cut from the original text, so path and query keep their case and the prefix tests in
    // IsAllowed are case-sensitive.
    rest = url.substring(authorityEnd);
    return true;
}

bool NewsAddress::onMakerSite(const Origin& origin) const
{
    return (newsValid && origin == news) || (nationalValid && origin == national);
}

bool NewsAddress::IsAllowed(const juce::String& url) const
{
    if (url == "about:blank")
        return true;
    Origin origin;
    juce::String rest;
    if (!Parse(url, origin, rest))
        return false;
    if (onMakerSite(origin))
        return true;
    if (audioValid && origin == audio)
        return under(rest, "/player");
    if (videoValid && origin == video)
        return under(rest, "/embed");
    return false;
}

bool NewsAddress::IsArchive(const juce::String& url, juce::String& groupName) const
{
    if (!url.endsWith(".zip"))
        return false;
    Origin origin;
    juce::String rest;
    if (!Parse(url, origin, rest) || !onMakerSite(origin))
        return false;
    const int lastSlash = url.lastIndexOfChar('/');
    const int lastZip = url.lastIndexOf(".zip");
    // ".../packs/pads.zip" gives "pads". Escapes are not decoded, so "Warm%20Pads.zip" gives
    // "Warm%20Pads".
    groupName = url.substring(lastSlash + 1, lastZip);
    return true;
}

NewsAddress::NewWindow NewsAddress::ForNewWindow(const juce::String& url) const
{
    Origin origin;
    juce::String rest;
    if (!Parse(url, origin, rest))
        return NewWindow::Ignore;
    if (nationalValid && origin == national)
        return NewWindow::OpenHere;
    // Any path on the audio host counts here, unlike in IsAllowed, which admits only "/player".
    if (audioValid && origin == audio)
        return NewWindow::OpenInSystemBrowser;
    return NewWindow::Ignore;
}

juce::String NewsAddress::NewsPage(const juce::String& language) const
{
    // Only the exact text "en" selects the English page; "en-US" gets the "/ja/" one.
    return withoutTrailingSlashes(sites.news) + (language == "en" ? "/en/tonewright-news/" : "/ja/tonewright-news/");
}

#pragma once

#include <juce_core/juce_core.h>

// Which addresses the News page's web view may open. Every decision compares origins
// (scheme, host and port) taken from a parse of the whole address, never a search inside
// it: "https://maker.example.evil.test/", "https://evil.test/?https://maker.example/" and
// "https://maker.example:1@evil.test/" all belong to hosts other than the maker's.
//
// An address that could be read two ways (userinfo, percent escapes or anything but plain
// letters, digits, dots and hyphens in the host, a backslash, blanks or control
// characters anywhere) has no origin here and is refused.
class NewsAddress
{
public:
    struct Origin
    {
        juce::String scheme; // "http" or "https", lower case
        juce::String host;   // lower case
        int port = 0;        // the scheme's default port when none is written

        bool operator==(const Origin& other) const
        {
            return scheme == other.scheme && host == other.host && port == other.port;
        }
        bool operator!=(const Origin& other) const { return !(*this == other); }
    };

    // The four hosts the page deals with, each "scheme://host[:port]".
    struct Sites
    {
        juce::String news;     // the maker's web site, where the news pages are
        juce::String national; // the maker's second, national web site
        juce::String audio;    // the outside audio host, whose player is embedded
        juce::String video;    // the outside video host, whose embeds are shown

        // The build's sites; the environment's QUORVA_NEWS_URL, when set and not empty,
        // replaces the news site.
        static Sites Configured();
    };

    // What a request for a new window leads to.
    enum class NewWindow
    {
        OpenHere,            // the national site: shown in the page's own view
        OpenInSystemBrowser, // the audio host: handed to the desktop's browser
        Ignore,
    };

    explicit NewsAddress(Sites sites);

    // Splits an http(s) address into its origin and the rest, which then begins with "/",
    // "?" or "#", or is empty. False for anything else.
    static bool Parse(const juce::String& url, Origin& origin, juce::String& rest);

    // Whether the view may go to `url`: exactly "about:blank"; anything on the news or the
    // national site; the audio host's "/player" and the video host's "/embed" paths.
    bool IsAllowed(const juce::String& url) const;
    // Whether `url` is a patch archive to import: it ends in ".zip" (exactly, in lower
    // case) and lies on the news or the national site. `groupName` then gets the part after
    // the last "/" and before the last ".zip".
    bool IsArchive(const juce::String& url, juce::String& groupName) const;
    NewWindow ForNewWindow(const juce::String& url) const;

    // The news page in the interface's language: "/en/tonewright-news/" on the news site
    // for "en", "/ja/tonewright-news/" for any other.
    juce::String NewsPage(const juce::String& language) const;

    const Sites& GetSites() const { return sites; }

private:
    bool onMakerSite(const Origin& origin) const;

    Sites sites;
    Origin news, national, audio, video;
    bool newsValid = false, nationalValid = false, audioValid = false, videoValid = false;
};

// Any bytes as an address for the News page's web view, or as a patch archive from the
// news pages. The first byte chooses which.
//
// Address: an address that is allowed (other than "about:blank") begins, in a plain
// reading, with one of the allowed origins followed by "/", "?", "#" or the end; an
// archive to import begins with one of the maker's origins and ends in ".zip".
// Archive: whatever the entry names and sizes, only files directly in the target folder
// are written, and the limits hold for their number, each size and the sum.
#include "Server/NewsAddress.h"
#include "Server/NewsArchive.h"
#include "Server/ServerConnection.h"
#include "Utils/Utils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}

NewsAddress::Sites sites()
{
    NewsAddress::Sites s;
    s.news = "https://maker.example";
    s.national = "http://jp.maker.example:8080";
    s.audio = "https://audio.example";
    s.video = "https://www.video.example";
    return s;
}

// The spellings of an origin that a plain reading accepts: with and without its port.
juce::StringArray spellings(const juce::String& origin, int defaultPort)
{
    juce::StringArray forms { origin };
    if (!origin.fromFirstOccurrenceOf("://", false, false).containsChar(':'))
        forms.add(origin + ":" + juce::String(defaultPort));
    return forms;
}

// Whether `url` begins with one of the forms, compared without case, then "/", "?", "#"
// or the end.
bool beginsWith(const juce::String& url, const juce::StringArray& forms)
{
    for (const auto& form : forms)
    {
        if (!url.startsWithIgnoreCase(form))
            continue;
        const auto next = url.substring(form.length());
        if (next.isEmpty() || next[0] == '/' || next[0] == '?' || next[0] == '#')
            return true;
    }
    return false;
}

void address(const uint8_t* data, size_t size)
{
    static const NewsAddress rules(sites());
    if (!Utils::IsWellFormedUtf8(reinterpret_cast<const char*>(data), size))
        return;
    const auto url = juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    juce::StringArray maker = spellings("https://maker.example", 443);
    maker.addArray(spellings("http://jp.maker.example:8080", 80));
    juce::StringArray all = maker;
    all.addArray(spellings("https://audio.example", 443));
    all.addArray(spellings("https://www.video.example", 443));

    if (rules.IsAllowed(url) && url != "about:blank")
        check(beginsWith(url, all));
    juce::String group;
    if (rules.IsArchive(url, group))
        check(beginsWith(url, maker) && url.endsWith(".zip"));
    (void) rules.ForNewWindow(url);
}

juce::File base()
{
    static const juce::File* folder = [] {
        auto* f = new juce::File(juce::File::getSpecialLocation(juce::File::tempDirectory)
                                     .getChildFile("fuzz_news_" + juce::String(static_cast<int>(getpid()))));
        std::atexit([] { base().deleteRecursively(); });
        return f;
    }();
    return *folder;
}

void archive(const uint8_t* data, size_t size)
{
    static auto* server = new ServerConnection("http://127.0.0.1:1", {});
    NewsArchive::Limits limits;
    limits.maxEntries = 8;
    limits.maxEntryBytes = 4096;
    limits.maxTotalBytes = 8192;

    const juce::File file = base().getChildFile("archive.zip");
    const juce::File out = base().getChildFile("out");
    out.deleteRecursively();
    check(out.createDirectory().wasOk());
    check(file.replaceWithData(data, size) || size == 0);

    const auto result = NewsArchive::Unpack(*server, file, out, "fuzz.zip", limits);
    check(result.ok || result.files.isEmpty());
    check(result.files.size() <= limits.maxEntries);
    juce::int64 total = 0;
    for (const auto& path : result.files)
    {
        const juce::File written(path);
        check(written.getParentDirectory() == out);
        check(written.getSize() <= limits.maxEntryBytes);
        total += written.getSize();
    }
    check(total <= limits.maxTotalBytes);
    // Nothing beside the archive and the folder; nothing in the folder but files. (An
    // empty archive is no file at all: writing no bytes removes it.)
    check(base().getNumberOfChildFiles(juce::File::findFilesAndDirectories) == (file.existsAsFile() ? 2 : 1));
    check(out.getNumberOfChildFiles(juce::File::findDirectories) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        address(data + 1, size - 1);
    else
        archive(data + 1, size - 1);
    return 0;
}

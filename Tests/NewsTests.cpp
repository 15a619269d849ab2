/*
 * Tests which web addresses the news view may visit and what becomes of the archives it downloads.
 * The address tests only pass strings to a NewsAddress built from made-up sites and need no
 * network. The archive tests share a fixture with a temporary home and a local HTTP server: zips
 * built in memory are either unpacked directly or served and fetched through NewsArchive, which
 * reports by callback. Such a callback writes to the test's local variables, so the tests that
 * start a download call Stop before those variables go away.
 */
#include "ScopedEnv.h"
#include "ServerSupport.h"
#include "TempHome.h"
#include "Waiting.h"

#include "Server/NewsAddress.h"
#include "Server/NewsArchive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

using namespace ServerTest;

namespace
{
// Four different hosts, so that a rule meant for one site cannot pass by matching another. The
// national site is a subdomain of the main one, and each of the two has to be accepted by its own
// entry.
NewsAddress::Sites testSites()
{
    NewsAddress::Sites s;
    s.news = "https://maker.example";
    s.national = "https://jp.maker.example";
    s.audio = "https://audio.example";
    s.video = "https://www.video.example";
    return s;
}

struct AddressCase
{
    const char* url;
    // Judged apart from the archive question: "Rock.ZIP" on the maker's site may be visited but is
    // no archive.
    bool allowed;
    const char* archiveGroup; // null: not an archive to import
};

// Each address is judged by its real origin, whatever text it contains.
const AddressCase kAddressCases[] = {
    { "about:blank", true, nullptr },
    { "about:blank#top", false, nullptr },
    { "https://maker.example/en/tonewright-news/", true, nullptr },
    { "https://maker.example", true, nullptr },
    { "https://maker.example?page=2", true, nullptr },
    { "https://MAKER.Example/en/", true, nullptr },
    { "HTTPS://maker.example:443/en/", true, nullptr },
    { "https://jp.maker.example/ja/tonewright-news/", true, nullptr },
    { "http://maker.example/", false, nullptr },
    { "https://maker.example:8443/", false, nullptr },
    { "https://maker.example./", false, nullptr },
    { "https://maker.example.evil.test/", false, nullptr },
    { "https://evil.test/?https://maker.example/", false, nullptr },
    { "https://evil.test/#https://maker.example/", false, nullptr },
    { "https://maker.example:1@evil.test/", false, nullptr },
    { "https://maker.example@evil.test/", false, nullptr },
    { "https://user@maker.example/", false, nullptr },
    { "https://maker.example\\@evil.test/", false, nullptr },
    { "https://maker%2eexample/", false, nullptr },
    { " https://maker.example/", false, nullptr },
    { "https://maker.example/\n", false, nullptr },
    { "https://maker.example:/", false, nullptr },
    { "https://maker.example:99999/", false, nullptr },
    { "https://maker.example:0443/", false, nullptr },
    { "https:///maker.example/", false, nullptr },
    { "https:maker.example/", false, nullptr },
    { "javascript:location='https://maker.example/'", false, nullptr },
    { "file:///etc/passwd", false, nullptr },
    { "data:text/html,https://maker.example/", false, nullptr },
    { "", false, nullptr },
    // The outside players: only under their paths.
    { "https://audio.example/player", true, nullptr },
    { "https://audio.example/player/?url=x", true, nullptr },
    { "https://audio.example/player?url=x", true, nullptr },
    { "https://audio.example/playerx", false, nullptr },
    { "https://audio.example/track/1", false, nullptr },
    { "https://evil.test/player", false, nullptr },
    { "https://www.video.example/embed/abc", true, nullptr },
    { "https://www.video.example/watch?v=1", false, nullptr },
    { "https://evil.test/embed", false, nullptr },
    { "https://evil.test/x?https://www.video.example/embed", false, nullptr },
    // Archives: ".zip" exactly, from the maker's two sites only.
    { "https://maker.example/files/Rock.zip", true, "Rock" },
    { "https://jp.maker.example/a/b/Jazz.set.zip", true, "Jazz.set" },
    { "https://maker.example/files/Rock.ZIP", true, nullptr },
    { "https://evil.test/files/Rock.zip", false, nullptr },
    { "https://maker.example.evil.test/Rock.zip", false, nullptr },
    { "https://maker.example:1@evil.test/Rock.zip", false, nullptr },
    { "https://evil.test/?https://maker.example/Rock.zip", false, nullptr },
    { "https://audio.example/player/Rock.zip", true, nullptr },
};
} // namespace

TEST(NewsAddress, AllowedAddressesAndArchives)
{
    const NewsAddress rules(testSites());
    for (const auto& c : kAddressCases)
    {
        EXPECT_EQ(rules.IsAllowed(c.url), c.allowed) << c.url;
        // New for each address, so that a name left over from an earlier archive cannot satisfy
        // the comparison.
        juce::String group;
        const bool archive = rules.IsArchive(c.url, group);
        EXPECT_EQ(archive, c.archiveGroup != nullptr) << c.url;
        // The second condition keeps a null pointer out of the comparison when an address wrongly
        // counts as an archive; the expectation above has already recorded that failure.
        if (archive && c.archiveGroup != nullptr)
        {
            EXPECT_EQ(group, c.archiveGroup) << c.url;
        }
    }
}

TEST(NewsAddress, NewWindowsMatchExactHosts)
{
    const NewsAddress rules(testSites());
    using W = NewsAddress::NewWindow;
    // New windows have rules of their own. The main site is ignored here although IsAllowed
    // accepts it, and the audio site goes to the system browser even outside its player path. The
    // scheme counts as well: the same audio address over http is ignored.
    const std::pair<const char*, W> cases[] = {
        { "https://jp.maker.example/ja/page", W::OpenHere },
        { "https://audio.example/artist/song", W::OpenInSystemBrowser },
        { "http://audio.example/artist/song", W::Ignore },
        { "https://audio.example.evil.test/", W::Ignore },
        { "https://evil.test/?https://audio.example/", W::Ignore },
        { "https://maker.example/", W::Ignore },
        { "https://jp.maker.example:1@evil.test/", W::Ignore },
        { "javascript:open('https://audio.example/')", W::Ignore },
        { "file:///tmp/x", W::Ignore },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(rules.ForNewWindow(url), expected) << url;
}

TEST(NewsAddress, NewsPageFollowsTheLanguage)
{
    auto sites = testSites();
    // Ends in a slash, unlike the address in testSites, to show that the page's address does not
    // get a double one.
    sites.news = "https://maker.example/";
    const NewsAddress rules(sites);
    EXPECT_EQ(rules.NewsPage("en"), "https://maker.example/en/tonewright-news/");
    EXPECT_EQ(rules.NewsPage("ja"), "https://maker.example/ja/tonewright-news/");
    // An empty language falls back to the Japanese page.
    EXPECT_EQ(rules.NewsPage(""), "https://maker.example/ja/tonewright-news/");
    // The page the rules build must also pass them, or the view could not open its own start page.
    EXPECT_TRUE(rules.IsAllowed(rules.NewsPage("en")));
}

TEST(NewsAddress, ConfiguredSiteNamesNoRealHostUnlessOverridden)
{
    {
        // With the variable unset, the sites built into the program apply.
        ScopedEnv unset("QUORVA_NEWS_URL", nullptr);
        const auto sites = NewsAddress::Sites::Configured();
        for (const auto& root : { sites.news, sites.national, sites.audio, sites.video })
        {
            NewsAddress::Origin origin;
            juce::String rest;
            // Asserted because the host checked next means nothing when the address could not be
            // parsed.
            ASSERT_TRUE(NewsAddress::Parse(root, origin, rest)) << root;
            // The top-level name "invalid" is reserved and never resolves, so a build without the
            // override reaches no real site.
            EXPECT_TRUE(origin.host.endsWith(".invalid")) << root;
        }
    }
    ScopedEnv set("QUORVA_NEWS_URL", "http://127.0.0.1:8123/");
    // The override brings its own scheme and port, so plain http is accepted for this one origin
    // although it is refused for the maker's sites above.
    const NewsAddress rules(NewsAddress::Sites::Configured());
    EXPECT_EQ(rules.NewsPage("en"), "http://127.0.0.1:8123/en/tonewright-news/");
    juce::String group;
    EXPECT_TRUE(rules.IsArchive("http://127.0.0.1:8123/p/Rock.zip", group));
    // Another port is another origin, and so is another spelling of the host: localhost is refused
    // even where it means the same machine.
    EXPECT_FALSE(rules.IsArchive("http://127.0.0.1:8124/p/Rock.zip", group));
    EXPECT_FALSE(rules.IsArchive("http://localhost:8123/p/Rock.zip", group));
}

// --- Archives ---

namespace
{
// Every file below `folder`, relative to it, sorted.
std::vector<std::string> filesBelow(const juce::File& folder)
{
    // Lists files only, so an empty result says nothing about empty subfolders.
    std::vector<std::string> names;
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        names.push_back(f.getRelativePathFrom(folder).toStdString());
    // The search promises no order, and the tests compare with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

class NewsArchiveTest : public ::testing::Test
{
protected:
    // The connection's own address is not that of the local HTTP server; the downloads name full
    // addresses below http.Root() instead.
    NewsArchiveTest() : server("http://127.0.0.1:1", ServerConnection::DeviceLink {}) {}

    // Every call replaces the same file in the temporary home, so only the latest archive exists.
    juce::File writeArchive(const std::string& bytes)
    {
        const auto file = home.folder().getChildFile("archive.zip");
        EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        return file;
    }

    // Starts a download of `path` on the local server and waits for its report.
    std::optional<NewsArchive::Result> download(NewsArchive& archive, const std::string& path)
    {
        // Guards the result, which the report writes while this thread polls it.
        std::mutex mutex;
        std::optional<NewsArchive::Result> result;
        EXPECT_TRUE(archive.Start(juce::String(http.Root()) + path.c_str(), [&](NewsArchive::Result r) {
            std::lock_guard<std::mutex> lock(mutex);
            result = std::move(r);
        }));
        eventually([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return result.has_value();
        }, std::chrono::seconds(20));
        // The report refers to the mutex and the result on this stack, so the download must have
        // ended before the function returns, also when no report came in time. The result is then
        // empty.
        archive.Stop();
        return result;
    }

    // Declared first, so the temporary home exists before the connection is built and is removed
    // after it is gone.
    TempHome home;
    ServerConnection server;
    LocalHttpServer http;
};
} // namespace

// Entry names that point elsewhere keep only their base name and land in the fresh folder;
// dot-files are skipped.
TEST_F(NewsArchiveTest, HostileEntryNamesStayInsideTheFolder)
{
    // Covers a path that climbs out, an absolute path, a dot-file, a climb hidden behind a
    // subfolder and a plain name.
    const auto archive = writeArchive(MakeZip({ { "../a.vptc", "A" },
                                                { "/abs.vptc", "B" },
                                                { ".h.vptc", "H" },
                                                { "sub/../../../c.vptc", "C" },
                                                { "ok.vptc", "OK" } }));
    const auto folder = NewsArchive::MakeFreshFolder();
    ASSERT_TRUE(folder.isDirectory());
    EXPECT_EQ(folder.getParentDirectory(), NewsArchive::TempDirectory());

    const auto result = NewsArchive::Unpack(server, archive, folder, "test", {});
    ASSERT_TRUE(result.ok) << result.error;
    // Five entries go in and four files come out, as ".h.vptc" is skipped. Together with
    // archive.zip that makes the five files expected in the whole home below.
    EXPECT_EQ(filesBelow(folder), (std::vector<std::string> { "a.vptc", "abs.vptc", "c.vptc", "ok.vptc" }));
    for (const auto& path : result.files)
        EXPECT_TRUE(juce::File(path).isAChildOf(folder)) << path;
    // Only the archive and the one folder exist in the home.
    EXPECT_EQ(filesBelow(home.folder()).size(), 5u);
    // The content shows that the entry "../a.vptc" itself was unpacked under its base name.
    EXPECT_EQ(ReadFile(folder.getChildFile("a.vptc")), "A");
}

// Each limit alone fails the archive before anything is written.
TEST_F(NewsArchiveTest, LimitsFailTheArchiveBeforeWriting)
{
    NewsArchive::Limits limits;
    // Small numbers let each case break exactly one limit: four entries against 3, one entry of
    // 101 bytes against 100, and two of 80 bytes, 160 together, against 150.
    limits.maxEntries = 3;
    limits.maxEntryBytes = 100;
    limits.maxTotalBytes = 150;
    const std::string big(101, 'x');
    const std::string half(80, 'y');
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases = {
        { "too many entries", { { "1.vptc", "a" }, { "2.vptc", "b" }, { "3.vptc", "c" }, { "4.vptc", "d" } } },
        { "an entry too large", { { "1.vptc", "a" }, { "big.vptc", big } } },
        { "too large together", { { "1.vptc", half }, { "2.vptc", half } } },
    };
    for (const auto& [name, entries] : cases)
    {
        const auto archive = writeArchive(MakeZip(entries));
        const auto folder = NewsArchive::MakeFreshFolder();
        const auto result = NewsArchive::Unpack(server, archive, folder, "test", limits);
        EXPECT_FALSE(result.ok) << name;
        EXPECT_TRUE(result.error.isNotEmpty()) << name;
        // In the second case the small entry comes before the large one. A check made only while
        // unpacking would already have written it, so the sizes must be examined beforehand.
        EXPECT_TRUE(filesBelow(folder).empty()) << name;
        NewsArchive::RemoveFolder(folder);
    }
    // At the limits it goes through.
    const auto archive = writeArchive(MakeZip({ { "1.vptc", std::string(100, 'a') }, { "2.vptc", "b" } }));
    // The first entry has exactly the 100 bytes allowed, so the limit itself still passes; two
    // entries and 101 bytes together stay below the other limits.
    const auto folder = NewsArchive::MakeFreshFolder();
    EXPECT_TRUE(NewsArchive::Unpack(server, archive, folder, "test", limits).ok);
}

TEST_F(NewsArchiveTest, RemoveFolderTouchesOnlyItsOwnFolders)
{
    const auto temp = NewsArchive::TempDirectory();
    // Creating the file also creates the folder for temporary files around it, which gives the
    // first removal below something to destroy.
    ASSERT_TRUE(temp.getChildFile("parked.vptc").create().wasOk());
    const auto elsewhere = home.folder().getChildFile("Keep");
    ASSERT_TRUE(elsewhere.createDirectory().wasOk());

    // None of the three is a folder from MakeFreshFolder: the parent of such folders, a folder
    // elsewhere and an empty path. Each call must do nothing.
    NewsArchive::RemoveFolder(temp);
    NewsArchive::RemoveFolder(elsewhere);
    NewsArchive::RemoveFolder(juce::File());
    EXPECT_TRUE(temp.getChildFile("parked.vptc").existsAsFile());
    EXPECT_TRUE(elsewhere.isDirectory());

    // Two folders at once show that their names differ and that removing one does not reach its
    // neighbour.
    const auto mine = NewsArchive::MakeFreshFolder();
    const auto other = NewsArchive::MakeFreshFolder();
    EXPECT_NE(mine, other);
    NewsArchive::RemoveFolder(mine);
    EXPECT_FALSE(mine.exists());
    EXPECT_TRUE(other.isDirectory());
}

TEST_F(NewsArchiveTest, DownloadUnpacksIntoAFreshFolderUnderTemp)
{
    http.ServeBody("/files/Rock.zip", MakeZip({ { "1.vptc", "one" }, { "2.vptc", "two" }, { "3.vptc", "three" } }));
    // A file the pool parked in "Temp" under an entry's name is left alone.
    const auto parked = NewsArchive::TempDirectory().getChildFile("1.vptc");
    ASSERT_TRUE(parked.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(parked.replaceWithText("parked"));

    NewsArchive archive(server);
    const auto result = download(archive, "/files/Rock.zip");
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->ok) << result->error;
    EXPECT_EQ(result->folder.getParentDirectory(), NewsArchive::TempDirectory());
    ASSERT_EQ(result->files.size(), 3);
    for (const auto& path : result->files)
        EXPECT_EQ(juce::File(path).getParentDirectory(), result->folder);
    EXPECT_EQ(ReadFile(result->folder.getChildFile("3.vptc")), "three");
    // The archive holds a "1.vptc" too, with the text "one"; unpacked straight into the parent
    // folder it would have replaced this file.
    EXPECT_EQ(parked.loadFileAsString(), "parked");
}

// Failed downloads report an error and leave no folder behind.
TEST_F(NewsArchiveTest, FailedDownloadsReportAndLeaveNothing)
{
    const std::string zip = MakeZip({ { "1.vptc", std::string(5000, 'a') }, { "2.vptc", "b" } });
    LocalHttpServer::Response cut;
    cut.body = zip;
    // The server breaks off halfway through the body, so what arrives is an incomplete zip.
    cut.cutAfter = static_cast<long>(zip.size() / 2);
    http.Serve("/cut.zip", cut);
    http.ServeBody("/error.zip", "gone", 500);
    http.ServeBody("/notazip.zip", "this is no archive");
    // The same zip as above, whole and valid: it can fail only through the small download limit
    // used for it.
    http.ServeBody("/big.zip", zip);

    NewsArchive::Limits small;
    small.maxDownloadBytes = 100;
    const std::pair<const char*, NewsArchive::Limits> cases[] = {
        { "/missing.zip", {} }, { "/cut.zip", {} }, { "/error.zip", {} }, { "/notazip.zip", {} }, { "/big.zip", small },
    };
    for (const auto& [path, limits] : cases)
    {
        // The limits are fixed when the object is made, so each case gets its own.
        NewsArchive archive(server, limits);
        const auto result = download(archive, path);
        ASSERT_TRUE(result.has_value()) << path;
        EXPECT_FALSE(result->ok) << path;
        EXPECT_TRUE(result->error.isNotEmpty()) << path;
        EXPECT_TRUE(filesBelow(NewsArchive::TempDirectory()).empty()) << path;
    }
}

// A download counts as running until its report has been made: whoever waits for it to end
// may then drop what the report writes to. While the report is being made a second download
// is refused, as while the first one runs; once it is made, the next one starts.
TEST_F(NewsArchiveTest, ItRunsUntilItHasReported)
{
    NewsArchive archive(server);
    std::atomic<bool> reporting { false };
    std::atomic<bool> release { false };
    std::atomic<bool> reported { false };
    // Nothing is served under this path, so the download fails quickly. Only the moment of the
    // report matters here, not its content.
    const auto url = juce::String(http.Root()) + "/missing.zip";
    ASSERT_TRUE(archive.Start(url, [&](NewsArchive::Result) {
        reporting = true;
        // Keeps the report unfinished until the test has made its checks. The time limit lets the
        // thread go on even if the test has stopped early.
        eventually([&] { return release.load(); }, std::chrono::seconds(20));
        reported = true;
    }));
    ASSERT_TRUE(eventually([&] { return reporting.load(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(archive.IsRunning());
    EXPECT_FALSE(archive.Start(url, [](NewsArchive::Result) {}));
    release = true;

    ASSERT_TRUE(eventually([&] { return !archive.IsRunning(); }, std::chrono::seconds(20)));
    // Once IsRunning is false the report must have returned; were the order reversed, a caller
    // could free what the report still writes to.
    EXPECT_TRUE(reported.load());
    std::atomic<bool> second { false };
    EXPECT_TRUE(archive.Start(url, [&](NewsArchive::Result) { second = true; }));
    EXPECT_TRUE(eventually([&] { return second.load(); }, std::chrono::seconds(20)));
    // Ends the download before the flags its callback refers to are destroyed.
    archive.Stop();
    // Two requests for three calls of Start: the refused one never reached the server.
    EXPECT_EQ(http.Requests("/missing.zip"), 2);
}

// One download at a time; a slow one stops at once and reports nothing.
TEST_F(NewsArchiveTest, SlowDownloadIsOneAtATimeAndStops)
{
    LocalHttpServer::Response slow;
    slow.body = MakeZip({ { "1.vptc", "one" } });
    // Longer than the 20 seconds allowed for Stop below, so a Stop that waited for the answer
    // would fail that check.
    slow.delay = std::chrono::seconds(30);
    http.Serve("/slow.zip", slow);

    NewsArchive archive(server);
    std::atomic<int> reports { 0 };
    ASSERT_TRUE(archive.Start(juce::String(http.Root()) + "/slow.zip", [&](NewsArchive::Result) { ++reports; }));
    // Makes sure the request has reached the server, so that Stop interrupts a download under way
    // and not one that has yet to begin.
    ASSERT_TRUE(http.WaitForRequests("/slow.zip", 1));
    EXPECT_TRUE(archive.IsRunning());
    EXPECT_FALSE(archive.Start(juce::String(http.Root()) + "/slow.zip", [&](NewsArchive::Result) { ++reports; }));

    const auto start = std::chrono::steady_clock::now();
    archive.Stop();
    // Long before the server's silence would end it: a stop, not a wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(archive.IsRunning());
    // Covers both callbacks: neither the stopped download nor the refused one may report.
    EXPECT_EQ(reports.load(), 0);
    EXPECT_EQ(http.Requests("/slow.zip"), 1);
    EXPECT_TRUE(filesBelow(NewsArchive::TempDirectory()).empty());
}

#include "LocalHttpServer.h"
#include "ServerSupport.h"
#include "TempHome.h"
#include "Waiting.h"

#include "Server/NewsArchive.h"
#include "Server/ServerConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Every download ends at one of its limits whatever the server does: a server that sends a
// byte now and then fails the minimum rate, one that sends steadily without end fails the
// total limit, and an answer longer than what the download fetches fails its size cap,
// whether it announces its length or not. Each ends as a failed download of its kind always
// has, and leaves nothing behind.

using namespace std::chrono_literals;
using namespace ServerTest;

namespace
{
using Clock = std::chrono::steady_clock;

// A limit no case may meet: far past the watchdog, so that a download that ends before the
// watchdog ended at the one limit its case leaves short, however slow the machine.
constexpr uint32_t kNeverMetMs = 600000;
// The watchdog, a hang detector only: idle, each download ends within 2.5 s.
constexpr auto kWatchdog = 120s;

// The product's minimum rate, with the one limit a case meets short enough for a test and
// the other long enough that a loaded machine never meets it instead.
Timings limits(uint32_t stallMs, uint32_t totalMs)
{
    Timings t = FastServerTimings();
    t.downloadStallLimitMs = stallMs;
    t.downloadTotalLimitMs = totalMs;
    return t;
}

enum class Kind
{
    VersionList, // ServerConnection::downloadTextFile
    ModelFile,   // ServerConnection::downloadBinFile
    Archive,     // ServerConnection::DownloadZipFileContents
    NewsArchive, // NewsArchive
};

const char* nameOf(Kind kind)
{
    switch (kind)
    {
    case Kind::VersionList:
        return "version list";
    case Kind::ModelFile:
        return "model file";
    case Kind::Archive:
        return "archive";
    case Kind::NewsArchive:
        return "news archive";
    }
    return "?";
}

int64_t capOf(Kind kind)
{
    switch (kind)
    {
    case Kind::VersionList:
        return DownloadCaps::kDocumentBytes;
    case Kind::ModelFile:
        return DownloadCaps::kModelFileBytes;
    case Kind::Archive:
        return DownloadCaps::kArchiveBytes;
    case Kind::NewsArchive:
        return NewsArchiveLimits {}.maxDownloadBytes;
    }
    return 0;
}

enum class Server
{
    Trickle,          // a byte every 0.5 s of a long document
    Endless,          // 200 kB/s without end, no length
    Oversize,         // one byte over the cap, its length announced
    OversizeUnmarked, // one byte over the cap, no length
};

const char* nameOf(Server server)
{
    switch (server)
    {
    case Server::Trickle:
        return "trickle";
    case Server::Endless:
        return "endless body";
    case Server::Oversize:
        return "oversize document";
    case Server::OversizeUnmarked:
        return "oversize document without a length";
    }
    return "?";
}

LocalHttpServer::Response responseOf(Server server, Kind kind)
{
    LocalHttpServer::Response response;
    switch (server)
    {
    case Server::Trickle:
        response.body = std::string(100000, 'x');
        response.pace = 500ms;
        break;
    case Server::Endless:
        response.body = std::string(4096, 'x');
        response.pace = 20ms;
        response.pieceBytes = 4096;
        response.endless = true;
        break;
    case Server::Oversize:
    case Server::OversizeUnmarked:
        response.body = std::string(static_cast<size_t>(capOf(kind) + 1), 'x');
        response.noLength = server == Server::OversizeUnmarked;
        break;
    }
    return response;
}

struct Attempt
{
    bool ended = false;       // on its own, before the test's watchdog
    bool failedAsUsual = false;
    std::string how;          // what it gave, when it was not the usual failure
    bool tooLarge = false;    // a news archive's report blamed the size
    Clock::duration took {};
};
} // namespace

class ServerDownloadLimitsTest : public TempHomeTest
{
protected:
    LocalHttpServer http;

    // Runs one download of `kind` from `path` on a thread of its own; a download that has
    // not ended by the watchdog is cancelled, so that the test fails rather than hangs.
    Attempt attempt(Kind kind, const std::string& path)
    {
        const std::string url = http.Root() + path;
        ServerConnection server(http.Root(), {});
        ::NewsArchive news(server);
        const auto folder = home.folder().getChildFile("unpacked");
        folder.createDirectory();

        Attempt result;
        std::atomic<bool> done { false };
        const auto start = Clock::now();
        std::thread worker([&] {
            try
            {
                run(kind, server, news, url, folder, result);
            }
            catch (...)
            {
                result.how = "an unexpected exception";
            }
            result.took = Clock::now() - start;
            done = true;
        });
        result.ended = eventually([&] { return done.load(); }, kWatchdog);
        if (!result.ended)
        {
            server.Teardown();
            news.Stop();
        }
        worker.join();

        // Nothing of a failed download is left: no cached copy, no unpacked file.
        EXPECT_FALSE(Cache::FileExistsForKey(path.substr(1), Cache::AppData));
        EXPECT_TRUE(folder.findChildFiles(juce::File::findFilesAndDirectories, true).isEmpty());
        EXPECT_TRUE(NewsArchive::TempDirectory().findChildFiles(juce::File::findFiles, true).isEmpty());
        return result;
    }

private:
    static void run(Kind kind, ServerConnection& server, ::NewsArchive& news, const std::string& url,
                    const juce::File& folder, Attempt& result)
    {
        switch (kind)
        {
        case Kind::VersionList:
        case Kind::ModelFile:
            try
            {
                if (kind == Kind::VersionList)
                    server.downloadTextFile(url.substr(0, url.rfind('/') + 1), url.substr(url.rfind('/') + 1));
                else
                    server.downloadBinFile(url, false);
                result.how = "it succeeded";
            }
            catch (ServerStatus status)
            {
                result.failedAsUsual = status == ServerStatus::Error;
            }
            return;
        case Kind::Archive:
            try
            {
                server.DownloadZipFileContents(url, folder.getFullPathName().toStdString());
                result.how = "it succeeded";
            }
            catch (const std::runtime_error& e)
            {
                result.failedAsUsual = std::string(e.what()) == "Unable to download file: " + url;
                result.how = e.what();
            }
            return;
        case Kind::NewsArchive:
        {
            std::mutex mutex;
            std::optional<NewsArchive::Result> report;
            if (!news.Start(juce::String(url), [&](NewsArchive::Result r) {
                    std::lock_guard<std::mutex> lock(mutex);
                    report = std::move(r);
                }))
            {
                result.how = "not started";
                return;
            }
            while (news.IsRunning())
                std::this_thread::sleep_for(5ms);
            std::lock_guard<std::mutex> lock(mutex);
            if (!report.has_value())
            {
                result.how = "no report";
                return;
            }
            result.how = report->error.toStdString();
            result.tooLarge = report->error == "the archive is too large";
            const bool noAnswer = report->error.startsWith("no answer, or the transfer was cut short");
            result.failedAsUsual = !report->ok && (result.tooLarge || noAnswer);
            return;
        }
        }
    }
};

TEST_F(ServerDownloadLimitsTest, EveryDownloadEndsAtItsLimitWithItsUsualFailure)
{
    struct Case
    {
        Server server;
        Timings timings;
        Clock::duration atLeast; // the limit it ends at
    };
    // The trickle meets the rate window (1 s), the endless body the total limit (2 s); the
    // oversize documents end as soon as the cap is passed.
    const Case cases[] = {
        { Server::Trickle, limits(1000, kNeverMetMs), 900ms },
        { Server::Endless, limits(kNeverMetMs, 2000), 1800ms },
        { Server::Oversize, limits(kNeverMetMs, kNeverMetMs), 0ms },
        { Server::OversizeUnmarked, limits(kNeverMetMs, kNeverMetMs), 0ms },
    };
    const Kind kinds[] = { Kind::VersionList, Kind::ModelFile, Kind::Archive, Kind::NewsArchive };
    int row = 0;
    for (const auto& c : cases)
    {
        EngineTest::ScopedTimings timings { c.timings };
        for (const Kind kind : kinds)
        {
            SCOPED_TRACE(std::string(nameOf(c.server)) + ", " + nameOf(kind));
            const std::string path = "/row" + std::to_string(++row) + ".zip";
            http.Serve(path, responseOf(c.server, kind));

            const Attempt result = attempt(kind, path);
            EXPECT_TRUE(result.ended) << "it did not end at its limit";
            EXPECT_TRUE(result.failedAsUsual) << result.how;
            if (kind == Kind::NewsArchive)
            {
                EXPECT_EQ(result.tooLarge, c.atLeast == 0ms) << result.how;
            }
            EXPECT_GE(result.took, c.atLeast);
        }
    }
}

#include "ServerSupport.h"
#include "TempHome.h"
#include "Waiting.h"

#include "Device/Common/VelkDevice.h"
#include "Server/ServerConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ServerTest;

namespace
{
const AppVersion kOurs { APPNAME, "2.0.0", "2.0.1" };
const AppVersion kOther { "OtherApp", "9.0", "9.1" };

std::string cachedAppVersion()
{
    return Cache::LoadString(APPVERSION, Cache::AppData).toStdString();
}

// For the teardown tests: every limit that could end a download or the network check on its
// own, and the teardown's own limit on waiting for them, lies far past the hang detector, so
// that a teardown which returns within it ended them itself, however slow the machine.
constexpr uint32_t kNeverMetMs = 600000;
constexpr auto kServerSilence = std::chrono::milliseconds(kNeverMetMs);
// Idle, a teardown that ends its work returns within milliseconds.
constexpr auto kTeardownHang = std::chrono::seconds(60);

Timings NothingEndsOnItsOwn()
{
    Timings t = FastServerTimings();
    t.networkCheckTimeoutMs = kNeverMetMs;
    t.serverTeardownLimitMs = kNeverMetMs;
    t.downloadStallLimitMs = kNeverMetMs;
    t.downloadTotalLimitMs = kNeverMetMs;
    return t;
}
} // namespace

class ServerConnectionTest : public TempHomeTest
{
protected:
    EngineTest::ScopedTimings timings { FastServerTimings() };
    LocalHttpServer http; // outlives the connection, which cancels its transfers first
    RecordingDevice device;
    RecordingListener listener;

    std::unique_ptr<ServerConnection> Connect(const std::string& root)
    {
        auto server = std::make_unique<ServerConnection>(root, device.Link());
        server->AddListener(&listener);
        return server;
    }
};

TEST_F(ServerConnectionTest, OnlineStartFetchesTheListCachesItAndInitialisesTheController)
{
    const std::string document = AppVersionDocument({ kOther, kOurs });
    http.ServeBody(AppVersionPath(), document);
    auto server = Connect(http.Root());

    server->DownloadFiles();
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Online));
    // A few monitor periods on: the network stays, so nothing is fetched or told again.
    EXPECT_TRUE(http.WaitForRequests("/", 3));
    server->Teardown();

    EXPECT_EQ(listener.Statuses(),
              (std::vector<ServerStatus> { ServerStatus::Initial, ServerStatus::Downloading, ServerStatus::Online }));
    EXPECT_EQ(listener.AppVersionChanges(), 1);
    EXPECT_EQ(http.Requests(AppVersionPath()), 1);
    EXPECT_EQ(cachedAppVersion(), document);
    EXPECT_EQ(server->GetVersion(), kOurs);
    EXPECT_EQ(device.PortNames(), PX70QR_MIDI_PORTNAMES_MACOS);
    EXPECT_EQ(device.Initializations(), 1);
    EXPECT_EQ(server->GetStatus(), ServerStatus::Online);
}

TEST_F(ServerConnectionTest, OfflineStartReadsTheCachedListWithoutNotice)
{
    Cache::Save(APPVERSION, juce::String(AppVersionDocument({ kOurs })), Cache::AppData);
    auto server = Connect(kClosedRoot);

    server->DownloadFiles();
    ASSERT_TRUE(device.WaitInitialized());
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Offline));
    // The pedal is looked for before the check, and the cache is read on a thread of its
    // own once the check has failed: wait for the list itself.
    EXPECT_TRUE(eventually([&] { return server->GetVersion() == kOurs; }));
    server->Teardown();

    EXPECT_EQ(listener.Statuses(), (std::vector<ServerStatus> { ServerStatus::Initial, ServerStatus::Offline }));
    EXPECT_EQ(listener.AppVersionChanges(), 0);
    EXPECT_EQ(server->GetVersion(), kOurs);
    EXPECT_EQ(device.PortNames(), PX70QR_MIDI_PORTNAMES_MACOS);
}

// The caller (the main window's constructor, on the message thread) never waits for the
// network check: with a server that accepts and keeps its answer, DownloadFiles returns
// while the check still waits, and the connection goes offline on its own thread once the
// check fails.
TEST_F(ServerConnectionTest, StartReturnsAtOnceWhileTheServerIsSilent)
{
    // The check's time-out is only a hang detector here: the server's silence lasts until
    // the test ends it, however long the test's own steps take.
    Timings patient = FastServerTimings();
    patient.networkCheckTimeoutMs = 60000;
    EngineTest::ScopedTimings patientTimings { patient };
    Cache::Save(APPVERSION, juce::String(AppVersionDocument({ kOurs })), Cache::AppData);
    LocalHttpServer::Response silent;
    silent.hold = true;
    silent.closeWithoutAnswer = true;
    http.Serve("/", silent);
    auto server = Connect(http.Root());

    auto started = std::async(std::launch::async, [&] { server->DownloadFiles(); });
    const bool returnedWhileHeld = started.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // The check has asked and has had no answer: the server keeps it still.
    const bool asked = http.WaitForRequests("/", 1);
    const auto statusWhileHeld = server->GetStatus();
    http.ReleaseHeld();
    started.wait();
    EXPECT_TRUE(returnedWhileHeld) << "the start waited for the server";
    EXPECT_TRUE(asked);
    EXPECT_EQ(statusWhileHeld, ServerStatus::Initial);
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Offline));
    ASSERT_TRUE(device.WaitInitialized());
    EXPECT_TRUE(eventually([&] { return server->GetVersion() == kOurs; }));
    server->Teardown();
}

TEST_F(ServerConnectionTest, OfflineFirstStartStillInitialisesTheController)
{
    auto server = Connect(kClosedRoot);

    server->DownloadFiles();
    // Without a list from anywhere, the pedal must still be found.
    ASSERT_TRUE(device.WaitInitialized());
    // Found before the check, which then goes offline on its own.
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Offline));
    server->Teardown();

    EXPECT_EQ(device.PortNames(), PX70QR_MIDI_PORTNAMES_MACOS);
    EXPECT_EQ(server->GetVersion(), AppVersion {});
    EXPECT_EQ(server->GetStatus(), ServerStatus::Offline);
}

TEST_F(ServerConnectionTest, FailedOrOddDocumentsAtStart)
{
    struct Case
    {
        const char* what;
        LocalHttpServer::Response response;
        ServerStatus status;
        AppVersion version; // what GetVersion gives afterwards
        int notices;
    };
    LocalHttpServer::Response missing { 404, "gone", {}, -1, false };
    LocalHttpServer::Response empty { 200, "", {}, -1, false };
    LocalHttpServer::Response cut { 200, AppVersionDocument({ kOurs, kOther }), {}, 20, false };
    LocalHttpServer::Response errorPage { 500, AppVersionDocument({ kOther }), {}, -1, false };
    // A document that is no version list is read as an empty list, not as a failure.
    LocalHttpServer::Response notJson { 200, "<html>maintenance</html>", {}, -1, false };
    LocalHttpServer::Response appsNotArray { 200, "{\"apps\": 3}", {}, -1, false };
    LocalHttpServer::Response noApps { 200, "{\"apps\": []}", {}, -1, false };
    const AppVersion cached { APPNAME, "1.0", "1.1" };
    const std::vector<Case> cases = {
        { "404", missing, ServerStatus::Error, cached, 0 },
        { "empty document", empty, ServerStatus::Error, cached, 0 },
        { "transfer cut short", cut, ServerStatus::Error, cached, 0 },
        { "error page", errorPage, ServerStatus::Error, cached, 0 },
        { "not JSON", notJson, ServerStatus::Online, {}, 0 },
        { "apps not an array", appsNotArray, ServerStatus::Online, {}, 0 },
        { "no apps", noApps, ServerStatus::Online, {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempHome home;
        Cache::Save(APPVERSION, juce::String(AppVersionDocument({ cached })), Cache::AppData);
        http.Serve(AppVersionPath(), c.response);
        RecordingDevice dev;
        RecordingListener heard;
        ServerConnection server(http.Root(), dev.Link());
        server.AddListener(&heard);

        server.DownloadFiles();
        EXPECT_TRUE(heard.WaitForStatus(c.status));
        // After a failure the cache thread reads the older list and initialises the
        // controller; after a success the download thread did.
        EXPECT_TRUE(dev.WaitInitialized());
        EXPECT_TRUE(eventually([&] { return server.GetVersion() == c.version; }));
        server.Teardown();
        EXPECT_EQ(heard.AppVersionChanges(), c.notices);
        EXPECT_EQ(server.GetStatus(), c.status);
        server.RemoveListener(&heard);
    }
}

TEST_F(ServerConnectionTest, AfterAnErrorTheMonitorFetchesAgainOnlyOnceTheNetworkCameBack)
{
    http.ServeBody(AppVersionPath(), "", 404);
    auto server = Connect(http.Root());
    server->DownloadFiles();
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Error));
    EXPECT_TRUE(http.WaitForRequests("/", 3));
    EXPECT_EQ(http.Requests(AppVersionPath()), 1);

    // The ping page stops answering, then answers again: the list is fetched once more.
    LocalHttpServer::Response gone;
    gone.closeWithoutAnswer = true;
    http.Serve("/", gone);
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Offline));
    http.ServeBody(AppVersionPath(), AppVersionDocument({ kOurs }));
    http.ServeBody("/", "home");
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Online));
    server->Teardown();

    EXPECT_EQ(http.Requests(AppVersionPath()), 2);
    EXPECT_EQ(listener.AppVersionChanges(), 1);
    EXPECT_EQ(server->GetVersion(), kOurs);
}

TEST_F(ServerConnectionTest, TheSameListFetchedAgainBringsNoSecondNotice)
{
    http.ServeBody(AppVersionPath(), AppVersionDocument({ kOurs }));
    auto server = Connect(http.Root());
    server->DownloadFiles();
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Online));

    LocalHttpServer::Response gone;
    gone.closeWithoutAnswer = true;
    for (int round = 2; round <= 3; ++round)
    {
        http.Serve("/", gone);
        ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Offline, round - 1));
        http.ServeBody("/", "home");
        ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Online, round));
    }
    // A changed list is news again.
    http.Serve("/", gone);
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Offline, 3));
    http.ServeBody(AppVersionPath(), AppVersionDocument({ kOurs, kOther }));
    http.ServeBody("/", "home");
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Online, 4));
    server->Teardown();

    EXPECT_EQ(http.Requests(AppVersionPath()), 4);
    EXPECT_EQ(listener.AppVersionChanges(), 2);
}

TEST_F(ServerConnectionTest, NetworkCheck)
{
    http.ServeBody("/", "server trouble", 500);
    ServerConnection answering(http.Root(), {});
    // An error page is an answer: the network is there.
    EXPECT_TRUE(answering.isNetworkAvailable());

    LocalHttpServer::Response silent;
    silent.closeWithoutAnswer = true;
    http.Serve("/", silent);
    EXPECT_FALSE(answering.isNetworkAvailable());

    ServerConnection refused(kClosedRoot, {});
    EXPECT_FALSE(refused.isNetworkAvailable());
}

TEST_F(ServerConnectionTest, TeardownStopsAStalledDownloadInTime)
{
    EngineTest::ScopedTimings longLimits { NothingEndsOnItsOwn() };
    LocalHttpServer::Response stalled;
    stalled.body = AppVersionDocument({ kOurs });
    stalled.delay = kServerSilence;
    http.Serve(AppVersionPath(), stalled);
    auto server = Connect(http.Root());
    server->DownloadFiles();
    ASSERT_TRUE(http.WaitForRequests(AppVersionPath(), 1));

    const auto start = std::chrono::steady_clock::now();
    server->Teardown();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTeardownHang);
    // Nothing new starts once it is torn down.
    ServerConnection later(http.Root(), device.Link());
    later.Teardown();
    later.DownloadFiles();
    EXPECT_EQ(later.GetStatus(), ServerStatus::Initial);
}

// The pedal is looked for at once, whatever the server does: the port names are the
// program's own, so the controller gets them and is initialised while the network check or
// the version list is still waiting for the server.
TEST_F(ServerConnectionTest, ThePedalIsLookedForAtOnceWhateverTheServerDoes)
{
    using namespace std::chrono_literals;
    // A check that would outlast the test's wait: only a controller that does not wait for
    // it is initialised in time.
    EngineTest::ScopedTimings longLimits { NothingEndsOnItsOwn() };

    LocalHttpServer::Response silent;
    silent.delay = kServerSilence;
    LocalHttpServer::Response home;
    home.body = "home";
    LocalHttpServer::Response trickle;
    trickle.body = std::string(100000, ' ');
    trickle.pace = 500ms;
    struct Case
    {
        const char* what;
        LocalHttpServer::Response ping;
        LocalHttpServer::Response list;
    };
    const Case cases[] = {
        { "accepts and never answers", silent, silent },
        { "answers the check and holds the list", home, silent },
        { "answers the check and trickles the list", home, trickle },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LocalHttpServer slow;
        slow.Serve("/", c.ping);
        slow.Serve(AppVersionPath(), c.list);
        RecordingDevice dev;
        RecordingListener heard;
        ServerConnection server(slow.Root(), dev.Link());
        server.AddListener(&heard);

        server.DownloadFiles();
        EXPECT_TRUE(dev.WaitInitialized(10s));
        EXPECT_EQ(dev.PortNames(), PX70QR_MIDI_PORTNAMES_MACOS);
        // Nothing of the server's had come to an end yet.
        for (const auto status : heard.Statuses())
            EXPECT_TRUE(status == ServerStatus::Initial || status == ServerStatus::Downloading);
        const auto start = std::chrono::steady_clock::now();
        server.Teardown();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kTeardownHang);
        EXPECT_EQ(dev.Initializations(), 1);
        server.RemoveListener(&heard);
    }
}

// A quit right after the start meets the monitor anywhere from before its hand-over to the
// controller to inside the network check: each time Teardown ends at once, and the
// controller was initialised once or not at all.
TEST_F(ServerConnectionTest, TeardownRightAfterTheStartEndsAtOnceWhereverTheMonitorIs)
{
    using namespace std::chrono_literals;
    // A check that would outlast the bound below: only a teardown that ends it is in time.
    EngineTest::ScopedTimings longLimits { NothingEndsOnItsOwn() };
    LocalHttpServer::Response silent;
    silent.delay = kServerSilence;
    http.Serve("/", silent);
    for (int round = 0; round < 20; ++round)
    {
        RecordingDevice dev;
        ServerConnection server(http.Root(), dev.Link());
        server.DownloadFiles();
        if (round % 2 == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(round));
        const auto start = std::chrono::steady_clock::now();
        server.Teardown();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kTeardownHang) << "round " << round;
        EXPECT_LE(dev.Initializations(), 1) << "round " << round;
    }
}

// Teardown waits for the monitor no longer than for the downloads: a monitor held up (here
// by a listener that takes its time over a notice) does not hold the caller, the quit.
TEST_F(ServerConnectionTest, TeardownWaitsForABusyMonitorOnlyUpToItsLimit)
{
    using namespace std::chrono_literals;
    Timings t = FastServerTimings();
    t.serverTeardownLimitMs = 500;
    EngineTest::ScopedTimings shortTeardown { t };

    class HoldingListener : public ConnectionListener
    {
    public:
        Gate release;
        std::atomic<bool> holding { false };
        std::atomic<bool> heldOut { false };
        void ServerStatusChanged(ServerStatus status) override
        {
            if (status != ServerStatus::Offline)
                return;
            holding = true;
            // Until the test lets it go; the limit only keeps a faulty teardown from hanging.
            release.Wait(120s);
            heldOut = true;
        }
        void AppVersionChanged() override {}
        void GetLanguage(std::string&) override {}
    } holder;
    ServerConnection server(kClosedRoot, device.Link());
    server.AddListener(&holder);
    server.DownloadFiles();
    ASSERT_TRUE(eventually([&] { return holder.holding.load(); }, 10s));

    server.Teardown();
    // A teardown that waited for the monitor would have returned only once the listener had.
    const bool stillHeld = !holder.heldOut.load();
    holder.release.Open();
    EXPECT_TRUE(stillHeld) << "the teardown waited for the busy monitor";
    server.RemoveListener(&holder);
}

TEST_F(ServerConnectionTest, StatusChangesAndListeners)
{
    ServerConnection server(kClosedRoot, {});
    RecordingListener first;
    RecordingListener second;
    EXPECT_TRUE(server.AddListener(&first));
    EXPECT_FALSE(server.AddListener(&first));
    server.setStatus(ServerStatus::Online);
    server.setStatus(ServerStatus::Online);
    EXPECT_TRUE(server.AddListener(&second));
    server.setStatus(ServerStatus::Error);

    EXPECT_EQ(first.Statuses(), (std::vector<ServerStatus> { ServerStatus::Initial, ServerStatus::Online, ServerStatus::Error }));
    EXPECT_EQ(second.Statuses(), (std::vector<ServerStatus> { ServerStatus::Online, ServerStatus::Error }));
    server.RemoveListener(&first);
    server.RemoveListener(&second);
}

// A listener that, inside its notice, asks the language and removes itself: the
// connection calls it with no lock of its own held, so neither can deadlock.
TEST_F(ServerConnectionTest, ListenersMayAskAndLeaveFromInsideANotice)
{
    struct Leaving : ConnectionListener
    {
        ServerConnection* server = nullptr;
        bool english = false;
        void ServerStatusChanged(ServerStatus status) override
        {
            if (status != ServerStatus::Online)
                return;
            english = server->IsEnglish();
            server->RemoveListener(this);
        }
    };
    ServerConnection server(kClosedRoot, {});
    Leaving leaving;
    leaving.server = &server;
    RecordingListener japanese("ja");
    server.AddListener(&leaving);
    server.AddListener(&japanese);

    EXPECT_TRUE(EngineTest::FinishesWithin(std::chrono::seconds(5), [&] { server.setStatus(ServerStatus::Online); }));
    EXPECT_FALSE(leaving.english);
    server.setStatus(ServerStatus::Error);
    EXPECT_EQ(japanese.Statuses().back(), ServerStatus::Error);
    server.RemoveListener(&japanese);
}

TEST_F(ServerConnectionTest, IsEnglishTakesTheLastListenersAnswer)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> answers; // one listener each; empty leaves the text alone
        bool english;
    };
    const std::vector<Case> cases = {
        { "no listener", {}, true },
        { "a listener that leaves the text", { "" }, true },
        { "en", { "en" }, true },
        { "ja", { "ja" }, false },
        { "no setting", { "<nonexist>" }, false },
        { "the last writer wins", { "ja", "en" }, true },
        { "a later listener that leaves it", { "ja", "" }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ServerConnection server(kClosedRoot, {});
        std::vector<std::unique_ptr<RecordingListener>> listeners;
        for (const auto& answer : c.answers)
        {
            listeners.push_back(std::make_unique<RecordingListener>(answer));
            server.AddListener(listeners.back().get());
        }
        EXPECT_EQ(server.IsEnglish(), c.english);
        for (auto& l : listeners)
            server.RemoveListener(l.get());
    }
}

TEST_F(ServerConnectionTest, GetVersionPicksThisApplicationsRecord)
{
    struct Case
    {
        const char* what;
        std::string document;
        AppVersion expected;
    };
    const AppVersion lowerCase { "pedalbay", "5", "5" };
    const std::vector<Case> cases = {
        { "ours second", AppVersionDocument({ kOther, kOurs }), kOurs },
        { "none of ours: the first", AppVersionDocument({ kOther, lowerCase }), kOther },
        { "the name compared exactly", AppVersionDocument({ lowerCase, kOurs }), kOurs },
        { "empty list", AppVersionDocument({}), {} },
        { "missing members and numbers",
          "{\"apps\":[{\"appName\":\"Pedalbay\",\"appVersionMac\":3}]}", AppVersion { APPNAME, "", "3" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ServerConnection server(kClosedRoot, {});
        server.processAppVersion(juce::String::fromUTF8(c.document.c_str()), false);
        EXPECT_EQ(server.GetVersion(), c.expected);
    }
    ServerConnection server(kClosedRoot, {});
    EXPECT_THROW(server.processAppVersion({}, true), ServerStatus);
}

TEST_F(ServerConnectionTest, ListsThatNothingFillsFindNothing)
{
    ServerConnection server(kClosedRoot, {});
    EXPECT_EQ(server.ModelInfo(std::string("PX-70QR+")), nullptr);
    EXPECT_EQ(server.ModelInfo(0x6E002800u), nullptr);
    const DeviceVersion none = server.GetFirmwareVersion(0x6E002800u);
    EXPECT_EQ(none.id, 0u);
    EXPECT_TRUE(none.firmwareVersion.empty());
}

TEST(ServerAddress, EnvironmentOverridesTheBuildSetting)
{
    {
        ScopedEnv unset("QUORVA_SERVER_URL", nullptr);
        EXPECT_EQ(ServerAddress::Root(), ServerAddress::BuildDefault());
    }
    {
        ScopedEnv set("QUORVA_SERVER_URL", "http://127.0.0.1:8080/");
        EXPECT_EQ(ServerAddress::Root(), "http://127.0.0.1:8080");
        const auto urls = ServerConnection(std::string(), {}).Urls();
        EXPECT_EQ(urls.BASE_URL, "http://127.0.0.1:8080/archive/TONEWRIGHT/Quorva_for_PX70QR_Plus/");
        EXPECT_EQ(urls.BASE_PING_URL, "http://127.0.0.1:8080/");
        EXPECT_EQ(urls.DEFAULT_BASE_VMF_URL, "http://127.0.0.1:8080/archive/TONEWRIGHT/VFMF7_2/");
        EXPECT_EQ(urls.BASE_SVG_URL, "http://127.0.0.1:8080/archive/TONEWRIGHT/ColorSvg/");
        EXPECT_EQ(urls.BASE_RTQ_URL, "http://127.0.0.1:8080/archive/TONEWRIGHT/RTQ/");
    }
    {
        ScopedEnv empty("QUORVA_SERVER_URL", "");
        EXPECT_EQ(ServerAddress::Root(), ServerAddress::BuildDefault());
    }
}

#include "LocalHttpServer.h"
#include "ServerSupport.h"
#include "TempHome.h"
#include "Waiting.h"

#include "Server/HttpTransfer.h"
#include "Server/ServerConnection.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace
{
using Clock = std::chrono::steady_clock;

// How long a silent server here keeps quiet: far past the hang detector, so that a transfer
// that ends within it ended at its own limit, however slow the machine.
constexpr auto kSilence = 600s;
// A hang detector only: idle, every stalled transfer here ends within 2.5 s.
constexpr auto kHang = 120s;

struct Outcome
{
    bool ok = false;
    std::string body;
    int status = 0;
    Clock::duration took {};
    std::chrono::microseconds cpu {};
};

Outcome fetch(const std::string& url, HttpTransfer::Limits limits, HttpTransfer** shared = nullptr)
{
    HttpTransfer transfer(url, limits);
    if (shared != nullptr)
        *shared = &transfer;
    Outcome outcome;
    const auto cpuBefore = ThreadCpuTime();
    const auto start = Clock::now();
    outcome.ok = transfer.Fetch([&](const char* data, size_t size) {
        outcome.body.append(data, size);
        return true;
    });
    outcome.took = Clock::now() - start;
    outcome.cpu = ThreadCpuTime() - cpuBefore;
    outcome.status = transfer.StatusCode();
    return outcome;
}

HttpTransfer::Limits seconds(int s)
{
    HttpTransfer::Limits limits;
    limits.connectTimeoutMs = s * 1000;
    limits.stallLimitMs = s * 1000;
    return limits;
}

// A handler that does nothing, installed without SA_RESTART: every blocking call of the
// thread that takes the signal returns early with EINTR, as in a program whose signals
// reach any thread.
extern "C" void ignoreSignal(int) {}

class InterruptingSignal
{
public:
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = ignoreSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous, nullptr); }

    // Sends the signal to `thread` every 20 ms until `done`.
    static void Pester(pthread_t thread, const std::atomic<bool>& done)
    {
        while (!done.load())
        {
            pthread_kill(thread, SIGUSR1);
            std::this_thread::sleep_for(20ms);
        }
    }

private:
    struct sigaction previous {};
};
} // namespace

class HttpTransferTest : public TempHomeTest
{
protected:
    LocalHttpServer http;
};

TEST_F(HttpTransferTest, AnswersAndFailures)
{
    const std::string document(100000, 'x');
    LocalHttpServer::Response cut { 200, document, {}, 1000, false };
    LocalHttpServer::Response gone;
    gone.closeWithoutAnswer = true;
    LocalHttpServer::Response silent;
    silent.delay = kSilence;
    http.ServeBody("/whole", document);
    http.ServeBody("/empty", "");
    http.ServeBody("/missing", "not here", 404);
    http.ServeBody("/broken", "trouble", 500);
    http.Serve("/cut", cut);
    http.Serve("/gone", gone);
    http.Serve("/silent", silent);

    struct Case
    {
        const char* path;
        bool ok;
        int status;
    };
    const Case cases[] = {
        { "/whole", true, 200 },    { "/empty", true, 200 },  { "/missing", false, 404 }, { "/broken", false, 500 },
        { "/cut", false, 200 },     { "/gone", false, 0 },    { "/silent", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const auto outcome = fetch(http.Root() + c.path, seconds(1));
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.status, c.status);
        if (c.ok)
        {
            EXPECT_EQ(outcome.body, std::string(c.path) == "/whole" ? document : "");
        }
        // A stall ends at its limit (give or take the limit's one-second resolution), long
        // before the server's silence would: the bound only tells an end from a hang.
        EXPECT_LT(outcome.took, kHang);
    }
    EXPECT_FALSE(fetch("http://127.0.0.1:1/x", seconds(1)).ok);
    // Only the web's schemes: a local file is never read through a download.
    EXPECT_FALSE(fetch("file:///etc/hostname", seconds(1)).ok);
}

TEST_F(HttpTransferTest, TheReceiverMayStopTheTransfer)
{
    http.ServeBody("/big", std::string(500000, 'y'));
    HttpTransfer transfer(http.Root() + "/big", seconds(5));
    size_t received = 0;
    EXPECT_FALSE(transfer.Fetch([&](const char*, size_t size) {
        received += size;
        return false;
    }));
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, 500000u);
}

TEST_F(HttpTransferTest, HeadersAloneAnswerTheNetworkQuestionWhateverTheStatus)
{
    http.ServeBody("/ok", "fine");
    http.ServeBody("/error", "trouble", 500);
    LocalHttpServer::Response gone;
    gone.closeWithoutAnswer = true;
    http.Serve("/gone", gone);
    for (const auto& [path, answered] : { std::pair { "/ok", true }, { "/error", true }, { "/gone", false } })
    {
        SCOPED_TRACE(path);
        HttpTransfer transfer(http.Root() + path, seconds(2));
        EXPECT_EQ(transfer.FetchHeaders(), answered);
    }
}

// A cancel from another thread ends a transfer that waits for a silent server at once,
// not at its next time-out.
TEST_F(HttpTransferTest, CancelWakesAWaitingTransfer)
{
    LocalHttpServer::Response silent;
    silent.hold = true;
    http.Serve("/silent", silent);
    // The transfer's own limit lies far beyond the wait below: only the cancel can end it
    // in time, and the server keeps its answer until the test ends.
    HttpTransfer transfer(http.Root() + "/silent", seconds(120));
    auto running = std::async(std::launch::async, [&] { return transfer.Fetch([](const char*, size_t) { return true; }); });
    ASSERT_TRUE(http.WaitForRequests("/silent", 1));
    transfer.Cancel();
    const bool ended = running.wait_for(20s) == std::future_status::ready;
    http.ReleaseHeld();
    ASSERT_TRUE(ended) << "the cancel did not wake the transfer";
    EXPECT_FALSE(running.get());
    EXPECT_TRUE(transfer.WasCancelled());
}

// Signals that interrupt the transfer's waits neither end it early nor make it spin: it
// still ends at its limit, having slept through it.
TEST_F(HttpTransferTest, AStalledTransferThatTakesSignalsEndsAtItsLimitWithoutSpinning)
{
    LocalHttpServer::Response silent;
    silent.delay = kSilence;
    http.Serve("/silent", silent);
    InterruptingSignal signal;
    std::atomic<bool> done { false };
    std::promise<pthread_t> started;
    Outcome outcome;
    std::thread worker([&] {
        started.set_value(pthread_self());
        outcome = fetch(http.Root() + "/silent", seconds(2));
        done = true;
    });
    std::thread pester(InterruptingSignal::Pester, started.get_future().get(), std::cref(done));
    worker.join();
    pester.join();
    EXPECT_FALSE(outcome.ok);
    EXPECT_GE(outcome.took, 1500ms);
    // Long before the server's silence would end it: an end, not a hang.
    EXPECT_LT(outcome.took, kHang);
    EXPECT_LT(outcome.cpu, outcome.took / 4) << "the wait spun";
}

// The same for the server connection's network check, which goes through the same
// transfer: with a server that accepts and never answers, it ends at its time-out.
TEST_F(HttpTransferTest, TheNetworkCheckEndsAtItsTimeOutWhileItsThreadTakesSignals)
{
    EngineTest::ScopedTimings timings { ServerTest::FastServerTimings() };
    LocalHttpServer::Response silent;
    silent.delay = kSilence;
    http.Serve("/", silent);
    ServerConnection server(http.Root(), {});
    InterruptingSignal signal;
    std::atomic<bool> done { false };
    std::promise<pthread_t> started;
    std::atomic<bool> available { true };
    std::thread worker([&] {
        started.set_value(pthread_self());
        available = server.isNetworkAvailable();
        done = true;
    });
    std::thread pester(InterruptingSignal::Pester, started.get_future().get(), std::cref(done));
    // A check that never ends on its own is ended here, so the test fails rather than hangs;
    // one that ends before this, with the server still silent, ended at its time-out.
    const bool ended = eventually([&] { return done.load(); }, kHang);
    if (!ended)
        server.Teardown();
    worker.join();
    pester.join();
    EXPECT_TRUE(ended) << "the network check did not end at its time-out";
    EXPECT_FALSE(available);
}

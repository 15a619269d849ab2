#include "Waiting.h"

#include "Platform/QuitSignals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
// Every signal that asks the application to quit: a desktop's or a system's shutdown, Ctrl+C
// in a terminal, the terminal closed (or the desktop session ended).
const std::vector<int> kQuitSignals { SIGTERM, SIGINT, SIGHUP };

// The signals the watcher took, and on which thread.
struct Taken
{
    std::mutex mutex;
    std::vector<int> signals;
    std::vector<std::thread::id> threads;

    std::function<void(int)> Recorder()
    {
        return [this](int signal) {
            std::lock_guard<std::mutex> lock(mutex);
            signals.push_back(signal);
            threads.push_back(std::this_thread::get_id());
        };
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return signals.size();
    }
};
} // namespace

// The test program blocks the quit signals at start, as the application does, so a signal
// sent to the process waits for the watcher instead of ending the program.
TEST(QuitSignals, EachSignalSentToTheProcessReachesTheWatchersThread)
{
    Taken taken;
    Platform::QuitSignalWatcher watcher(taken.Recorder());
    ASSERT_TRUE(watcher.isWatching());
    for (int signal : kQuitSignals)
    {
        const auto before = taken.Count();
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        ASSERT_TRUE(eventually([&] { return taken.Count() == before + 1; }, 20s)) << signal;
    }
    std::lock_guard<std::mutex> lock(taken.mutex);
    EXPECT_EQ(taken.signals, kQuitSignals);
    EXPECT_NE(taken.threads[0], std::this_thread::get_id());
}

// A quit asked for early in start-up, before the watcher exists, is not lost.
TEST(QuitSignals, ASignalSentBeforeTheWatcherStartsIsTakenWhenItDoes)
{
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    Taken taken;
    Platform::QuitSignalWatcher watcher(taken.Recorder());
    EXPECT_TRUE(eventually([&] { return taken.Count() == 1; }, 20s));
}

// The watcher's thread waits for a signal with no time-out; going wakes it instead of waiting
// for a signal that never comes.
TEST(QuitSignals, TheWatcherStopsAtOnce)
{
    Taken taken;
    auto watcher = std::make_unique<Platform::QuitSignalWatcher>(taken.Recorder());
    ASSERT_TRUE(watcher->isWatching());
    auto stopped = std::make_shared<Gate>();
    std::thread stopping([stopped, w = watcher.release()] {
        delete w;
        stopped->Open();
    });
    // A bound only against a hang: no signal is sent, so only the wake can end it.
    const bool ended = stopped->Wait(20s);
    if (ended)
        stopping.join();
    else
        stopping.detach(); // the watcher that never stops is left behind
    EXPECT_TRUE(ended) << "the watcher waited for a signal";
    EXPECT_EQ(taken.Count(), 0u);
}

// A quit signal that comes while a quit is under way ends the process as the signal's own
// default action would, although the program keeps the signal blocked.
TEST(QuitSignals, EndProcessBySignalEndsTheProcessByThatSignal)
{
    for (int signal : kQuitSignals)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // Blocked, as in the program: a fork gives a child the mask of its launch.
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, signal);
            pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            Platform::EndProcessBySignal(signal);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << signal;
        if (WIFSIGNALED(status))
        {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
    }
}

namespace
{
// Whether `signal` was sent to this process and not yet taken by the watcher.
bool pending(int signal)
{
    sigset_t set;
    sigemptyset(&set);
    sigpending(&set);
    return sigismember(&set, signal) == 1;
}
} // namespace

// The first quit signal only asks: a quit already under way (the window's, a system
// shutdown's) takes it as its own and goes on until it ends.
TEST(QuitSignals, TheFirstSignalAsksForAQuitAndTheProcessGoesOn)
{
    for (int signal : kQuitSignals)
    {
        std::atomic<int> asked { 0 };
        Platform::QuitSignalHandler handler([&asked] { ++asked; });
        ASSERT_TRUE(handler.isWatching());
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        EXPECT_TRUE(eventually([&] { return asked == 1; }, 5s)) << signal;
    }
}

// A second quit signal ends the process at once, by that signal, whichever signals they
// are, and also once the handler has stopped asking (the quit's last steps, after the
// message loop): a first signal then asks nothing and still counts.
TEST(QuitSignals, TheSecondSignalEndsTheProcessByThatSignal)
{
    // Each case runs in a fresh process of this program, which has no thread but its own
    // when the handler starts its watcher.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        int first;
        int second;
        bool stopAsking;
    };
    for (const Case& c : { Case { SIGTERM, SIGTERM, false }, Case { SIGINT, SIGTERM, false },
                           Case { SIGTERM, SIGINT, true }, Case { SIGHUP, SIGHUP, false },
                           Case { SIGTERM, SIGHUP, false }, Case { SIGHUP, SIGINT, false },
                           Case { SIGHUP, SIGTERM, true } })
    {
        EXPECT_EXIT(
            {
                std::atomic<int> asked { 0 };
                // A request after StopAsking ends the process with a status of its own.
                Platform::QuitSignalHandler handler([&asked, &c] {
                    if (c.stopAsking)
                        ::_exit(3);
                    ++asked;
                });
                if (c.stopAsking)
                    handler.StopAsking();
                ::kill(::getpid(), c.first);
                // Taken before the second is sent: two pending signals of a kind are one.
                const bool taken = c.stopAsking ? eventually([&] { return !pending(c.first); }, 10s)
                                                : eventually([&] { return asked == 1; }, 10s);
                if (!taken)
                    ::_exit(4);
                ::kill(::getpid(), c.second);
                // Ended by the signal long before this ends.
                std::this_thread::sleep_for(30s);
                ::_exit(0);
            },
            ::testing::KilledBySignal(c.second), "")
            << "first " << c.first << ", second " << c.second << (c.stopAsking ? ", after StopAsking" : "");
    }
}

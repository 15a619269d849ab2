#include "LaunchSignals.h"
#include "Platform/ChildSignals.h"
#include "ScopedEnv.h"
#include "Waiting.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// The program blocks its quit signals in every thread and ignores SIGPIPE; what it starts
// (a browser, the desktop's settings tool, a file chooser, the web view's helper) must not
// inherit either: a browser that SIGTERM cannot reach outlives the user's logout.
namespace
{
// A hang detector only: each child below ends within milliseconds on an idle machine.
constexpr auto kChildEnds = 60s;

// Reads everything a child writes to `fd` and closes it.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return text;
}

// The framework's child process, as its desktop queries (the theme, the scale) and its
// file chooser start theirs: the child reads its own status.
SignalStatus ThroughFrameworkChildProcess()
{
    juce::ChildProcess child;
    if (!child.start(juce::StringArray { "/bin/cat", "/proc/self/status" }, juce::ChildProcess::wantStdOut))
        return {};
    const juce::String text = child.readAllProcessOutput();
    child.waitForProcessToFinish(static_cast<int>(std::chrono::milliseconds(kChildEnds).count()));
    return ParseSignalStatus(text.toStdString());
}

// A plain fork and exec, as any other library in the process may start a program.
SignalStatus ThroughForkAndExec()
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl("/bin/cat", "cat", "/proc/self/status", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    if (child < 0)
    {
        ::close(out[0]);
        return {};
    }
    const std::string text = ReadAll(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return ParseSignalStatus(text);
}

// posix_spawn, which runs no fork handler, with the attributes the web view gives its helper.
SignalStatus ThroughPosixSpawn()
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    Platform::giveLaunchSignals(attributes);
    char program[] = "/bin/cat";
    char file[] = "/proc/self/status";
    char* arguments[] = { program, file, nullptr };
    pid_t child = -1;
    const int started = ::posix_spawn(&child, program, &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (started != 0)
    {
        ::close(out[0]);
        return {};
    }
    const std::string text = ReadAll(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return ParseSignalStatus(text);
}

// The framework's way of opening a page in the user's browser: through a shell that tries
// xdg-open first. A stand-in xdg-open, found first on PATH, writes its own status to a file
// (whole, by a rename) that the test waits for.
SignalStatus ThroughBrowserLaunch()
{
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getNonexistentChildFile("child-signals-browser", "", false);
    if (!folder.createDirectory())
        return {};
    const juce::File status = folder.getChildFile("status");
    const juce::File opener = folder.getChildFile("xdg-open");
    const juce::String script = "#!/bin/sh\n" + ShellWritesItsSignalStatus(status.getFullPathName().toStdString()) + "\n";
    SignalStatus result;
    if (opener.replaceWithText(script, false, false, "\n") && opener.setExecutePermission(true))
    {
        const char* path = std::getenv("PATH");
        const std::string searched = folder.getFullPathName().toStdString() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        ScopedEnv pathFirst("PATH", searched.c_str());
        if (juce::URL("http://127.0.0.1:9/page.html").launchInDefaultBrowser()
            && eventually([&] { return status.existsAsFile(); }, kChildEnds))
            result = ReadSignalStatus(status.getFullPathName().toStdString());
    }
    folder.deleteRecursively();
    return result;
}

struct Route
{
    const char* name;
    std::function<SignalStatus()> start;
};

const std::vector<Route>& Routes()
{
    static const std::vector<Route> routes {
        { "the framework's child process", ThroughFrameworkChildProcess },
        { "a fork and exec", ThroughForkAndExec },
        { "the browser launch", ThroughBrowserLaunch },
        { "posix_spawn as the web view uses it", ThroughPosixSpawn },
    };
    return routes;
}

bool Ignores(const SignalStatus& status, int signal)
{
    return !status.ignored.empty() && ((std::stoull(status.ignored, nullptr, 16) >> (signal - 1)) & 1u) != 0;
}
} // namespace

TEST(ChildSignals, EveryRouteStartsAChildWithTheSignalsThisProgramWasLaunchedWith)
{
    ASSERT_FALSE(LaunchSignals().blocked.empty());
    for (const Route& route : Routes())
        EXPECT_EQ(route.start(), LaunchSignals()) << route.name;
}

// A signal the program was launched with ignored (nohup's SIGHUP, a shell's background
// job's SIGINT) stays ignored in what it starts, as it would without the program between
// them. Checked in a fresh process of this test program, launched with one more signal
// ignored than this one was (and, as the test framework starts it, with this one's mask,
// which the shell of the browser launch clears for itself: only the ignored ones are
// compared).
TEST(ChildSignals, ASignalIgnoredAtLaunchStaysIgnoredInChildren)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);
    EXPECT_EXIT(
        {
            if (!Ignores(LaunchSignals(), SIGUSR1))
                ::_exit(2);
            int differing = 0;
            for (const Route& route : Routes())
            {
                const SignalStatus child = route.start();
                if (child.ignored != LaunchSignals().ignored)
                {
                    std::cerr << route.name << ": " << child << " instead of " << LaunchSignals() << "\n";
                    ++differing;
                }
            }
            ::_exit(differing == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::sigaction(SIGUSR1, &previous, nullptr);
}

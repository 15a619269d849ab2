#include "Platform/QuitSignals.h"

#include "Platform/ChildSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace Platform
{
namespace
{
// A logout or a system's shutdown, Ctrl+C in a terminal, the terminal closed (or the end of
// the desktop session the application was started from).
constexpr int kQuitSignals[] = { SIGTERM, SIGINT, SIGHUP };

// Every quit signal, taken or ignored, as a set.
sigset_t allQuitSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kQuitSignals)
        sigaddset(&signals, signal);
    return signals;
}

bool ignoredNow(int signal)
{
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
        && current.sa_handler == SIG_IGN;
}

// The quit signals of this run, those the watcher takes, decided once, when they are first
// blocked: before any thread exists, and before the framework sets itself up. One that the
// process was started with ignored stays ignored, out of the set: nohup starts a program
// with SIGHUP ignored, and a shell without job control its background jobs with SIGINT
// ignored, so that a closed terminal, or a Ctrl+C meant for another program, leaves it
// running.
const sigset_t& quitSignals()
{
    static const sigset_t set = [] {
        sigset_t signals;
        sigemptyset(&signals);
        for (int signal : kQuitSignals)
            if (!ignoredNow(signal))
                sigaddset(&signals, signal);
        return signals;
    }();
    return set;
}
} // namespace

void blockQuitSignals()
{
    // What the programs this one starts must begin with, recorded before it changes.
    keepLaunchSignalsForChildren();
    // Decided before the ignored ones are blocked as well. Those are blocked too, since the
    // framework puts a handler of its own for SIGINT over an ignore when it starts (one that
    // ends the message loop, bypassing the quit's route): blocked in every thread, and out
    // of the watcher's set, no handler ever runs for them. The kernel keeps a blocked signal
    // pending even while it is ignored, but nothing here takes it.
    quitSignals();
    const sigset_t all = allQuitSignals();
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

void keepIgnoredQuitSignalsIgnored()
{
    // Setting a signal to ignored also discards it where it is pending: one that came
    // meanwhile is dropped, as it would have been.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signal : kQuitSignals)
        if (sigismember(&quitSignals(), signal) == 0 && !ignoredNow(signal))
            sigaction(signal, &ignore, nullptr);
}

void EndProcessBySignal(int signal)
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Unblocked in this thread, the signal is delivered before raise returns.
    raise(signal);
    _exit(128 + signal);
}

QuitSignalWatcher::QuitSignalWatcher(std::function<void(int)> callback) : onSignal(std::move(callback))
{
    signalFd = signalfd(-1, &quitSignals(), SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0)
        return;
    if (pipe2(wake, O_CLOEXEC) != 0)
    {
        ::close(signalFd);
        signalFd = -1;
        return;
    }
    thread = std::thread([this] { run(); });
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (thread.joinable())
    {
        const char stop = 1;
        while (::write(wake[1], &stop, 1) < 0 && errno == EINTR)
        {
        }
        thread.join();
    }
    for (int fd : { signalFd, wake[0], wake[1] })
        if (fd >= 0)
            ::close(fd);
}

void QuitSignalWatcher::run()
{
    for (;;)
    {
        pollfd fds[2] = { { signalFd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        signalfd_siginfo info {};
        while (::read(signalFd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info)))
            if (onSignal)
                onSignal(static_cast<int>(info.ssi_signo));
    }
}

QuitSignalHandler::QuitSignalHandler(std::function<void()> ask)
    : askToQuit(std::move(ask)), watcher([this](int signal) { take(signal); })
{
}

void QuitSignalHandler::StopAsking()
{
    std::lock_guard<std::mutex> lock(askingMutex);
    asking = false;
}

void QuitSignalHandler::take(int signal)
{
    if (signalTaken)
        EndProcessBySignal(signal);
    signalTaken = true;
    std::lock_guard<std::mutex> lock(askingMutex);
    if (asking && askToQuit)
        askToQuit();
}
} // namespace Platform

#include "Platform/ChildSignals.h"

#include <pthread.h>
#include <signal.h>

namespace Platform
{
namespace
{
// Written once, by the first call in main, before any other thread exists; only read
// after that, the fork handler included. Plain data, initialised before the program runs,
// so that reading it in a forked child takes no lock.
struct LaunchRecord
{
    bool recorded;
    sigset_t mask;
    sigset_t ignored;
};
LaunchRecord launch {};

bool isIgnore(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

bool isHandler(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 || (action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL);
}

void setAction(int signal, void (*action)(int))
{
    struct sigaction plain {};
    plain.sa_handler = action;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
}

// Runs in the child of every fork, on the forking thread's copy, before fork returns there.
// The ignored signals first: a signal that the old mask held back and that the child will
// take once the launch mask is back must find the launch action, not a handler of this
// program's (the framework's for SIGINT), which has nothing to do in a child about to exec.
// exec sets every other handler to the default itself.
void restoreInChild()
{
    if (!launch.recorded)
        return;
    sigset_t held;
    pthread_sigmask(SIG_SETMASK, nullptr, &held);
    for (int signal = 1; signal < NSIG; ++signal)
    {
        struct sigaction current {};
        // The C library's own signals, which it keeps to itself, fail here and are skipped.
        if (sigaction(signal, nullptr, &current) != 0)
            continue;
        const bool ignoredAtLaunch = sigismember(&launch.ignored, signal) == 1;
        const bool heldHereOnly = sigismember(&held, signal) == 1 && sigismember(&launch.mask, signal) != 1;
        if (ignoredAtLaunch && !isIgnore(current))
            setAction(signal, SIG_IGN);
        else if (!ignoredAtLaunch && (isIgnore(current) || (heldHereOnly && isHandler(current))))
            setAction(signal, SIG_DFL);
    }
    pthread_sigmask(SIG_SETMASK, &launch.mask, nullptr);
}
} // namespace

void keepLaunchSignalsForChildren()
{
    if (launch.recorded)
        return;
    pthread_sigmask(SIG_SETMASK, nullptr, &launch.mask);
    sigemptyset(&launch.ignored);
    for (int signal = 1; signal < NSIG; ++signal)
    {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && isIgnore(current))
            sigaddset(&launch.ignored, signal);
    }
    launch.recorded = true;
    pthread_atfork(nullptr, nullptr, restoreInChild);
}

void giveLaunchSignals(posix_spawnattr_t& attributes)
{
    if (!launch.recorded)
        return;
    sigset_t defaults;
    sigfillset(&defaults);
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&launch.ignored, signal) == 1)
            sigdelset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &launch.mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = 0;
    posix_spawnattr_getflags(&attributes, &flags);
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}
} // namespace Platform

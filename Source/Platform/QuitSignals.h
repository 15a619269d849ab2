#pragma once

#include <functional>
#include <thread>

namespace Platform
{
// The signals that ask the application to quit (SIGTERM, SIGINT).
//
// They are blocked in every thread and taken by one thread that waits for them, instead of
// a handler that runs on whichever thread happens to take them: a handler interrupts that
// thread's system call, and code that is not ready for that (the framework's downloads
// among it) can fail or spin. Blocking before any other thread exists is enough, since
// every thread inherits its creator's mask; child processes get an empty mask back when
// they are spawned.
//
// Called first thing in main, before anything starts a thread.
void blockQuitSignals();

// Ends the process at once, as the default action of `signal` does (its parent sees it
// ended by that signal), from any thread and although the signal is blocked: no destructor
// and no exit handler runs. For a quit signal that comes while a quit is already under way
// and waiting for something. Uses only calls that are safe in a forked child.
[[noreturn]] void EndProcessBySignal(int signal);

// Waits for the quit signals on a thread of its own (with signalfd) and calls `onSignal`
// there, with the signal's number, for each one taken. The quit signals must be blocked in
// every thread (blockQuitSignals) for it to see them. The destructor stops the thread at
// once and joins it.
class QuitSignalWatcher
{
public:
    explicit QuitSignalWatcher(std::function<void(int)> onSignal);
    ~QuitSignalWatcher();

    QuitSignalWatcher(const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

    // Whether the watcher could start (signalfd and its wake pipe were opened).
    bool isWatching() const { return thread.joinable(); }

private:
    void run();

    std::function<void(int)> onSignal;
    int signalFd = -1;
    int wake[2] = { -1, -1 };
    std::thread thread;
};
} // namespace Platform

#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace Platform
{
// The signals that ask the application to quit: SIGTERM (a logout, a system's shutdown),
// SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal closed, the end of the desktop
// session), less any that the process was started with ignored (nohup's SIGHUP), which
// stays ignored.
//
// All three are blocked in every thread, and the ones that ask are taken by one thread that
// waits for them, instead of a handler that runs on whichever thread happens to take them:
// a handler interrupts that thread's system call, and code that is not ready for that (the
// framework's downloads among it) can fail or spin. The ignored ones are blocked as well, so
// that no handler put over the ignore (the framework's own for SIGINT) ever runs. Blocking
// before any other thread exists is enough, since every thread inherits its creator's mask.
// The programs this one starts get the mask and the ignored signals of its launch back
// (ChildSignals.h), which this records first.
//
// Called in main before anything starts a thread.
void blockQuitSignals();

// Ignores again the quit signals that the process was started with ignored, where a handler
// has been put over the ignore since (the framework's for SIGINT, when it starts), so that
// the programs this one starts inherit the ignore. Called once the framework has started.
void keepIgnoredQuitSignalsIgnored();

// Ends the process at once, as the default action of `signal` does (its parent sees it
// ended by that signal), from any thread and although the signal is blocked: no destructor
// and no exit handler runs. For a second quit signal (QuitSignalHandler). Uses only calls
// that are safe in a forked child.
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

// What the application makes of its quit signals. The first one asks for a quit through
// `askToQuit` (on the watcher's thread); when a quit is under way already, whatever started
// it (the window, a key, the menu), the request joins it and the quit goes on as it was, so
// that a system shutdown's one SIGTERM still lets the pedal's patch writes end. A second
// signal is a user who will not wait: it ends the process at once, by that signal. Only
// signals count towards that second one.
class QuitSignalHandler
{
public:
    explicit QuitSignalHandler(std::function<void()> askToQuit);

    QuitSignalHandler(const QuitSignalHandler&) = delete;
    QuitSignalHandler& operator=(const QuitSignalHandler&) = delete;

    // From here on a first signal asks nothing: the quit is ending and what would take the
    // request is going. Returns once a request being made meanwhile has been made. A second
    // signal still ends the process.
    void StopAsking();

    bool isWatching() const { return watcher.isWatching(); }

private:
    void take(int signal);

    const std::function<void()> askToQuit;
    // Held while a request is made, so that StopAsking knows no request is still on its way.
    std::mutex askingMutex;
    bool asking = true;
    // Only the watcher's thread reads and writes it.
    bool signalTaken = false;
    // Last: its thread starts once everything above exists, and is joined first.
    QuitSignalWatcher watcher;
};
} // namespace Platform

#pragma once

#include <spawn.h>

namespace Platform
{
// Every process this one starts begins with the signals it would have had if this program
// had not been between them: the signal mask and the ignored signals that this process was
// launched with. The program changes both for itself (the quit signals blocked in every
// thread, QuitSignals.h; SIGPIPE ignored), and a child inherits both through fork and exec:
// a browser started with SIGTERM blocked outlives the user's logout, and one started with
// SIGPIPE ignored sees its writes to a closed pipe fail where it expects to end.
//
// Records the launch values, once, and from then on gives them back in every child that a
// fork makes, whoever forks (the framework's child processes and its browser launch, any
// library): a handler that runs in the child between fork and exec restores the ignored
// signals and then the mask. Only calls that are safe in the child of a multithreaded
// process run there (sigaction, pthread_sigmask). Called first thing in main, before
// anything changes a signal or starts a thread (blockQuitSignals does); later calls do
// nothing.
void keepLaunchSignalsForChildren();

// For a child started with posix_spawn, which runs no fork handler: sets `attributes` to
// start it with the launch mask and every signal not ignored at launch at its default
// action. A signal ignored at launch stays ignored only while it is still ignored here, as
// posix_spawn cannot ask for an ignore (keepIgnoredQuitSignalsIgnored sees to the quit
// signals). Without a launch record the attributes are left as they are.
void giveLaunchSignals(posix_spawnattr_t& attributes);
} // namespace Platform

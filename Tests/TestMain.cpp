#include "LaunchSignals.h"
#include "Platform/QuitSignals.h"
#include "Server/ServerConnection.h"

#include <gtest/gtest.h>

#include <csignal>

SignalStatus& LaunchSignals()
{
    static SignalStatus status;
    return status;
}

int main(int argc, char** argv)
{
    // QuitSignalsTests send the quit signals to this process, so they must be its quit
    // signals however it was started: nohup starts a program with SIGHUP ignored, a shell
    // without job control its background jobs with SIGINT ignored, and an ignored one is
    // left out.
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        std::signal(signal, SIG_DFL);
    LaunchSignals() = ReadSignalStatus("/proc/self/status");
    // As the application does, before any thread exists: the quit signals wait for the
    // thread that watches for them.
    Platform::blockQuitSignals();
    // As the application does: a write to a peer that has closed (the local test server's
    // body after a client that wanted only the headers) fails with EPIPE instead of ending
    // the program.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the application does before it exits: downloads that tests left running end while
    // the network library's own objects still exist.
    ServerConnection::Shared().Teardown();
    return result;
}

#include "LaunchSignals.h"
#include "Platform/ChildSignals.h"
#include "Platform/QuitSignals.h"
#include "Server/ServerConnection.h"
#include "Shell/News/EmbeddedWebView.h"
#include "TempHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

SignalStatus& LaunchSignals()
{
    static SignalStatus status;
    return status;
}

// The interface's tests run with HOME in a temporary folder, so they never touch the user's
// settings; those that need windows draw on an X server of their own (GuiFixture.h).
int main(int argc, char** argv)
{
    // As the application does first thing: what the program starts (the web view's helper,
    // Xvfb) begins with the signals it was launched with, whatever it sets for itself.
    LaunchSignals() = ReadSignalStatus("/proc/self/status");
    Platform::keepLaunchSignalsForChildren();
    // Which quit signals it was launched with ignored is decided here, before the framework
    // puts a handler over an ignore; each test's message loop puts the ignore back.
    Platform::keepIgnoredQuitSignalsIgnored();
    // A web view's GTK must not look for an accessibility bus, and the local test servers
    // are reached directly, never through a proxy of the environment.
    setenv("NO_AT_BRIDGE", "1", 1);
    for (const char* name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        unsetenv(name);

    ::testing::InitGoogleTest(&argc, argv);
    // As the application does: a write to a helper process that has gone fails with EPIPE
    // instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);

    // The interface runs as a standalone application, and the framework prepares Xlib for
    // that (thread support, its X error handlers) only when an application factory is
    // set. This one is never called.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    TempHome home;
    // Every main content holds a News page, whose web view would start a browser engine in
    // each test that builds one. Only the tests of the view itself ask for the real helper.
    EmbeddedWebView::setHelperExecutableForTests(juce::File("/nonexistent/quorva-webview"));
    const int result = RUN_ALL_TESTS();
    // As the application does before it exits: downloads that tests left running end while
    // the network library's own objects still exist.
    ServerConnection::Shared().Teardown();
    return result;
}

#include "TempHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace juce
{
// The framework's entry of the web view's child process; its header does not declare it.
int juce_gtkWebkitMain(int argc, const char* argv[]);
} // namespace juce

// The interface's tests run with HOME in a temporary folder, so they never touch the user's
// settings; those that need windows draw on an X server of their own (GuiFixture.h).
int main(int argc, char** argv)
{
    // A web view runs GTK in a child that the framework starts by executing this program
    // again with this argument: that child must become the web view, not run the tests.
    if (argc >= 2 && std::strcmp(argv[1], "--juce-gtkwebkitfork-child") == 0)
        _exit(juce::juce_gtkWebkitMain(argc, const_cast<const char**>(argv)));

    // A web view child that died leaves a broken pipe; writing to it must fail, not kill
    // the tests.
    std::signal(SIGPIPE, SIG_IGN);
    // The web view's GTK must not look for an accessibility bus, and local test servers
    // are reached directly.
    setenv("NO_AT_BRIDGE", "1", 1);
    for (const char* name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        unsetenv(name);

    ::testing::InitGoogleTest(&argc, argv);

    // The interface runs as a standalone application, and the framework prepares Xlib for
    // that (thread support, its X error handlers) only when an application factory is
    // set. This one is never called. With it set, a web view starts its child by
    // executing this program again (handled above) rather than forking with other
    // threads' locks frozen.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    TempHome home;
    return RUN_ALL_TESTS();
}

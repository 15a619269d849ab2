#include "PrivateXServer.h"
#include "TempHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdio>

// The interface's tests draw into real windows on an X server of their own, with HOME in a
// temporary folder, so they need no display and never touch the user's settings.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // The interface runs as a standalone application, and the framework prepares Xlib for
    // that (thread support, its X error handlers) only when an application factory is
    // set. This one is never called.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    PrivateXServer server;
    std::string error;
    if (!::testing::GTEST_FLAG(list_tests) && !server.start(error))
    {
        std::fprintf(stderr, "Cannot start a private X server: %s\n", error.c_str());
        return 1;
    }
    TempHome home;
    return RUN_ALL_TESTS();
}

#include "App/TonewrightApplication.h"

#include "Platform/QuitSignals.h"
#include "Platform/XDisplayCheck.h"

#include <cstdio>
#include <cstdlib>

JUCE_CREATE_APPLICATION_DEFINE(TonewrightApplication)

extern "C" int main(int argc, char* argv[])
{
    // Without a display the framework would start anyway and crash on the first window, after
    // taking its single-instance lock and writing the settings: the start ends here instead,
    // before it has made or taken anything. Before the quit signals are blocked, so that
    // Ctrl+C still ends a connection to a remote display that does not answer. The check's
    // connection stays open until the framework holds its own (see XDisplayProblem).
    const std::string displayProblem = Platform::XDisplayProblem(std::getenv("DISPLAY"));
    if (!displayProblem.empty())
    {
        std::fprintf(stderr,
                     "%s cannot start without an X display: %s.\n"
                     "Start it in a desktop session, or over ssh with X forwarding (ssh -X).\n",
                     TonewrightApplication::kApplicationName, displayProblem.c_str());
        return EXIT_FAILURE;
    }
    // Before anything starts a thread, so that every thread inherits the mask and a quit
    // signal never interrupts a system call on one of them.
    Platform::blockQuitSignals();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}

#include "App/TonewrightApplication.h"

#include "Platform/QuitSignals.h"

JUCE_CREATE_APPLICATION_DEFINE(TonewrightApplication)

extern "C" int main(int argc, char* argv[])
{
    // Before anything starts a thread, so that every thread inherits the mask and a quit
    // signal never interrupts a system call on one of them.
    Platform::blockQuitSignals();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}

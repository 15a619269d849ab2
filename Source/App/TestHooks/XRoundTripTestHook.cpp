// The framework's X11 declarations, for its display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "App/TestHooks/XRoundTripTestHook.h"

#include "App/TestHooks/TestHookOutput.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace
{
#if QUORVA_TEST_HOOKS
// Blocks until a "g" comes, or the FIFO fails.
void waitForGo(int fd)
{
    for (;;)
    {
        // The descriptor is non-blocking, so a bare read would return at once and spin; poll puts
        // the thread to sleep until a byte is there.
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, -1) < 0 && errno != EINTR)
            return;
        // Bytes other than "g" are read and dropped here, so a second "h" written during a hold
        // starts no hold of its own.
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1 && c == 'g')
            return;
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

void onFifo(int fd)
{
    char c = 0;
    // Drains the FIFO: with nothing left, the non-blocking read gives -1 and the callback returns
    // to the message loop.
    while (::read(fd, &c, 1) == 1)
    {
        if (c != 'h')
            continue;
        TestHookSay("X round trip: held");
        waitForGo(fd);
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr)
        {
            TestHookSay("X round trip: no display");
            continue;
        }
        // False keeps the events that the round trip brings in; True would discard the whole
        // queue, and the count below with it.
        XSync(display, False);
        // Stays -1 in the output if the ioctl fails. QueuedAlready counts without reading the
        // socket, so neither number disturbs the other.
        int unread = -1;
        ::ioctl(ConnectionNumber(display), FIONREAD, &unread);
        TestHookSay("X round trip: done; " + juce::String(XEventsQueued(display, QueuedAlready))
                    + " events in Xlib's queue, " + juce::String(unread) + " bytes unread on the socket");
    }
}
#endif
} // namespace

namespace XRoundTripTestHook
{
void Install()
{
#if QUORVA_TEST_HOOKS
    const char* value = std::getenv("QUORVA_TEST_X_ROUND_TRIP");
    if (value == nullptr || *value == '\0')
        return;
    // Open for writing too: the FIFO then never reads as ended between the test's writers.
    const int fd = ::open(value, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(fd, onFifo);
#endif
}
} // namespace XRoundTripTestHook

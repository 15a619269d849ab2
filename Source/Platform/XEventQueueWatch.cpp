// The framework's X11 window system and Xlib's own declarations come only into this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Platform/XEventQueueWatch.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlibint.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace
{
using WireToEventProc = Bool (*)(Display*, XEvent*, xEvent*);

// Event types are 7 bits on the wire (the eighth says the event was sent by a client);
// 0 and 1 are errors and replies.
constexpr int kFirstEventType = 2;
constexpr int kEventTypes = 128;

// The conversions the wrapper calls on; read by whichever thread holds the display.
std::atomic<WireToEventProc> converters[kEventTypes] {};
// The watch's eventfd, -1 while no watch lives.
std::atomic<int> wakeFd { -1 };
// Set by the first event queued since the message thread last looked.
std::atomic<bool> armed { false };
Display* watchedDisplay = nullptr;

void Wake()
{
    if (armed.exchange(true))
        return;
    const int fd = wakeFd.load();
    if (fd < 0)
        return;
    const std::uint64_t one = 1;
    // Only fails when the counter is full, which a wake-up already pending makes harmless.
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

// Runs inside Xlib with the display locked, on any thread: only async-signal-safe work.
Bool ConvertAndWake(Display* display, XEvent* event, xEvent* wire)
{
    const WireToEventProc convert = converters[wire->u.u.type & 0x7f].load(std::memory_order_relaxed);
    const Bool queued = convert != nullptr ? convert(display, event, wire) : False;
    if (queued)
        Wake();
    return queued;
}

Display* FrameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

void DispatchQueuedEvents(int fd)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof count);
    // Cleared before the queue is looked at: an event queued after the look wakes the loop
    // again.
    armed = false;
    Display* display = watchedDisplay;
    if (display == nullptr || FrameworkDisplay() != display)
        return;
    if (XEventsQueued(display, QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
}
} // namespace

namespace Platform
{
XEventQueueWatch::XEventQueueWatch()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || watchedDisplay != nullptr)
        return;
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return;

    watchedDisplay = display;
    armed = false;
    wakeFd = fd;
    XLockDisplay(display);
    for (int type = kFirstEventType; type < kEventTypes; ++type)
    {
        // No conversion runs while the display is held, so the saved one is in place
        // before the wrapper can first be called for its type.
        const WireToEventProc previous = XESetWireToEvent(display, type, ConvertAndWake);
        converters[type] = previous != ConvertAndWake ? previous : nullptr;
    }
    XUnlockDisplay(display);
    juce::LinuxEventLoop::registerFdCallback(fd, DispatchQueuedEvents);
    watching = true;

    // Events read before the watch was in place.
    if (XEventsQueued(display, QueuedAlready) > 0)
        Wake();
}

XEventQueueWatch::~XEventQueueWatch()
{
    if (!watching)
        return;
    Display* display = watchedDisplay;
    const int fd = wakeFd.load();
    if (FrameworkDisplay() == display)
    {
        XLockDisplay(display);
        for (int type = kFirstEventType; type < kEventTypes; ++type)
        {
            const WireToEventProc current = XESetWireToEvent(display, type, converters[type].load());
            // A handler set since then stays; the wrapper it may call on finds no eventfd.
            if (current != ConvertAndWake)
                XESetWireToEvent(display, type, current);
        }
        wakeFd = -1;
        XUnlockDisplay(display);
    }
    wakeFd = -1;
    juce::LinuxEventLoop::unregisterFdCallback(fd);
    ::close(fd);
    watchedDisplay = nullptr;
}
} // namespace Platform

// Events that an Xlib call other than the framework's own read took off the X connection's
// socket into Xlib's queue: a close request, a key press and the expose after a window
// over ours went, each left in the queue with the socket drained by a round trip right
// after the event was sent, on the message thread or on another thread.

// The framework's X11 declarations, for its display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "GuiFixture.h"

#include "Platform/XEventQueueWatch.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <sys/ioctl.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
// A window of the framework's that counts what reaches it.
class Target : public juce::Component
{
public:
    Target()
    {
        setOpaque(true);
        setBounds(0, 0, 200, 150);
        setWantsKeyboardFocus(true);
        addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible(true);
    }

    ~Target() override { removeFromDesktop(); }

    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::darkgrey);
    }
    bool keyPressed(const juce::KeyPress&) override
    {
        ++keys;
        return true;
    }
    void userTriedToCloseWindow() override { ++closeRequests; }

    ::Window Handle() { return static_cast<::Window>(reinterpret_cast<uintptr_t>(getPeer()->getNativeHandle())); }

    int paints = 0;
    int keys = 0;
    int closeRequests = 0;
};

::Display* FrameworkDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

// The framework's own dispatch of what the socket and Xlib's queue hold, for the set-up
// only.
void DispatchEverything()
{
    ::Display* display = FrameworkDisplay();
    XSync(display, False);
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
}

// A second client of the X server: another program.
class OtherClient
{
public:
    OtherClient() : display(XOpenDisplay(nullptr)) {}
    ~OtherClient()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    void SendCloseRequest(::Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }

    void SendKeyPress(::Window window)
    {
        XEvent event {};
        event.xkey.type = 2; // KeyPress, a name the framework takes for its own class
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(display, XK_a);
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }

    // A window of its own over the given area, as a popup menu or a message box stands
    // over the main window.
    void Cover(int x, int y, int width, int height)
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = 0xff00ff;
        cover = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, cover);
        XSync(display, False);
    }

    void Uncover()
    {
        XDestroyWindow(display, cover);
        XSync(display, False);
    }

    ::Display* display;
    ::Window cover = 0;
};

enum class Sent
{
    CloseRequest,
    KeyPress,
    ExposeAfterACoverWent,
};

struct QueueCase
{
    const char* name;
    Sent sent;
    bool drainOnAnotherThread;
};

// The other client connects before the framework does and names the window manager's
// protocol atoms, which the framework only looks up: a bare server knows them only while a
// client that named them is connected.
struct OtherClientFirst
{
    OtherClientFirst()
    {
        std::string error;
        if (!PrivateXServer::EnsureStarted(error))
            ADD_FAILURE() << "cannot start a private X server: " << error;
        // The server resets when the previous test's last client has left, and turns
        // connections away meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (other = std::make_unique<OtherClient>();
             other->display == nullptr && std::chrono::steady_clock::now() < deadline;
             other = std::make_unique<OtherClient>())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (other->display != nullptr)
            for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW" })
                XInternAtom(other->display, name, False);
    }

    std::unique_ptr<OtherClient> other;
};

class XEventQueue : protected OtherClientFirst, public GuiTest, public ::testing::WithParamInterface<QueueCase>
{
};

// Takes whatever the server has sent into Xlib's queue with a round trip, as a sync when a
// window goes or a property read does, and checks that it left the socket empty and the
// queue not.
void DrainTheSocket(bool onAnotherThread)
{
    ::Display* display = FrameworkDisplay();
    if (onAnotherThread)
        std::thread([display] { XSync(display, False); }).join();
    else
        XSync(display, False);
    int unread = -1;
    ASSERT_EQ(::ioctl(ConnectionNumber(display), FIONREAD, &unread), 0);
    EXPECT_EQ(unread, 0);
    EXPECT_GT(XEventsQueued(display, QueuedAlready), 0);
}
} // namespace

TEST_P(XEventQueue, AnEventLeftInXlibsQueueIsDispatchedWithoutLaterInput)
{
    const auto c = GetParam();
    Target target;
    Platform::XEventQueueWatch watch;
    ASSERT_TRUE(watch.Watching());
    ASSERT_NE(other->display, nullptr);

    // Shown and painted, nothing left waiting.
    ASSERT_TRUE(WaitFor([&] {
        DispatchEverything();
        return target.paints > 0 && target.isShowing();
    }));
    if (c.sent == Sent::ExposeAfterACoverWent)
    {
        const auto area = target.getScreenBounds();
        other->Cover(area.getX() + 20, area.getY() + 20, 100, 80);
    }
    DispatchEverything();
    const int paintsBefore = target.paints;

    switch (c.sent)
    {
    case Sent::CloseRequest:
        other->SendCloseRequest(target.Handle());
        break;
    case Sent::KeyPress:
        other->SendKeyPress(target.Handle());
        break;
    case Sent::ExposeAfterACoverWent:
        other->Uncover();
        break;
    }
    DrainTheSocket(c.drainOnAnotherThread);

    switch (c.sent)
    {
    case Sent::CloseRequest:
        EXPECT_TRUE(WaitFor([&] { return target.closeRequests > 0; }));
        break;
    case Sent::KeyPress:
        EXPECT_TRUE(WaitFor([&] { return target.keys > 0; }));
        break;
    case Sent::ExposeAfterACoverWent:
        EXPECT_TRUE(WaitFor([&] { return target.paints > paintsBefore; }));
        break;
    }

    // Each event once: a later close request, taken the ordinary way, comes after it.
    const int closeRequests = target.closeRequests;
    other->SendCloseRequest(target.Handle());
    ASSERT_TRUE(WaitFor([&] { return target.closeRequests > closeRequests; }));
    EXPECT_LE(target.keys, 1);
}

INSTANTIATE_TEST_SUITE_P(Events, XEventQueue,
                         ::testing::Values(QueueCase { "CloseRequest", Sent::CloseRequest, false },
                                           QueueCase { "KeyPress", Sent::KeyPress, false },
                                           QueueCase { "ExposeAfterACoverWent", Sent::ExposeAfterACoverWent, false },
                                           QueueCase { "CloseRequestReadOnAnotherThread", Sent::CloseRequest, true },
                                           QueueCase { "KeyPressReadOnAnotherThread", Sent::KeyPress, true }),
                         [](const auto& info) { return std::string(info.param.name); });

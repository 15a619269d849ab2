// A Return held down over messages that wait in turn answers only the one that was open when
// the key went down; the window system's auto-repeat answers nothing more, in either of the
// forms an X server sends it: presses alone (the keyboard extension's detectable auto-repeat,
// which the application asks for), or a release and a press with one time stamp, no gap. The next press, after the key went up, answers the
// next message. The keys come as the X server delivers them: events on the window's
// connection, read by the framework's own dispatch.

// The framework's X11 declarations, for its display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before Xlib's macros (None, Bool, ...), which would rename parts of it.
#include <gtest/gtest.h>

#include "DialogHelpers.h"
#include "GuiFixture.h"

#include "Shell/MessageQueue.h"
#include "Shell/TWDialogComponent.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace
{
// The X event types of a key going down and up (Xlib's names clash with the framework's).
constexpr int kKeyDown = 2;
constexpr int kKeyUp = 3;

// Another client of the X server that sends the Return key to a window, as the server
// sends the keys of the keyboard to the window with the input focus.
class Keyboard
{
public:
    Keyboard() : display(XOpenDisplay(nullptr)) {}
    ~Keyboard()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    bool Connected() const { return display != nullptr; }

    // The key goes down at `time`.
    void Press(juce::Component& window, ::Time time) { Send(window, { { kKeyDown, time } }); }
    void Release(juce::Component& window, ::Time time) { Send(window, { { kKeyUp, time } }); }
    // One auto-repeat: a press alone, or a release and a press with the same time stamp,
    // sent together.
    void Repeat(juce::Component& window, ::Time time, bool withRelease)
    {
        if (withRelease)
            Send(window, { { kKeyUp, time }, { kKeyDown, time } });
        else
            Send(window, { { kKeyDown, time } });
    }

private:
    void Send(juce::Component& window, std::initializer_list<std::pair<int, ::Time>> events)
    {
        auto* peer = window.getPeer();
        ASSERT_NE(peer, nullptr);
        const auto handle = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
        for (const auto& [type, time] : events)
        {
            XEvent event {};
            event.xkey.type = type;
            event.xkey.display = display;
            event.xkey.window = handle;
            event.xkey.root = DefaultRootWindow(display);
            event.xkey.time = time;
            event.xkey.same_screen = True;
            event.xkey.keycode = XKeysymToKeycode(display, XK_Return);
            XSendEvent(display, handle, False, NoEventMask, &event);
        }
        XSync(display, False);
        // The framework reads what reached its connection, as its loop does when the socket
        // has data: events sent together are read together.
        ::Display* framework = juce::XWindowSystem::getInstance()->getDisplay();
        XSync(framework, False);
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(framework));
    }

    ::Display* display;
};

enum class Focus
{
    OkButton,
    Window, // none of the window's children has it
};

juce::TextButton* OkOf(juce::DialogWindow& window)
{
    if (auto* content = window.getContentComponent())
        for (auto* child : content->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->isVisible())
                return button;
    return nullptr;
}

// How the server sends a key's auto-repeat.
enum class Repeats
{
    PressesAlone,
    ReleaseAndPress,
};

class ReturnHeld : public GuiTest, public ::testing::WithParamInterface<std::tuple<Focus, Repeats>>
{
protected:
    void SetUp() override
    {
        owner = std::make_unique<juce::Component>();
        ASSERT_TRUE(keyboard.Connected());
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }

    void TearDown() override
    {
        // The framework keeps the key's state for the whole process: it must not stay down.
        if (juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::returnKey))
        {
            juce::Component window;
            window.setBounds(0, 0, 10, 10);
            window.addToDesktop(0);
            keyboard.Release(window, ++time);
        }
        EXPECT_FALSE(juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::returnKey));
        MessageQueue::ForgetWaiting();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
    }

    // The message open now, once the ones due to open have opened, with the focus where the
    // case puts it; empty when none is open.
    juce::String OpenMessage()
    {
        EXPECT_TRUE(DispatchPending());
        auto* window = ModalDialog();
        if (window == nullptr)
            return {};
        if (std::get<Focus>(GetParam()) == Focus::OkButton)
        {
            if (auto* ok = OkOf(*window); ok != nullptr && !ok->hasKeyboardFocus(false))
                ok->grabKeyboardFocus();
        }
        else if (juce::Component::getCurrentlyFocusedComponent() != nullptr)
        {
            juce::Component::unfocusAllComponents();
        }
        return MessageOf(window);
    }

    juce::DialogWindow& Open()
    {
        auto* window = ModalDialog();
        EXPECT_NE(window, nullptr);
        return *window;
    }

    std::unique_ptr<juce::Component> owner;
    static bool WithRelease() { return std::get<Repeats>(GetParam()) == Repeats::ReleaseAndPress; }

    Keyboard keyboard;
    ::Time time = 1000;
};
} // namespace

TEST_P(ReturnHeld, AHeldReturnAnswersOnlyTheMessageOpenWhenItWentDown)
{
    // Three messages due from one drop, the last shown by the message itself.
    TWDialogComponent::ShowErrorLater(owner.get(), "First");
    TWDialogComponent::ShowErrorLater(owner.get(), "Second");
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    (new TWDialogComponent("Third", true, false))
        ->show("Error", TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
    ASSERT_EQ(OpenMessage(), "First");

    keyboard.Press(Open(), time);
    ASSERT_TRUE(WaitFor([] { return MessageOf(ModalDialog()) == "Second"; })) << "the press answered the first";

    // Held for 1.5 s at 30 repeats a second, each repeat going to the message open then.
    for (int repeat = 0; repeat < 45; ++repeat)
    {
        ASSERT_EQ(OpenMessage(), "Second") << "after " << repeat << " repeats";
        time += 33;
        keyboard.Repeat(Open(), time, WithRelease());
    }
    ASSERT_EQ(OpenMessage(), "Second") << "after every repeat";

    keyboard.Release(Open(), ++time);
    ASSERT_EQ(OpenMessage(), "Second") << "the release answers nothing";
    time += 200;
    keyboard.Press(Open(), time);
    ASSERT_TRUE(WaitFor([] { return MessageOf(ModalDialog()) == "Third"; })) << "the next press answered the second";
    ASSERT_EQ(OpenMessage(), "Third");
    keyboard.Repeat(Open(), time += 500, WithRelease());
    keyboard.Release(Open(), ++time);
    EXPECT_EQ(OpenMessage(), "Third");

    keyboard.Press(Open(), time += 200);
    EXPECT_TRUE(WaitFor(NoWindowLeft)) << "a press after the release answered the third";
    EXPECT_FALSE(MessageQueue::IsShowing());
}

INSTANTIATE_TEST_SUITE_P(WhereverTheFocusIs, ReturnHeld,
                         ::testing::Combine(::testing::Values(Focus::OkButton, Focus::Window),
                                            ::testing::Values(Repeats::PressesAlone, Repeats::ReleaseAndPress)),
                         [](const auto& info) {
                             return std::string(std::get<Focus>(info.param) == Focus::OkButton ? "OkButton" : "Window")
                                    + (std::get<Repeats>(info.param) == Repeats::PressesAlone ? "PressesAlone"
                                                                                              : "ReleaseAndPress");
                         });

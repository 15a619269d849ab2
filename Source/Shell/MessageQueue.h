#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <deque>
#include <functional>

// The interface's messages (the boxes a user answers with OK, and its questions) open one
// at a time: the next one only after the user has answered the one in front. Two modal
// windows opened together stand at the same place, and the one the user sees may be the
// one that the modal order blocks: its OK then takes no click and no key.
//
// Message thread only. An opener launches its window and hands it the `answered` call,
// which must run once when the window goes, however it goes (its buttons, Escape, or the
// closing of every modal window); an extra call is ignored. An opener whose owner has gone
// opens nothing and returns false: the next message takes its turn at once. The next
// message opens from the message loop's next turn, never from inside the going window.
class MessageQueue : private juce::DeletedAtShutdown
{
public:
    using Answered = std::function<void()>;
    using Opener = std::function<bool(Answered answered)>;

    // Opens the message now when no message is open and none is waiting, else after the
    // ones before it.
    static void Show(Opener opener);

    // Shows the framework's alert box for `options` in its turn; `then` hears the button.
    static void ShowAlert(const juce::MessageBoxOptions& options, std::function<void(int)> then = nullptr);

    // Forgets the messages still waiting (a quit closes every window). The one open stays
    // open until it goes.
    static void ForgetWaiting();

    // True while one of the messages is open.
    static bool IsShowing();

    ~MessageQueue() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(MessageQueue)

private:
    MessageQueue() = default;

    void openNext();
    void finished(uint64_t ticket);

    std::deque<Opener> waiting;
    // The ticket of the open message; 0 when none is open.
    uint64_t showing = 0;
    uint64_t lastTicket = 0;
    // An opening posted for the loop's next turn and not yet run.
    bool openPosted = false;

    JUCE_DECLARE_NON_COPYABLE(MessageQueue)
};

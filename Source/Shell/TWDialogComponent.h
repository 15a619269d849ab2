#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

// What a worker thread keeps of a dialog it reports to. The dialog can go at any moment
// (its OK button, Escape, or a "close all modal windows"); the handle stays valid for as
// long as anyone holds it, so the worker never touches a dialog that has gone and can
// ask whether it has.
class TWDialogHandle
{
public:
    // The progress shown by a progress dialog, from 0 to 1; any thread.
    void setProgress(double value) noexcept { progress.store(value); }
    double getProgress() const noexcept { return progress.load(); }

    // True once the dialog has been closed (its component destroyed).
    bool wasClosed() const noexcept { return closed.load(); }

    // Closes this dialog if it is still open, and no other window: a question or an error
    // box that came up while it ran is the user's to answer. Message thread only.
    void close();

private:
    friend class TWDialogComponent;

    std::atomic<double> progress { 0.0 };
    std::atomic<bool> closed { false };
    // Set when the dialog is built and cleared when it goes; read and written on the
    // message thread only, so the workers that share the handle never touch it.
    juce::Component::SafePointer<juce::Component> dialog;
};

// The program's message window: a dark panel with a centred message and, on request, an
// OK and a Cancel button, shown in a small modal dialog window of fixed size without a
// close button. Buttonless dialogs are waiting windows that their caller closes through
// their handle; the user can close them only with Escape.
class TWDialogComponent : public juce::Component, private juce::Button::Listener
{
public:
    TWDialogComponent(const juce::String& message, bool showOkButton, bool showCancelButton);
    ~TWDialogComponent() override;

    // Sizes the component and launches it, asynchronously, as the content of a modal
    // dialog window that owns it and deletes it when it closes. Message thread only.
    // A message with an OK button waits for its turn among the interface's messages
    // (MessageQueue); a waiting window opens at once.
    void show(const juce::String& title, int width, int height);

    // Launches `content`, asynchronously, as the content of a modal dialog window like the
    // message windows (fixed size, small title bar, no close button) that owns it and
    // deletes it when it closes. Message thread only.
    static void LaunchInMessageWindow(juce::Component* content, const juce::String& title, int width, int height,
                                      bool escapeCloses);

    // Shows `message` in an "Error" window from the message loop's next turn, in its turn
    // among the interface's messages, unless `owner` is gone by then. For errors found
    // where a modal loop must not start.
    static void ShowErrorLater(juce::Component* owner, const juce::String& message);

    // Shows `message` with an OK button in its turn among the interface's messages, unless
    // `owner` is gone by then; the window is `minimumHeight` high, or as high as the
    // message needs.
    static void ShowMessage(juce::Component* owner, const juce::String& message, const juce::String& title,
                            int minimumHeight = kMessageHeight);

    // The height of a message window that shows all of `message` above its buttons: at
    // least `minimum`, at most what fits on a small screen.
    static int HeightFor(const juce::String& message, int minimum);

    // Shared with the worker that reports to this dialog.
    std::shared_ptr<TWDialogHandle> getHandle() const { return handle; }

    void paint(juce::Graphics&) override;
    void resized() override;

    // Every message of the interface is shown this wide; most are this high.
    static constexpr int kMessageWidth = 352;
    static constexpr int kMessageHeight = 124;

protected:
    juce::TextButton okButton;
    juce::TextButton cancelButton;
    juce::String message;

private:
    class ReturnAnswersOk;

    void buttonClicked(juce::Button*) override;
    void launchNow(const juce::String& title, int width, int height);

    std::shared_ptr<TWDialogHandle> handle = std::make_shared<TWDialogHandle>();
    // Tells the message queue that this message has been answered; set when it opens.
    std::function<void()> whenGone;
    // True while the Return key that was down when the window opened has not been seen to
    // go up: its presses are repeats of a press that answered another message.
    bool returnHeldSinceOpening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TWDialogComponent)
};

// The waiting window with a progress bar instead of buttons. Its progress comes from the
// handle (getHandle()->setProgress on any thread); the dialog reads it on the message
// thread.
class TWDialogProgressbar : public TWDialogComponent, private juce::Timer
{
public:
    explicit TWDialogProgressbar(const juce::String& message);
    ~TWDialogProgressbar() override;

    void resized() override;

private:
    void timerCallback() override;

    // Written on the message thread only; the progress bar reads it there.
    double shownProgress = 0.0;
    juce::ProgressBar progressBar { shownProgress };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TWDialogProgressbar)
};

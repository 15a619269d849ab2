/*
 * Tests the message and progress dialogs, from the placing of their children to the ways they
 * close. Layout tests build the dialog on the stack and size it directly. The others allocate it,
 * take its handle, then show it in a modal window; closing destroys the dialog, so from then on
 * only the handle may be asked. Closing completes later on the message loop, which is why these
 * tests wait for wasClosed() before they end. Two of them also run a ProgressWriter thread that
 * shares the handle and keeps reporting while the dialog goes.
 */
#include "DialogHelpers.h"
#include "GuiFixture.h"
#include "Shell/TWDialogComponent.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Hidden buttons are left out, so a button that exists but is not shown counts as absent. The
// result follows the child order, and tests rely on OK coming before Cancel.
std::vector<juce::TextButton*> VisibleButtons(juce::Component& parent)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->isVisible())
            buttons.push_back(button);
    return buttons;
}

// The thread that reports into a progress dialog: it writes until it learns the dialog
// has gone (or a deadline passes, so a broken test cannot hang), and joins on scope exit.
class ProgressWriter
{
public:
    explicit ProgressWriter(std::shared_ptr<TWDialogHandle> dialog)
        : handle(std::move(dialog))
        , thread([this] { run(); })
    {
    }

    // Also covers a test that returns early: destroying a std::thread that is still joinable would
    // terminate the program.
    ~ProgressWriter() { join(); }

    // May be called twice: after a test's own join the thread is no longer joinable, and the
    // destructor's call does nothing.
    void join()
    {
        if (thread.joinable())
            thread.join();
    }

    // Counts finished reports. Tests wait for it to pass 50, so that the close falls among running
    // writes.
    std::atomic<int> writes { 0 };
    // Stays false when the deadline ends the loop, which tells the two ways out of run() apart.
    std::atomic<bool> sawClose { false };

private:
    void run()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        double value = 0.0;
        while (std::chrono::steady_clock::now() < deadline)
        {
            // The dialog may still close between this check and the write below, so setProgress
            // must cope with a dialog that has just gone. That gap is what the closing tests
            // exercise.
            if (handle->wasClosed())
            {
                sawClose = true;
                return;
            }
            handle->setProgress(value);
            // Sweeps from 0 to about 1 in steps of 0.01, then starts over, so the reports go on
            // however long the dialog stays open.
            value = value >= 1.0 ? 0.0 : value + 0.01;
            ++writes;
            // Stands for the work between two reports.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::shared_ptr<TWDialogHandle> handle;
    // Must stay the last member: members are initialised in declaration order, and run() uses the
    // handle and both atomics as soon as the thread starts.
    std::thread thread;
};

// The mean over the area's pixels. The area must not be empty, or the division gives NaN.
double Brightness(const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt(x, y).getBrightness();
    return sum / area.getWidth() / area.getHeight();
}
} // namespace

TEST_F(GuiTest, DialogWithOkOnlyCentresItAtTheBottom)
{
    TWDialogComponent dialog("Invalid IR data.", true, false);
    dialog.setSize(352, 124);
    const auto buttons = VisibleButtons(dialog);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->getButtonText(), "OK");
    // Centred: 154 + 44 / 2 = 176, half of 352. The bottom edge, 82 + 26 = 108, leaves 16 pixels
    // below.
    EXPECT_EQ(buttons[0]->getBounds(), juce::Rectangle<int>(154, 82, 44, 26));
}

TEST_F(GuiTest, DialogWithOkAndCancelPlacesBoth)
{
    SetLanguage("ja");
    UseJapaneseTranslation();
    TWDialogComponent dialog("?", true, true);
    dialog.setSize(352, 124);
    const auto buttons = VisibleButtons(dialog);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->getBounds(), juce::Rectangle<int>(108, 82, 44, 26));
    // OK ends at 108 + 44 = 152 and Cancel starts 56 pixels further on, wider than OK at 59 with
    // its Japanese label.
    EXPECT_EQ(buttons[1]->getBounds(), juce::Rectangle<int>(208, 82, 59, 26));
    EXPECT_EQ(buttons[1]->getButtonText(), juce::String::fromUTF8("キャンセル"));
}

TEST_F(GuiTest, ProgressDialogHasABarAndNoButtons)
{
    TWDialogProgressbar dialog("Importing IRs...");
    dialog.setSize(352, 124);
    EXPECT_TRUE(VisibleButtons(dialog).empty());
    juce::ProgressBar* bar = nullptr;
    for (auto* child : dialog.getChildren())
        if (auto* b = dynamic_cast<juce::ProgressBar*>(child))
            bar = b;
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // The margins are equal: 30 on the left, and 352 - (30 + 292) = 30 on the right.
    EXPECT_EQ(bar->getBounds(), juce::Rectangle<int>(30, 68, 292, 26));
}

TEST_F(GuiTest, ShownDialogIsAFixedModalWindowWithoutCloseButton)
{
    auto* dialog = new TWDialogComponent("Updating Effects...", false, false);
    // Taken while the dialog surely exists; the pointer must not be used once the window has
    // closed.
    const auto handle = dialog->getHandle();
    dialog->show("Quorva for PX-70QR+", 352, 124);

    juce::DialogWindow* window = ModalDialog();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Quorva for PX-70QR+");
    EXPECT_EQ(window->getContentComponent(), dialog);
    EXPECT_EQ(window->getTitleBarHeight(), 24);
    EXPECT_FALSE(window->isResizable());
    EXPECT_FALSE(window->isUsingNativeTitleBar());
    EXPECT_EQ(window->getBackgroundColour(), juce::Colour(28, 32, 38));
    ASSERT_NE(window->getCloseButton(), nullptr);
    EXPECT_FALSE(window->getCloseButton()->isVisible());
    // The size given to show() is that of the content; the title bar comes on top of it.
    EXPECT_EQ(dialog->getBounds().getWidth(), 352);
    EXPECT_EQ(dialog->getBounds().getHeight(), 124);

    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE(WaitFor([&] { return handle->wasClosed(); }));
}

TEST_F(GuiTest, OkClosesTheDialogWithResultOne)
{
    auto* dialog = new TWDialogComponent("Invalid IR data.", true, false);
    const auto handle = dialog->getHandle();
    dialog->show("Error", 352, 124);
    juce::DialogWindow* window = ModalDialog();
    ASSERT_NE(window, nullptr);

    // Starts at a value that neither OK nor a cancelled dialog gives, so a callback that never ran
    // shows up.
    int result = -1;
    juce::ModalComponentManager::getInstance()->attachCallback(
        window, juce::ModalCallbackFunction::create([&result](int r) { result = r; }));
    // triggerClick only posts the click, so it is handled while the wait below turns the message
    // loop.
    VisibleButtons(*dialog).at(0)->triggerClick();
    EXPECT_TRUE(WaitFor([&] { return handle->wasClosed(); }));
    EXPECT_EQ(result, 1);
}

TEST_F(GuiTest, ProgressReachesTheBar)
{
    auto* dialog = new TWDialogProgressbar("Importing IRs...");
    const auto handle = dialog->getHandle();
    dialog->show("Quorva for PX-70QR+", 352, 124);

    // The bar covers x from 30 to 322, so 0.6 fills it to about 30 + 175 = 205. The first sample
    // ends at 100 and the second starts at 260, both well clear of that edge.
    const juce::Rectangle<int> filled(40, 74, 60, 14), empty(260, 74, 50, 14);
    handle->setProgress(0.6);
    // Renders anew on each try, since the bar takes up the value some time after setProgress
    // returns.
    EXPECT_TRUE(WaitFor([&] {
        const juce::Image image = Render(*dialog);
        return Brightness(image, filled) > Brightness(image, empty) + 0.1;
    }));

    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE(WaitFor([&] { return handle->wasClosed(); }));
}

// The progress thread keeps writing while the user or the program closes the dialog; it
// must never touch the destroyed dialog, and it must learn that the dialog went.
TEST_F(GuiTest, ProgressDialogClosedByEscapeWhileItsThreadWrites)
{
    auto* dialog = new TWDialogProgressbar("Deleting IRs...");
    const auto handle = dialog->getHandle();
    dialog->show("Quorva for PX-70QR+", 352, 124);
    juce::DialogWindow* window = ModalDialog();
    ASSERT_NE(window, nullptr);

    ProgressWriter writer(handle);
    EXPECT_TRUE(WaitFor([&] { return writer.writes.load() > 50; }));
    EXPECT_TRUE(PressEscape(*window));

    EXPECT_TRUE(WaitFor([&] { return handle->wasClosed(); }));
    // The writer notices the close only at its next check, which may come after this thread has
    // seen it; sawClose is therefore read after the join.
    writer.join();
    EXPECT_TRUE(writer.sawClose.load());
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F(GuiTest, ProgressDialogClosedByCloseAllWhileItsThreadWrites)
{
    auto* dialog = new TWDialogProgressbar("Importing IRs...");
    const auto handle = dialog->getHandle();
    dialog->show("Quorva for PX-70QR+", 352, 124);
    ASSERT_NE(ModalDialog(), nullptr);

    ProgressWriter writer(handle);
    EXPECT_TRUE(WaitFor([&] { return writer.writes.load() > 50; }));
    // The worker's own way of ending the wait, here racing its own writes.
    juce::MessageManager::callAsync([] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); });

    // The posted cancel runs only once this wait turns the message loop, while the writer goes on
    // reporting.
    EXPECT_TRUE(WaitFor([&] { return handle->wasClosed(); }));
    writer.join();
    EXPECT_TRUE(writer.sawClose.load());
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F(GuiTest, ButtonlessDialogClosedByEscape)
{
    auto* dialog = new TWDialogComponent("Restoring backup...", false, false);
    const auto handle = dialog->getHandle();
    dialog->show("Quorva for PX-70QR+", 352, 124);
    juce::DialogWindow* window = ModalDialog();
    ASSERT_NE(window, nullptr);
    // With no button to press, Escape is the user's way out, and it must work here too.
    EXPECT_TRUE(VisibleButtons(*dialog).empty());
    EXPECT_TRUE(PressEscape(*window));
    EXPECT_TRUE(WaitFor([&] { return handle->wasClosed(); }));
}

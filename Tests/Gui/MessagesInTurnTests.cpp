// The interface's messages open one at a time: a second message waits until the user has
// answered the one in front, which answers its own OK (a click, Return). What may now
// happen while a message waits: its owner goes, another message is asked for between the
// answer and the next one's opening, a question comes first.

#include "DialogHelpers.h"
#include "GuiFixture.h"
#include "Shell/MessageQueue.h"
#include "Shell/TWDialogComponent.h"

#include <memory>

namespace
{
// The dialog windows on the screen, shown or not.
std::vector<juce::DialogWindow*> OpenDialogs()
{
    std::vector<juce::DialogWindow*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(desktop.getComponent(i)))
            windows.push_back(window);
    return windows;
}

juce::TextButton* OkOf(juce::DialogWindow& window)
{
    auto* content = window.getContentComponent();
    if (content == nullptr)
        return nullptr;
    for (auto* child : content->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->isVisible()
                                                                  && button->getButtonText() == "OK")
            return button;
    return nullptr;
}

// A click on the window's OK button, delivered as the window system delivers it: to the
// window's peer, at the button's place.
void ClickOk(juce::DialogWindow& window)
{
    auto* ok = OkOf(window);
    ASSERT_NE(ok, nullptr);
    const auto at = window.getLocalPoint(ok, ok->getLocalBounds().getCentre());
    SendMouse(window, at, true);
    SendMouse(window, at, false);
}
} // namespace

class MessagesInTurn : public GuiTest
{
protected:
    void SetUp() override
    {
        owner = std::make_unique<juce::Component>();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }

    void TearDown() override
    {
        MessageQueue::ForgetWaiting();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
    }

    // Waits until exactly one dialog window is up and it is the modal one, the one that
    // takes clicks and keys; its message.
    juce::String OneMessageUp()
    {
        if (!WaitFor([] { return ModalDialog() != nullptr; }))
            return "(no message)";
        // Everything posted with the first has run.
        EXPECT_TRUE(DispatchPending());
        const auto windows = OpenDialogs();
        EXPECT_EQ(windows.size(), 1u);
        if (windows.size() != 1)
        {
            juce::StringArray all;
            for (auto* window : windows)
                all.add(MessageOf(window));
            return "(" + juce::String(static_cast<int>(windows.size())) + " at once: " + all.joinIntoString(" | ") + ")";
        }
        EXPECT_EQ(windows[0], ModalDialog());
        return MessageOf(windows[0]);
    }

    std::unique_ptr<juce::Component> owner;
};

TEST_F(MessagesInTurn, TwoAskedTogetherOpenInTurnEachAnsweringItsOwnOk)
{
    TWDialogComponent::ShowErrorLater(owner.get(), "First");
    TWDialogComponent::ShowErrorLater(owner.get(), "Second");

    ASSERT_EQ(OneMessageUp(), "First");
    ClickOk(*ModalDialog());
    ASSERT_TRUE(WaitFor([] { return MessageOf(ModalDialog()) == "Second"; }));
    ASSERT_EQ(OneMessageUp(), "Second");

    EXPECT_TRUE(PressKey(*ModalDialog(), juce::KeyPress::returnKey));
    EXPECT_TRUE(WaitFor(NoWindowLeft));
    EXPECT_FALSE(MessageQueue::IsShowing());
}

TEST_F(MessagesInTurn, AWaitingMessageWhoseOwnerWentNeverOpens)
{
    auto other = std::make_unique<juce::Component>();
    TWDialogComponent::ShowErrorLater(owner.get(), "First");
    TWDialogComponent::ShowErrorLater(other.get(), "Of the gone one");
    TWDialogComponent::ShowErrorLater(owner.get(), "Third");
    ASSERT_EQ(OneMessageUp(), "First");
    other.reset();

    ClickOk(*ModalDialog());
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && MessageOf(ModalDialog()) != "First"; }));
    EXPECT_EQ(OneMessageUp(), "Third");
}

// Between the answer to one message and the opening of the next (from the loop's next
// turn) a new message is asked for: it waits behind the ones already waiting.
TEST_F(MessagesInTurn, OneAskedForWhileTheNextIsAboutToOpenKeepsItsPlace)
{
    TWDialogComponent::ShowMessage(owner.get(), "First", "Error");
    TWDialogComponent::ShowMessage(owner.get(), "Second", "Error");
    ASSERT_EQ(OneMessageUp(), "First");

    // Closed without a click, as the closing of every modal window does it, and the window
    // deleted at once: the next message's opening is now posted.
    auto* window = ModalDialog();
    window->exitModalState(0);
    ASSERT_TRUE(WaitFor([] { return ModalDialog() == nullptr; }));
    TWDialogComponent::ShowMessage(owner.get(), "Third", "Error");

    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    ASSERT_EQ(OneMessageUp(), "Second");
    ClickOk(*ModalDialog());
    ASSERT_TRUE(WaitFor([] { return MessageOf(ModalDialog()) == "Third"; }));
    EXPECT_EQ(OneMessageUp(), "Third");
}

TEST_F(MessagesInTurn, AQuestionInFrontIsAnsweredBeforeTheMessageBehindItOpens)
{
    int answer = -1;
    MessageQueue::ShowAlert(juce::MessageBoxOptions()
                                .withIconType(juce::MessageBoxIconType::NoIcon)
                                .withTitle("Quorva for PX-70QR+")
                                .withMessage("Are you sure?")
                                .withButton("OK")
                                .withButton("Cancel"),
                            [&answer](int result) { answer = result; });
    auto* box = new TWDialogComponent("Told after the question", true, false);
    box->show("Error", TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);

    ASSERT_TRUE(WaitFor([] { return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()) != nullptr; }));
    ASSERT_TRUE(DispatchPending());
    EXPECT_TRUE(OpenDialogs().empty());
    auto* question = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    EXPECT_TRUE(PressKey(*question, juce::KeyPress::returnKey));

    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(OneMessageUp(), "Told after the question");
}

// A message longer than the window's usual height makes the window taller: every line is
// above the OK button.
TEST_F(MessagesInTurn, ALongMessageGrowsItsWindow)
{
    juce::StringArray lines { "These files were not imported:" };
    for (int i = 1; i <= 10; ++i)
        lines.add("File " + juce::String(i) + ".wav");
    const auto text = lines.joinIntoString("\n");
    EXPECT_EQ(TWDialogComponent::HeightFor("One line.", 144), 144);
    const int tall = TWDialogComponent::HeightFor(text, 144);
    EXPECT_GT(tall, 144);

    TWDialogComponent::ShowMessage(owner.get(), text, "Error");
    ASSERT_EQ(OneMessageUp(), text);
    auto* content = ModalDialog()->getContentComponent();
    EXPECT_EQ(content->getHeight(), tall);
    // The last line's text ends above the OK button.
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold), text, 8.0f, 32.0f,
                            (float) content->getWidth() - 16.0f, juce::Justification::horizontallyCentred, 0.0f);
    auto* ok = OkOf(*ModalDialog());
    ASSERT_NE(ok, nullptr);
    EXPECT_LT(glyphs.getBoundingBox(0, -1, true).getBottom(), (float) ok->getY());
}

// What a page switch tells the pedal, read off the virtual pedal's transcript: the mode and
// screen requests it sends, whether the editing phase is entered or left, and that the page
// shows whatever the pedal answers.

#include "AppFixture.h"

#include "Device/Common/CommandDescription.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace
{
using Page = MainContentComponent::PageIndex;

// The requests of the transcript that a page switch is about, in order: "EnterAsync",
// "ExitAsync" and "AppScreen <n>". Everything else the controller sends meanwhile (display
// texts, the edit buffer) is left out.
std::vector<std::string> ModeAndScreenRequests(PedalTranscript& transcript)
{
    std::vector<std::string> found;
    for (const auto& bytes : transcript.Messages())
    {
        const auto message = juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()));
        if (PedalTranscript::Matches(Messages::EnterAsyncMode, message))
            found.push_back("EnterAsync");
        else if (PedalTranscript::Matches(Messages::ExitAsyncMode, message))
            found.push_back("ExitAsync");
        else if (PedalTranscript::Matches(Messages::AppScreenChange, message))
            found.push_back("AppScreen " + std::to_string(bytes[6]));
    }
    return found;
}

struct SwitchCase
{
    const char* name;
    Page from;
    Page to;
    bool connected;
    // The pedal takes the embedded patch form (the controller has read its support record).
    bool embedded;
    // The pedal refuses "Enter Async mode" during the switch ("Error: Not PC MODE").
    bool asyncRefused;
    // What the switch sends, as ModeAndScreenRequests lists it.
    std::vector<std::string> sent;
    // Whether the controller is in the editing phase afterwards.
    bool editing;
};

std::ostream& operator<<(std::ostream& out, const SwitchCase& c)
{
    return out << c.name;
}
} // namespace

class PageSwitch : public AppTest, public ::testing::WithParamInterface<SwitchCase>
{
protected:
    // Clicks the page's button as the bar's listener hears it (only the IR page's button is
    // on the bar), and lets the content switch.
    bool Choose(Page page)
    {
        auto& bar = content->NavBar();
        static_cast<juce::Button::Listener&>(bar).buttonClicked(&bar.PageButton(page));
        return DispatchPending() && Quiet();
    }

    // Every request sent so far has been answered and the controller's follow-up work is done.
    bool Quiet()
    {
        return pedal.WaitUntilIdle(5s) && device->WaitForFollowUps(5000) && pedal.WaitUntilIdle(5s);
    }
};

TEST_P(PageSwitch, TellsThePedalWhatThePageNeedsAndShowsThePageWhateverItAnswers)
{
    const auto row = GetParam();
    BuildDevice(row.connected);
    auto& main = BuildContent();
    if (row.connected)
    {
        ASSERT_TRUE(WaitForState(Connected));
        if (row.embedded)
            device->ExecuteCommand(CommandDescription::For(TWCommand::SupportPatch));
        ASSERT_EQ(device->IsEmbedded(), row.embedded);
    }
    ASSERT_TRUE(Settle());
    if (row.from != MainContentComponent::kIRPage)
    {
        ASSERT_TRUE(Choose(row.from));
    }
    ASSERT_EQ(main.NavBar().GetSelectedPage(), row.from);
    ASSERT_TRUE(Quiet());

    pedal.Transcript().Clear();
    if (row.asyncRefused)
    {
        PedalReaction refuse;
        refuse.resultCode = 13;
        pedal.Script(Messages::EnterAsyncMode, refuse);
    }
    ASSERT_TRUE(Choose(row.to));

    EXPECT_EQ(ModeAndScreenRequests(pedal.Transcript()), row.sent);
    EXPECT_EQ(device->editorActive.load(), row.editing);
    for (int index = 0; index < 5; ++index)
    {
        auto* page = main.Page(index);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->getParentComponent() == &main && page->isVisible(), index == row.to) << "page " << index;
    }
    EXPECT_EQ(device->GetState(), row.connected ? Connected : Offline);

    // The program goes on: the next switch is made as well.
    pedal.ClearScripts();
    const Page next = row.to == MainContentComponent::kIRPage ? MainContentComponent::kNewsPage : MainContentComponent::kIRPage;
    ASSERT_TRUE(Choose(next));
    EXPECT_TRUE(main.Page(next)->isVisible());
    EXPECT_FALSE(device->editorActive.load());
}

// The library pages (screens 8, 9, 11) put an embedded pedal into its asynchronous mode and
// never send a screen number; leaving the editor does that for a pedal of the other form.
// The News page tells the pedal nothing of its own.
INSTANTIATE_TEST_SUITE_P(
    Rows, PageSwitch,
    ::testing::Values(
        SwitchCase { "IrToEffect", Page::kIRPage, Page::kEffectPage, true, false, false, { "EnterAsync" }, false },
        SwitchCase { "IrToEffectEmbedded", Page::kIRPage, Page::kEffectPage, true, true, false, { "EnterAsync" }, false },
        SwitchCase { "IrToPatchEmbedded", Page::kIRPage, Page::kPatchPage, true, true, false, { "EnterAsync" }, false },
        SwitchCase { "PatchToIrEmbedded", Page::kPatchPage, Page::kIRPage, true, true, false, { "EnterAsync" }, false },
        SwitchCase { "IrToEditor", Page::kIRPage, Page::kEditorPage, true, false, false, { "ExitAsync" }, true },
        SwitchCase { "IrToEditorEmbedded", Page::kIRPage, Page::kEditorPage, true, true, false, { "ExitAsync" }, true },
        SwitchCase { "EditorToIr", Page::kEditorPage, Page::kIRPage, true, false, false, { "EnterAsync" }, false },
        SwitchCase { "EditorToNews", Page::kEditorPage, Page::kNewsPage, true, false, false, { "EnterAsync" }, false },
        SwitchCase { "EditorToNewsEmbedded", Page::kEditorPage, Page::kNewsPage, true, true, false, {}, false },
        SwitchCase { "IrToNewsEmbedded", Page::kIRPage, Page::kNewsPage, true, true, false, {}, false },
        SwitchCase { "IrToEffectOffline", Page::kIRPage, Page::kEffectPage, false, false, false, {}, false },
        SwitchCase { "IrToEditorOffline", Page::kIRPage, Page::kEditorPage, false, false, false, {}, false },
        SwitchCase { "EditorToPatchOffline", Page::kEditorPage, Page::kPatchPage, false, false, false, {}, false },
        // A refusal is logged; the page shows and the editing phase ends all the same.
        SwitchCase { "IrToPatchEmbeddedRefused", Page::kIRPage, Page::kPatchPage, true, true, true, { "EnterAsync" }, false },
        SwitchCase { "EditorToEffectEmbeddedRefused", Page::kEditorPage, Page::kEffectPage, true, true, true, { "EnterAsync" }, false },
        SwitchCase { "EditorToIrRefused", Page::kEditorPage, Page::kIRPage, true, false, true, { "EnterAsync" }, false }),
    [](const auto& info) { return std::string(info.param.name); });

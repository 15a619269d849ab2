// The Editor page in the application's main content, where the navigation bar never shows
// its button: what the pedal does to the hidden page must not reach the window, nor close
// windows the page did not open.

#include "AppFixture.h"
#include "DialogHelpers.h"
#include "WavFiles.h"

#include "Device/Common/CommandDescription.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "Editor/EditorPageComponent.h"
#include "IRLibrary/IRListComponent.h"
#include "IRLibrary/IRPageComponent.h"
#include "Shell/TWDialogComponent.h"
#include "VirtualPedal/Areas/IrArea.h"
#include "VirtualPedal/Areas/PatchArea.h"

#include <chrono>

using namespace std::chrono_literals;

namespace
{
int DifferingPixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight() + 1;
    const juce::Image::BitmapData first(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second(b, juce::Image::BitmapData::readOnly);
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += first.getPixelColour(x, y) != second.getPixelColour(x, y) ? 1 : 0;
    return differing;
}

EditorPageComponent* EditorPage(MainContentComponent& main)
{
    return dynamic_cast<EditorPageComponent*>(main.Page(MainContentComponent::kEditorPage));
}

// What the window shows once it has stopped changing: two pictures alike, taken a moment
// apart, each after `settle` has let every notice so far be answered. However long a busy
// machine takes to get there; the minute is a hang detector.
juce::Image SteadyPicture(juce::Component& window, const std::function<void()>& settle)
{
    juce::Image previous;
    const auto hang = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (juce::Time::getMillisecondCounterHiRes() < hang)
    {
        settle();
        auto picture = window.createComponentSnapshot(window.getLocalBounds(), true);
        if (previous.isValid() && DifferingPixels(previous, picture) == 0)
            return picture;
        previous = picture;
        juce::Thread::sleep(100);
    }
    ADD_FAILURE() << "the window never stopped changing";
    return previous;
}
} // namespace

// The tests are AppTest's, so that the ThreadSanitizer stage runs them with the other
// application tests.

// The pedal's tuner makes the hidden page's tuner view, as the page would show it; the
// window the user sees stays exactly as it was, and no window opens.
TEST_F(AppTest, EditorPageTunerSwitchedOnAtThePedalLeavesTheWindowAsItWas)
{
    auto& main = BuildContent();
    auto* page = EditorPage(main);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForState(Connected));
    const auto settle = [this] { Settle(); };
    const auto before = SteadyPicture(main, settle);
    const int topLevelBefore = juce::Desktop::getInstance().getNumComponents();

    pedal.SendNotice(pedal.Area<PatchArea>().SwitchTuner(true));
    ASSERT_TRUE(WaitFor([page] { return page->getTunerOverlay() != nullptr; }));
    for (const auto& reading : pedal.Area<PatchArea>().TunerReading(9, 70))
        pedal.SendNotice(reading);
    ASSERT_TRUE(Settle());

    EXPECT_EQ(DifferingPixels(before, SteadyPicture(main, settle)), 0);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), topLevelBefore);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_NE(page->getParentComponent(), &main);
    EXPECT_FALSE(page->getTunerOverlay()->isShowing());

    // The pedal leaving its tuner takes the view away again.
    pedal.SendNotice(pedal.Area<PatchArea>().SwitchTuner(false));
    EXPECT_TRUE(WaitFor([page] { return page->getTunerOverlay() == nullptr; }));
}

// A patch chosen on the pedal reaches the hidden page, which selects it in its list; the
// IR import running on the IR page keeps its progress dialog and completes.
TEST_F(AppTest, EditorPagePatchChosenOnThePedalDuringAnIRImportLeavesItsProgressOpen)
{
    // The import runs whole: its answers are held for as long as the test's own steps take,
    // so the host's time-outs for them are only hang detectors, however loaded the machine.
    EngineTest::ScopedTimings patientTimings { EngineTest::WhileAnswersAreHeld(fast()) };
    PedalIrSlots slots;
    slots.slotCount = 50; // the leading preset slots
    slots.names.assign(100, "");
    for (size_t i = 0; i < 50; ++i)
        slots.names[i] = "Preset " + std::to_string(i + 1);
    pedal.Area<IrArea>().Set(slots);

    auto& main = BuildContent();
    auto* page = EditorPage(main);
    ASSERT_NE(page, nullptr);
    auto* irPage = dynamic_cast<IRPageComponent*>(main.Page(MainContentComponent::kIRPage));
    ASSERT_NE(irPage, nullptr);
    auto& list = irPage->getList();
    ASSERT_TRUE(WaitForState(Connected));
    ASSERT_TRUE(WaitFor([&list] { return list.getRows().size() == 100; }));
    // The served pedal's connection reads no patches; the page's list gets them as a model
    // switch reads them.
    for (const uint64_t id : { TWCommand::SupportVfm, TWCommand::SupportPatch, TWCommand::PatchInfo })
        device->ExecuteCommand(CommandDescription::For(id));
    device->loadPatches();
    ASSERT_TRUE(Settle());
    page->getPatchList().updateData();
    const int chosen = 3;
    ASSERT_GT(page->getPatchList().getNumRows(), chosen);
    ASSERT_NE(page->getPatchList().getSelectedRow(), chosen);

    // The pedal keeps its answers to the analysis and then to the flush after it until the
    // test lets each go: the patch is chosen while the import surely runs, and the page
    // selects it, which waits for the analysis's answer, while the import still runs.
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::AnalyzeIRLoad, held);
    const auto wav = MakeWav(home.folder().getChildFile("Desktop"), "Chosen Room.wav");
    const juce::StringArray files { wav.getFullPathName() };
    list.scrollToEnsureRowIsOnscreen(60);
    const auto at = list.getRowPosition(60, true).getCentre().withX(200);
    ASSERT_TRUE(list.isInterestedInFileDrag(files));
    list.fileDragEnter(files, at.x, at.y);
    list.filesDropped(files, at.x, at.y);
    ASSERT_TRUE(WaitFor([] {
        return ModalDialog() != nullptr
               && dynamic_cast<TWDialogProgressbar*>(ModalDialog()->getContentComponent()) != nullptr;
    }));
    juce::Component::SafePointer<juce::DialogWindow> progress(ModalDialog());
    const auto analysis = pedal.Transcript().WaitFor(Messages::AnalyzeIRLoad, 20s);
    ASSERT_TRUE(analysis.has_value());
    // The import's flushes before the analysis are past: this holds the one after it.
    pedal.Script(Messages::FS_Flush, held);

    for (const auto& notice : pedal.Area<PatchArea>().ChoosePatch(static_cast<uint32_t>(chosen)))
        pedal.SendNotice(notice);
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    EXPECT_EQ(pedal.ReleaseHeld(), 2u); // the analysis's answer and the IR table's notice

    // The host reads the chosen patch's edit buffer from a thread of its own, and the pedal
    // takes one request at a time, in the order the host asks: the read comes before the
    // import's held flush when that thread asked while the analysis was held, after it when
    // the thread started late (a busy machine), and then waits behind the flush.
    const auto seen = [this, &analysis](const SysExMessage& request) {
        return pedal.Transcript().WaitFor(request, 0ms, *analysis);
    };
    ASSERT_TRUE(WaitFor([&] { return seen(Messages::FX_EditPatchDumpReq) || seen(Messages::FS_Flush); }, 20s));
    const auto read = seen(Messages::FX_EditPatchDumpReq);
    const auto flush = seen(Messages::FS_Flush);
    const bool readFirst = read.has_value() && (!flush.has_value() || *read < *flush);
    if (!readFirst)
    {
        ASSERT_TRUE(pedal.WaitUntilIdle(20s));
        EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    }
    ASSERT_TRUE(WaitFor([page] { return page->getPatchList().getSelectedRow() == chosen; }));
    if (readFirst)
    {
        // The import still waits for its flush.
        EXPECT_TRUE(list.isBusy());
        EXPECT_NE(progress.getComponent(), nullptr);
        EXPECT_EQ(ModalDialog(), progress.getComponent());

        ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FS_Flush, 20s, *analysis).has_value());
        ASSERT_TRUE(pedal.WaitUntilIdle(20s));
        EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    }
    ASSERT_TRUE(WaitFor([&list] { return !list.isBusy(); }, 20s));
    EXPECT_TRUE(WaitFor([&progress] { return progress == nullptr && ModalDialog() == nullptr; }));
    EXPECT_EQ(pedal.Area<IrArea>().Get().names[60].rfind("Chosen Room", 0), 0u);
    EXPECT_TRUE(WaitFor(NoWindowLeft));
}

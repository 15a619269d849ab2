// The device IR list on a controller connected to the virtual pedal: rows from the
// controller's IR table, in-use marks, the drop rule for files and pool entries, the three
// pedal operations on the list's worker (import, deletion, rename) with their progress
// dialog and end, and what a closed dialog, a disconnect or a vanished list must not break.

// The framework's X11 declarations, for reading back what the screen shows.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before Xlib's macros (None, Bool, ...), which would rename parts of it.
#include <gtest/gtest.h>

#include "DialogHelpers.h"
#include "GuiFixture.h"
#include "MessageFit.h"
#include "Pixels.h"
#include "QuietSeconds.h"
#include "ScreenPixels.h"
#include "SpecialFiles.h"
#include "TableFit.h"
#include "ToolRun.h"
#include "WavFiles.h"
#include "WavWriters.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "Device/TonewrightDevice.h"
#include "Device/TonewrightMessages.h"
#include "IRLibrary/IRListComponent.h"
#include "IRLibrary/IRPoolComponent.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "Shell/TWDialogComponent.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/Areas/IrArea.h"
#include "VirtualPedal/VirtualPedal.h"
#include "VfmFixture.h"

#include <algorithm>
#include <chrono>
#include <functional>

using namespace std::chrono_literals;

namespace
{
// The controller tests' shortened waits, with the product's command time-out: the IR
// operations run whole here, under a loaded test machine too.
Timings Fast()
{
    auto timings = FastControllerTimings();
    timings.commandTimeoutMs = Timings::Get().commandTimeoutMs;
    return timings;
}

std::string Padded(std::string name)
{
    name.resize(20, ' ');
    return name;
}
} // namespace

class IRList : public GuiTest
{
protected:
    IRList()
    {
        PedalIrSlots slots;
        slots.slotCount = 50; // the leading preset slots
        slots.names.assign(100, "");
        for (int i = 0; i < 50; ++i)
            slots.names[static_cast<size_t>(i)] = "Preset " + std::to_string(i + 1);
        slots.names[50] = "Hall";
        slots.names[52] = "Room";
        pedal.Area<IrArea>().Set(slots);
    }

    void SetUp() override
    {
        // Built before the pedal connects, as the application builds it.
        list = std::make_unique<IRListComponent>(&controller);
        list->setSize(900, 700);
        controller.Initialize();
        ASSERT_TRUE(WaitFor([this] { return controller.IsConnected(); }));
        ASSERT_TRUE(WaitFor([this] { return list->getRows().size() == 100; }));
    }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor([this] { return list == nullptr || !list->isBusy(); }, 20s));
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        list.reset();
        pool.reset();
        PatchPageComponent::ForgetSharedUndoHistory();
    }

    // A point in the list over the row `row` (scrolled into view first).
    juce::Point<int> Over(int row)
    {
        list->scrollToEnsureRowIsOnscreen(row);
        const auto area = list->getRowPosition(row, true);
        return { 200, area.getCentreY() };
    }

    void DropFiles(const juce::StringArray& files, int row)
    {
        const auto at = Over(row);
        ASSERT_TRUE(list->isInterestedInFileDrag(files));
        list->fileDragEnter(files, at.x, at.y);
        list->filesDropped(files, at.x, at.y);
    }

    bool OperationEnded() { return WaitFor([this] { return !list->isBusy(); }, 20s); }

    std::vector<std::string> TableNames()
    {
        std::vector<std::string> names;
        for (const auto& entry : controller.GetGlobalData().irInfo)
            names.push_back(entry.name);
        return names;
    }

    juce::File Source(const juce::String& name, int frequency = 440) { return MakeWav(sources, name, frequency); }

    EngineTest::ScopedTimings timings { Fast() };
    juce::File sources = home.folder().getChildFile("Desktop");
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
    std::unique_ptr<IRListComponent> list;
    std::unique_ptr<IRPoolComponent> pool;
};

TEST_F(IRList, RowsFollowTheControllersTable)
{
    const auto& rows = list->getRows();
    EXPECT_EQ(list->getPresetCount(), 50);
    EXPECT_EQ(rows[0].name.substr(0, 8), "Preset 1");
    EXPECT_EQ(rows[50].name.substr(0, 4), "Hall");
    EXPECT_TRUE(rows[51].name.empty());
    EXPECT_EQ(list->getText(3, 52).substring(0, 4), "Room");
    EXPECT_EQ(list->getText(1, 52), "");

    // Only named user rows can be edited in place, and only by double click.
    struct Case
    {
        int row;
        bool editable;
    };
    for (const auto c : { Case { 0, false }, Case { 49, false }, Case { 50, true }, Case { 51, false } })
    {
        std::unique_ptr<juce::Component> cell(list->refreshComponentForCell(c.row, 3, false, nullptr));
        auto* label = dynamic_cast<juce::Label*>(cell.get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->isEditableOnDoubleClick(), c.editable) << c.row;
        EXPECT_FALSE(label->isEditableOnSingleClick()) << c.row;
    }
    EXPECT_EQ(list->refreshComponentForCell(50, 1, false, nullptr), nullptr);
}

TEST_F(IRList, InUseMarksStayWithTheirOwnSlots)
{
    // The pedal reports one IR module per named slot; the test puts them in place.
    auto addModule = [this](int slot, uint32_t uses) {
        auto* effect = controller.fxInfo.effects.CreateVfm("IRLIST_TEST_" + std::to_string(slot) + "_" + std::to_string(juce::Random::getSystemRandom().nextInt()), 0, nullptr);
        effect->id = 0x1B000010u + static_cast<uint32_t>(slot);
        effect->useCount = uses;
    };
    addModule(50, 0);
    addModule(52, 3);
    list->updateList();
    ASSERT_TRUE(WaitFor([this] { return list->getRows()[52].inUse; }));
    EXPECT_FALSE(list->getRows()[50].inUse);

    // Slot 50 is deleted on the pedal: the mark stays on slot 52, not on the first named
    // slot left.
    auto slots = pedal.Area<IrArea>().Get();
    slots.names[50] = "";
    pedal.Area<IrArea>().Set(slots);
    pedal.SendNotice(pedal.Area<IrArea>().Notice(true));
    ASSERT_TRUE(WaitFor([this] { return list->getRows()[50].name.empty(); }));
    EXPECT_TRUE(list->getRows()[52].inUse);
    EXPECT_FALSE(list->getRows()[50].inUse);
}

TEST_F(IRList, DroppedFilesLandInTheSlotsFromTheRowUnderThePointerCappedAtTheEnd)
{
    const auto a = Source("First IR.wav", 300);
    const auto b = Source("Second.wav", 400);
    const auto c = Source("Third.wav", 500);
    DropFiles({ a.getFullPathName(), b.getFullPathName(), c.getFullPathName() }, 98);
    EXPECT_TRUE(list->isBusy());
    EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    ASSERT_TRUE(OperationEnded());
    // The progress has gone; the file that found no slot is named.
    ASSERT_TRUE(WaitFor([] { return MessageOf(ModalDialog()).startsWith("No slot was left"); }));
    EXPECT_TRUE(MessageOf(ModalDialog()).endsWith("\nThird.wav"));
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE(WaitFor(NoWindowLeft));

    const auto names = TableNames();
    EXPECT_EQ(names[98], Padded("First IR"));
    EXPECT_EQ(names[99], Padded("Second"));
    // The pedal holds them too, and received each file byte for byte as its source file,
    // in slot order; the third never went out.
    const auto onPedal = pedal.Area<IrArea>().Get().names;
    EXPECT_EQ(onPedal[98], Padded("First IR"));
    EXPECT_EQ(onPedal[99], Padded("Second"));
    const auto history = pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV");
    ASSERT_EQ(history.size(), 2u);
    for (size_t i = 0; i < history.size(); ++i)
    {
        juce::MemoryBlock sent;
        ASSERT_TRUE((i == 0 ? a : b).loadFileAsData(sent));
        EXPECT_EQ(juce::MemoryBlock(history[i].data(), history[i].size()), sent) << "file " << i;
    }
    EXPECT_EQ(list->getRows()[98].name, Padded("First IR"));
    // Nothing else changed.
    EXPECT_EQ(names[97], "");
    EXPECT_EQ(list->getRows()[50].name, "Hall");
}

// The list's window sleeps while nothing changes; a drag coming in shows its drop frame on
// screen all the same.
TEST_F(IRList, TheDropFrameReachesTheScreenOfAWindowThatSleeps)
{
    const auto a = Source("A.wav");
    const auto at = Over(60);
    list->addToDesktop(0);
    list->setVisible(true);
    const auto settled = QuietSeconds::WaitForOne(QuietSeconds::Quiet::NotPainting);
    ASSERT_TRUE(settled.foundQuiet) << settled.Describe();
    const auto before = ScreenPixels::Grab(*list);
    ASSERT_TRUE(before.isValid());

    list->fileDragEnter({ a.getFullPathName() }, at.x, at.y);
    // A hang bound only: on an idle machine the frame shows within a frame.
    EXPECT_TRUE(WaitFor([&] {
        const auto now = ScreenPixels::Grab(*list);
        return now.isValid() && !Pixels::Same(before, now);
    }));
    list->fileDragExit({ a.getFullPathName() });
    list->removeFromDesktop();
}

TEST_F(IRList, DropsOnPresetRowsAreIgnored)
{
    const auto a = Source("A.wav");
    const auto at = Over(49); // the last preset row
    list->fileDragEnter({ a.getFullPathName() }, at.x, at.y);
    EXPECT_EQ(list->getInsertIndex(), 50);
    list->filesDropped({ a.getFullPathName() }, at.x, at.y);
    EXPECT_FALSE(list->isBusy());
    EXPECT_EQ(ModalDialog(), nullptr);
    EXPECT_EQ(list->getInsertIndex(), -1);
}

TEST_F(IRList, FilesOfOtherTypesAreRefusedAsAWhole)
{
    const auto wav = Source("A.wav");
    const auto text = sources.getChildFile("B.txt");
    ASSERT_TRUE(text.replaceWithText("x"));
    EXPECT_TRUE(list->isInterestedInFileDrag({ wav.getFullPathName() }));
    EXPECT_FALSE(list->isInterestedInFileDrag({ wav.getFullPathName(), text.getFullPathName() }));
}

TEST_F(IRList, AFailedImportStopsTheBatchAndIsReportedOnceAfterTheProgressCloses)
{
    const auto bad = sources.getChildFile("Broken.wav");
    ASSERT_TRUE(sources.createDirectory());
    { juce::FileOutputStream empty(bad); } // no bytes
    const auto good = Source("Good.wav");
    DropFiles({ bad.getFullPathName(), good.getFullPathName() }, 60);
    ASSERT_TRUE(OperationEnded());

    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    auto* window = ModalDialog();
    EXPECT_EQ(window->getName(), "Error");
    auto* box = dynamic_cast<TWDialogComponent*>(window->getContentComponent());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(dynamic_cast<TWDialogProgressbar*>(box), nullptr);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    // The second file was never tried.
    EXPECT_EQ(TableNames()[61], "");
}

TEST_F(IRList, EscapeDuringAnImportLeavesItToFinishCleanly)
{
    // The pedal keeps its answer to the first analysis until the test lets it go, so the
    // import is surely still running when the dialog has gone.
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::AnalyzeIRLoad, held);
    DropFiles({ Source("One.wav", 300).getFullPathName(), Source("Two.wav", 400).getFullPathName() }, 70);
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    EXPECT_TRUE(PressEscape(*ModalDialog()));
    EXPECT_TRUE(WaitFor([] { return ModalDialog() == nullptr; }));

    // A second import waits for the first: both would write the pedal's one source file.
    const auto third = Source("Three.wav", 500);
    ASSERT_TRUE(list->isBusy());
    EXPECT_FALSE(list->isInterestedInFileDrag({ third.getFullPathName() }));
    const auto at = Over(72);
    list->filesDropped({ third.getFullPathName() }, at.x, at.y);

    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::AnalyzeIRLoad, 20s).has_value());
    // The pedal has handled the request and holds its answer by now.
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    EXPECT_EQ(pedal.ReleaseHeld(), 2u); // the analysis's answer and the IR table's notice
    ASSERT_TRUE(OperationEnded());
    EXPECT_EQ(list->getRows()[70].name, Padded("One"));
    EXPECT_EQ(list->getRows()[71].name, Padded("Two"));
    EXPECT_EQ(list->getRows()[72].name, "");
    EXPECT_EQ(pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size(), 2u);
}

// The end of an operation closes its own progress dialog and nothing else: a box the user
// has met after closing the progress with Escape stays open for them to read.
TEST_F(IRList, TheEndOfAnOperationClosesOnlyItsOwnDialog)
{
    struct Case
    {
        const char* what;
        const SysExMessage& slowStep;
        std::function<void()> start;
    };
    const auto wav = Source("Kept.wav", 300);
    const Case cases[] = {
        { "import", Messages::AnalyzeIRLoad, [&] { DropFiles({ wav.getFullPathName() }, 60); } },
        { "deletion", Messages::IRDelete,
          [&] {
              list->selectRow(50);
              list->irListMenuSelection();
              ASSERT_TRUE(WaitFor([] { return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()) != nullptr; }));
              juce::Component::getCurrentlyModalComponent()->exitModalState(1);
          } },
    };
    for (const auto& c : cases)
    {
        PedalReaction held;
        held.hold = true;
        held.times = 1;
        pedal.Script(c.slowStep, held);
        c.start();
        ASSERT_TRUE(WaitFor([this] { return list->isBusy(); })) << c.what;
        ASSERT_TRUE(WaitFor([] { return dynamic_cast<TWDialogProgressbar*>(ModalDialog() != nullptr ? ModalDialog()->getContentComponent() : nullptr) != nullptr; })) << c.what;
        EXPECT_TRUE(PressEscape(*ModalDialog())) << c.what;
        ASSERT_TRUE(WaitFor([] { return ModalDialog() == nullptr; })) << c.what;

        auto* box = new TWDialogComponent("Something else went wrong.", true, false);
        box->show("Error", TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
        const juce::Component::SafePointer<TWDialogComponent> kept(box);
        ASSERT_TRUE(list->isBusy()) << c.what;
        ASSERT_TRUE(pedal.Transcript().WaitFor(c.slowStep, 20s).has_value()) << c.what;
        // The pedal has handled the request and holds its answer by now.
        ASSERT_TRUE(pedal.WaitUntilIdle(20s)) << c.what;
        EXPECT_EQ(pedal.ReleaseHeld(), 2u) << c.what; // the step's answer and the IR table's notice
        ASSERT_TRUE(OperationEnded()) << c.what;
        // The window closings that the end asked for have run; the box is still there.
        ASSERT_TRUE(DispatchPending()) << c.what;
        EXPECT_NE(kept, nullptr) << c.what;
        EXPECT_EQ(ModalDialog() != nullptr ? ModalDialog()->getContentComponent() : nullptr, kept.getComponent()) << c.what;

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft)) << c.what;
    }
}

// A WAV file that the pedal's analysis refuses ends the batch with the error box; the
// files after it are never sent.
TEST_F(IRList, AWavThePedalRefusesStopsTheBatch)
{
    const auto refused = Source("Refused.wav", 300);
    const auto next = Source("Next.wav", 400);
    for (const int code : { 14, 15 })
    {
        pedal.Script(Messages::AnalyzeIRLoad, Refusing(code, 1));
        const auto sentBefore = pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size();
        DropFiles({ refused.getFullPathName(), next.getFullPathName() }, 60);
        ASSERT_TRUE(OperationEnded()) << code;

        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->getName() == "Error"; })) << code;
        auto* box = dynamic_cast<TWDialogComponent*>(ModalDialog()->getContentComponent());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(dynamic_cast<TWDialogProgressbar*>(box), nullptr);
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        EXPECT_EQ(TableNames()[60], "") << code;
        EXPECT_EQ(TableNames()[61], "") << code;
        EXPECT_EQ(pedal.Area<IrArea>().Get().names[60], "") << code;
        // Only the refused file went out.
        EXPECT_EQ(pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size(), sentBefore + 1) << code;

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

TEST_F(IRList, DeletionAsksFirstAndEmptiesTheSelectedSlots)
{
    list->selectRangeOfRows(50, 52, true);
    // The empty slot between them is left out.
    const auto [slots, question] = list->getDeletion();
    EXPECT_EQ(slots, (std::vector<uint32_t> { 50, 52 }));
    EXPECT_EQ(question, "Are you sure you want to delete Hall, Room?");
    list->irListMenuSelection();
    ASSERT_TRUE(WaitFor([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(alert, nullptr);

    // Cancel first: nothing happens.
    alert->exitModalState(0);
    EXPECT_TRUE(WaitFor(NoWindowLeft));
    EXPECT_FALSE(list->isBusy());
    EXPECT_EQ(TableNames()[50], "Hall");

    list->selectRangeOfRows(50, 52, true);
    list->irListMenuSelection();
    ASSERT_TRUE(WaitFor([] { return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()) != nullptr; }));
    dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent())->exitModalState(1);
    ASSERT_TRUE(WaitFor([this] { return list->isBusy(); }));
    ASSERT_TRUE(OperationEnded());
    EXPECT_TRUE(list->getRows()[50].name.empty());
    EXPECT_TRUE(list->getRows()[52].name.empty());
}

// A slot whose name is blank (the pedal stores a name of characters it does not take as
// spaces) is deleted like any other, so the question names it too: by its number, as the
// list shows it. In both word orders.
TEST_F(IRList, TheDeleteQuestionNamesEverySlotItDeletesABlankOneByItsNumber)
{
    auto slots = pedal.Area<IrArea>().Get();
    slots.names[54] = std::string(20, ' ');
    slots.names[56] = "Fuzz Cab";
    pedal.Area<IrArea>().Set(slots);
    pedal.SendNotice(pedal.Area<IrArea>().Notice(true));
    ASSERT_TRUE(WaitFor([this] { return list->getRows()[56].name.substr(0, 8) == "Fuzz Cab"; }));
    ASSERT_EQ(list->getRows()[54].name, std::string(20, ' '));

    struct Case
    {
        const char* language;
        int first;
        int last;
        std::vector<uint32_t> slots;
        const char* question;
    };
    for (const auto& c : { Case { "en", 54, 56, { 54, 56 }, "Are you sure you want to delete 055, Fuzz Cab?" },
                           Case { "en", 54, 54, { 54 }, "Are you sure you want to delete 055?" },
                           Case { "en", 52, 54, { 52, 54 }, "Are you sure you want to delete Room, 055?" },
                           Case { "ja", 54, 56, { 54, 56 }, "055, Fuzz Cab \u3092\u524a\u9664\u3057\u3066\u3082\u3088\u308d\u3057\u3044\u3067\u3059\u304b?" } })
    {
        const bool japanese = juce::String(c.language) == "ja";
        const ScopedLanguage language(c.language);
        if (japanese)
            UseJapaneseTranslation();
        list->deselectAllRows();
        list->selectRangeOfRows(c.first, c.last, true);
        const auto [deleted, question] = list->getDeletion();
        EXPECT_EQ(deleted, c.slots) << c.question;
        EXPECT_EQ(question, juce::String(juce::CharPointer_UTF8(c.question)));
        juce::LocalisedStrings::setCurrentMappings(nullptr);
    }
}

// The question names the slots of the pedal it was asked for; once another connection has
// begun (another pedal, or the same one plugged in again), its OK deletes nothing.
TEST_F(IRList, AReconnectBetweenTheDeleteQuestionAndOkDeletesNothing)
{
    list->selectRangeOfRows(50, 52, true);
    list->irListMenuSelection();
    ASSERT_TRUE(WaitFor([] { return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()) != nullptr; }));

    const auto serial = controller.GetConnectionSerial();
    controller.Disconnect();
    ASSERT_TRUE(WaitFor([this] { return list->getRows().empty(); }));
    auto other = pedal.Area<IrArea>().Get();
    other.names[50] = "Other Hall";
    other.names[52] = "Other Room";
    pedal.Area<IrArea>().Set(other);
    controller.Reconnect();
    ASSERT_TRUE(WaitFor([this, serial] { return controller.IsConnected() && controller.GetConnectionSerial() != serial; }));
    ASSERT_TRUE(WaitFor([this] { return list->getRows().size() == 100; }));

    auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(alert, nullptr);
    alert->exitModalState(1);
    ASSERT_TRUE(DispatchPending());
    ASSERT_TRUE(OperationEnded());
    EXPECT_EQ(pedal.Area<IrArea>().Get().names[50], "Other Hall");
    EXPECT_EQ(pedal.Area<IrArea>().Get().names[52], "Other Room");
    EXPECT_EQ(TableNames()[50], "Other Hall");
    EXPECT_FALSE(pedal.Transcript().WaitFor(Messages::IRDelete, 0ms).has_value());
}

TEST_F(IRList, RenameRunsOffTheMessageThreadAndShowsTheStoredName)
{
    // The pedal names a slot by analysing its source file, which an earlier import left.
    juce::MemoryBlock wav;
    ASSERT_TRUE(Source("Earlier.wav").loadFileAsData(wav));
    pedal.Area<FileSystemArea>().PutFile("SOURCE.WAV", std::vector<uint8_t>(static_cast<const uint8_t*>(wav.getData()),
                                                                            static_cast<const uint8_t*>(wav.getData()) + wav.getSize()));
    list->setText(3, 50, "ab");
    EXPECT_TRUE(list->isBusy());
    ASSERT_TRUE(OperationEnded());
    EXPECT_EQ(list->getRows()[50].name, Padded("ab"));
    EXPECT_EQ(TableNames()[50], Padded("ab"));
}

// A rename the pedal refuses is told, with the reason where the pedal's result code gives
// one, and the slot shows its old name. A pedal without the file of an earlier import
// refuses every name as invalid IR data.
TEST_F(IRList, ARenameThePedalRefusesIsToldAndTheOldNameStays)
{
    struct Case
    {
        const char* what;
        int scriptedCode; // 0: none, the pedal's own analysis answers
        const char* reason;
    };
    const juce::String told = "The IR slot could not be renamed:\n051 Hall";
    for (const auto& c : { Case { "no earlier import", 0, "\nInvalid IR data." },
                           Case { "too large", 15, "\nThe IR is too large for the pedal." },
                           Case { "a code that gives no reason", 7, "" } })
    {
        SCOPED_TRACE(c.what);
        if (c.scriptedCode != 0)
            pedal.Script(Messages::AnalyzeIRLoad, Refusing(c.scriptedCode, 1));
        list->setText(3, 50, "Living Room");
        ASSERT_TRUE(OperationEnded());

        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        EXPECT_EQ(ModalDialog()->getName(), "Error");
        EXPECT_EQ(MessageOf(ModalDialog()), told + c.reason);
        EXPECT_EQ(list->getRows()[50].name, "Hall");
        EXPECT_EQ(list->getText(3, 50), "Hall");
        EXPECT_EQ(pedal.Area<IrArea>().Get().names[50], "Hall");

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

// Files that find no slot from the target to the last one are named after the import, in
// one message with a failure and the files it left out when there is one.
TEST_F(IRList, FilesThatFindNoSlotAreNamedAfterTheImport)
{
    const auto broken = sources.getChildFile("Broken.wav");
    ASSERT_TRUE(sources.createDirectory());
    { juce::FileOutputStream empty(broken); } // no bytes
    struct Case
    {
        const char* what;
        bool firstFails;
        const char* title;
        const char* failure;
    };
    for (const auto& c : { Case { "all imported that fit", false, "Quorva for PX-70QR+", "" },
                           Case { "with a failure", true, "Error",
                                  "These files are empty (0 bytes):\nBroken.wav\n\n"
                                  "The import stopped there, so these files were not imported:\nB.wav\n\n" } })
    {
        SCOPED_TRACE(c.what);
        juce::StringArray files { c.firstFails ? broken.getFullPathName() : Source("A.wav", 300).getFullPathName(),
                                  Source("B.wav", 400).getFullPathName() };
        for (const auto* name : { "C.wav", "D.wav", "E.wav" })
            files.add(Source(name, 500).getFullPathName());
        DropFiles(files, 98); // slot 099: 099 and 100 are left
        ASSERT_TRUE(OperationEnded());

        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        EXPECT_EQ(ModalDialog()->getName(), c.title);
        EXPECT_EQ(MessageOf(ModalDialog()),
                  juce::String(c.failure) + "No slot was left for these files, which were not imported:\nC.wav\nD.wav\nE.wav");
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        if (!c.firstFails)
        {
            EXPECT_EQ(TableNames()[99], Padded("B"));
        }

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

// An import stops at the first file that fails. The message names that file (for a refusal
// by the pedal as well, once the drop held more than that one file), then the files after
// it that were never tried, then those that found no slot; two long lists share the
// window's room, the longer one giving up its last names for the count of the rest.
TEST_F(IRList, AFailedImportNamesItsFileAndTheFilesAfterItThatWereNotImported)
{
    const juce::String stopped = "The import stopped there, so these files were not imported:";
    const juce::String noSlot = "No slot was left for these files, which were not imported:";
    const auto names = [](int from, int to) {
        juce::StringArray lines;
        for (int i = from; i <= to; ++i)
            lines.add("IR " + juce::String(i).paddedLeft('0', 2) + ".wav");
        return lines.joinIntoString("\n");
    };
    struct Case
    {
        const char* what;
        int files;     // IR 01.wav, IR 02.wav, ...
        int row;       // the row they are dropped on
        int notAWav;   // the file (from 1) that holds no WAV, or 0
        int refusedAt; // the pedal's analysis (from 1) it refuses, or 0
        int imported;  // the files that reach a slot, from the first
        juce::String message;
    };
    const Case cases[] = {
        { "the second of four holds no WAV", 4, 60, 2, 0, 1,
          WavWriters::Told(WavWriters::Outcome::NotAWav, "IR 02.wav") + "\n\n" + stopped + "\n" + names(3, 4) },
        { "the pedal refuses the second of four", 4, 65, 0, 2, 1,
          "Invalid IR data.\nIR 02.wav\n\n" + stopped + "\n" + names(3, 4) },
        { "the pedal refuses the last of four", 4, 70, 0, 4, 3, "Invalid IR data.\nIR 04.wav" },
        { "the pedal refuses the one file dropped", 1, 75, 0, 1, 0, "Invalid IR data." },
        { "the pedal refuses the one file of three that found a slot", 3, 99, 0, 1, 0,
          "Invalid IR data.\nIR 01.wav\n\n" + noSlot + "\n" + names(2, 3) },
        { "the pedal refuses the second of thirty, eleven slots left", 30, 89, 0, 2, 1,
          "Invalid IR data.\nIR 02.wav\n\n" + stopped + "\n" + names(3, 11) + "\n\n" + noSlot + "\n" + names(12, 25)
              + "\n... and 5 more" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pedal.ClearScripts();
        if (c.refusedAt != 0)
        {
            auto refusal = Refusing(14, 1);
            refusal.after = c.refusedAt - 1;
            pedal.Script(Messages::AnalyzeIRLoad, refusal);
        }
        juce::StringArray files;
        for (int i = 1; i <= c.files; ++i)
        {
            const auto name = "IR " + juce::String(i).paddedLeft('0', 2) + ".wav";
            if (i != c.notAWav)
            {
                files.add(Source(name, 200 + 10 * i).getFullPathName());
                continue;
            }
            // Sound in another format under a WAV file's name.
            const auto flac = sources.getChildFile(name);
            const auto run = RunTool({ "sox", "-n", "-r", "48000", "-b", "24", "-c", "1", "-t", "flac",
                                       flac.getFullPathName().toStdString(), "synth", "0.2", "sine", "300" },
                                     20);
            ASSERT_TRUE(run.Succeeded() && flac.existsAsFile()) << run.Describe();
            files.add(flac.getFullPathName());
        }
        const auto tableBefore = TableNames();
        const auto sentBefore = pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size();
        DropFiles(files, c.row);
        ASSERT_TRUE(OperationEnded());

        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        EXPECT_EQ(ModalDialog()->getName(), "Error");
        EXPECT_EQ(MessageOf(ModalDialog()), c.message);
        // The window shows all of it: it stays below the height that would cut it.
        EXPECT_LT(TWDialogComponent::HeightFor(c.message, TWDialogComponent::kMessageHeight), 560);
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

        // Only the files before the failure reached their slots; nothing was sent after it.
        const auto table = TableNames();
        for (int slot = c.row; slot < std::min(100, c.row + c.files); ++slot)
        {
            const int file = slot - c.row + 1;
            EXPECT_EQ(table[static_cast<size_t>(slot)],
                      file <= c.imported ? Padded("IR " + juce::String(file).paddedLeft('0', 2).toStdString())
                                         : tableBefore[static_cast<size_t>(slot)])
                << "slot " << slot + 1;
        }
        EXPECT_EQ(pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size(),
                  sentBefore + static_cast<size_t>(c.imported) + (c.refusedAt != 0 ? 1u : 0u));

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

TEST_F(IRList, ADisconnectDuringADragImportsNothing)
{
    const auto a = Source("A.wav");
    const auto at = Over(98);
    list->fileDragEnter({ a.getFullPathName() }, at.x, at.y);
    EXPECT_EQ(list->getInsertIndex(), 99);

    controller.Disconnect();
    ASSERT_TRUE(WaitFor([this] { return list->getRows().empty(); }));
    list->filesDropped({ a.getFullPathName() }, at.x, at.y);
    EXPECT_FALSE(list->isBusy());
    EXPECT_EQ(ModalDialog(), nullptr);
    EXPECT_FALSE(list->isInterestedInFileDrag({ a.getFullPathName() }));
}

TEST_F(IRList, TheListCanGoWhileItsWorkerRuns)
{
    DropFiles({ Source("A.wav").getFullPathName() }, 60);
    ASSERT_TRUE(list->isBusy());
    list.reset(); // waits for the worker, which never touches the list
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE(WaitFor(NoWindowLeft));
}

// At quit the page destroys the list while it is still in the window, after the user may
// have clicked a named slot (the keyboard focus is on its name cell) or begun to rename it
// (the focus is in its open editor). The rows were moved by a scroll, so each has its
// accessibility handler, which asks the list, the rows' model, for its row count while the
// focus leaves the going rows. The list goes whole, and the unfinished name never reaches
// the pedal.
TEST_F(IRList, TheListCanGoFromItsWindowWithTheFocusOnANamedSlot)
{
    // A rename would reach the pedal: it names a slot by analysing an earlier import's file.
    juce::MemoryBlock wav;
    ASSERT_TRUE(Source("Earlier.wav").loadFileAsData(wav));
    pedal.Area<FileSystemArea>().PutFile("SOURCE.WAV", std::vector<uint8_t>(static_cast<const uint8_t*>(wav.getData()),
                                                                            static_cast<const uint8_t*>(wav.getData()) + wav.getSize()));
    struct Case
    {
        const char* what;
        bool editing;
    };
    for (const auto& c : { Case { "a clicked name cell", false }, Case { "an open rename editor", true } })
    {
        SCOPED_TRACE(c.what);
        if (list == nullptr)
        {
            list = std::make_unique<IRListComponent>(&controller);
            list->setSize(900, 700);
            list->updateList(); // built after the connect
            ASSERT_TRUE(WaitFor([this] { return list->getRows().size() == 100; }));
        }
        juce::Component window;
        window.setSize(900, 700);
        window.addToDesktop(0);
        window.setVisible(true);
        window.addAndMakeVisible(*list);
        list->getViewport()->setViewPosition(0, 46 * IRListComponent::kRowHeight + 25);
        list->selectRow(52);
        auto* cell = dynamic_cast<juce::Label*>(list->getCellComponent(3, 52)); // "Room"
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->isEditableOnDoubleClick());
        ASSERT_TRUE(WaitFor([cell] {
            cell->grabKeyboardFocus();
            return cell->hasKeyboardFocus(false);
        }));
        if (c.editing)
        {
            cell->showEditor();
            auto* editor = cell->getCurrentTextEditor();
            ASSERT_NE(editor, nullptr);
            editor->insertTextAtCaret("Quit Test");
            ASSERT_TRUE(editor->hasKeyboardFocus(false));
        }
        list.reset(); // waits for the worker of a rename, had one begun
        EXPECT_TRUE(DispatchPending());
        EXPECT_EQ(TableNames()[52], "Room");
    }
}

// Things named ".wav" that are no regular files, or none that can be read, dropped on a
// user slot: the import ends at once with the message for data the pedal cannot take (an
// empty file with its own), nothing is sent to the pedal or named in a slot, the list goes (as at quit) as quickly as
// ever, and the next import runs.
TEST_F(IRList, SpecialFilesNamedLikeWavFilesAreRefusedAndTheListStillGoesAtOnce)
{
    const FileSizeLimit limit(64 << 20);
    for (const auto& c : MakeSpecialWavs(sources))
    {
        const auto tableBefore = TableNames();
        const auto sentBefore = pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size();
        const Watchdog watchdog("an import into a slot: " + c.what, c.isFifo ? std::vector<juce::File> { c.file } : std::vector<juce::File> {});
        DropFiles({ c.file.getFullPathName() }, 51);
        ASSERT_TRUE(OperationEnded()) << c.what;
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->getName() == "Error"; })) << c.what;
        EXPECT_EQ(MessageOf(ModalDialog()),
                  c.empty ? WavWriters::Told(WavWriters::Outcome::Empty, c.file.getFileName()) : "Invalid IR data.")
            << c.what;
        EXPECT_EQ(TableNames(), tableBefore) << c.what;
        EXPECT_EQ(pedal.Area<IrArea>().Get().names[51], "") << c.what;
        EXPECT_EQ(pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size(), sentBefore) << c.what;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft)) << c.what;

        list.reset();
        EXPECT_FALSE(watchdog.Fired()) << c.what;
        list = std::make_unique<IRListComponent>(&controller);
        list->setSize(900, 700);
        list->updateList();
        ASSERT_TRUE(WaitFor([this] { return list->getRows().size() == 100; })) << c.what;
    }

    DropFiles({ Source("Real Room.wav").getFullPathName() }, 51);
    ASSERT_TRUE(OperationEnded());
    EXPECT_EQ(TableNames()[51], Padded("Real Room"));
}

// The writers' finished files dropped on a slot one by one: each is sent as it is, whatever
// placeholder sizes its header states; a file that is no WAV, one that ends before its
// samples, or one cut short of the samples its real sizes state (also beyond the start a
// slot sends), is not sent, and the message says why in the pool's words, in either
// language.
TEST_F(IRList, EveryWritersFinishedFileIsImportedAndOthersAreToldWhy)
{
    const auto table = WavWriters::FinishedFiles();
    const auto files = WavWriters::MakeFinished(table, sources);
    for (const juce::String language : { "en", "ja" })
    {
        if (language == "ja")
            UseJapaneseTranslation();
        for (size_t i = 0; i < table.size(); ++i)
        {
            const auto& c = table[i];
            SCOPED_TRACE(language + ": " + c.what);
            // A file taken says nothing in either language: it is imported once.
            if (c.outcome == WavWriters::Outcome::Taken && language != "en")
                continue;
            const auto tableBefore = TableNames();
            const auto sentBefore = pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size();
            DropFiles({ files[i].getFullPathName() }, 51);
            ASSERT_TRUE(OperationEnded());
            if (c.outcome == WavWriters::Outcome::Taken)
            {
                EXPECT_EQ(TableNames()[51], Padded(files[i].getFileNameWithoutExtension().toStdString()));
                const auto sent = pedal.Area<FileSystemArea>().ReadFile("SOURCE.WAV");
                ASSERT_TRUE(sent.has_value());
                EXPECT_EQ(WavWriters::Bytes(sent->begin(), sent->end()), WavWriters::Read(files[i]));
                EXPECT_TRUE(DispatchPending());
                EXPECT_EQ(ModalDialog(), nullptr);
            }
            else
            {
                // The error's own window, not the progress window that it follows.
                ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->getName() == TRANS("Error"); }));
                EXPECT_EQ(MessageOf(ModalDialog()), WavWriters::Told(c.outcome, c.fileName, language));
                EXPECT_EQ(TableNames(), tableBefore);
                EXPECT_EQ(pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size(), sentBefore);
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                ASSERT_TRUE(WaitFor(NoWindowLeft));
            }
        }
    }
}

// A WAV file cut short, dropped on a slot: moments after its last write it is not sent as
// perhaps still being written, and once it rests it is not sent as cut short, each told in
// either language.
TEST_F(IRList, ACutShortWavIsNotSentWhetherItMovedMomentsAgoOrLongAgo)
{
    const WavWriters::WriterPauseHeldOpen pause;
    const auto file = WavWriters::SoxFileCut(sources.getChildFile("Take 7.wav"), 30000);
    ASSERT_EQ(file.getSize(), 30000);
    const auto sentBefore = pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size();
    struct Case
    {
        const char* language;
        bool rested;
        WavWriters::Outcome outcome;
    };
    const Case cases[] {
        { "en", false, WavWriters::Outcome::StillBeingWritten },
        { "ja", false, WavWriters::Outcome::StillBeingWritten },
        { "en", true, WavWriters::Outcome::CutShort },
        { "ja", true, WavWriters::Outcome::CutShort },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.language) + (c.rested ? ", written a day ago" : ", written just now"));
        if (juce::String(c.language) == "ja")
            UseJapaneseTranslation();
        else
            juce::LocalisedStrings::setCurrentMappings(nullptr);
        ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime()
                                                 - (c.rested ? juce::RelativeTime::days(1) : juce::RelativeTime())));
        DropFiles({ file.getFullPathName() }, 51);
        ASSERT_TRUE(OperationEnded());
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->getName() == TRANS("Error"); }));
        EXPECT_EQ(MessageOf(ModalDialog()), WavWriters::Told(c.outcome, "Take 7.wav", c.language));
        EXPECT_EQ(TableNames()[51], "");
        EXPECT_EQ(pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size(), sentBefore);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

// A file whose writer the test holds between two writes is not sent and the message says
// it is still being written; closed, it is imported whole. A pool entry of a pipe writer's
// file, added moments ago, is the pool's own finished copy and goes to a slot at once.
TEST_F(IRList, AFileStillBeingWrittenIsNotSentAndTheMessageSaysSo)
{
    const WavWriters::WriterPauseHeldOpen pause;
    const auto file = sources.getChildFile("Sndfile Take.wav");
    const auto sentBefore = pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size();
    {
        WavWriters::SndfileWriter writer(file);
        writer.WriteFrames(22000);
        ASSERT_EQ(file.getSize(), 44044);
        DropFiles({ file.getFullPathName() }, 51);
        ASSERT_TRUE(OperationEnded());
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->getName() == "Error"; }));
        EXPECT_EQ(MessageOf(ModalDialog()), WavWriters::Told(WavWriters::Outcome::StillBeingWritten, "Sndfile Take.wav"));
        EXPECT_EQ(TableNames()[51], "");
        EXPECT_EQ(pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size(), sentBefore);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
    DropFiles({ file.getFullPathName() }, 51);
    ASSERT_TRUE(OperationEnded());
    EXPECT_EQ(TableNames()[51], Padded("Sndfile Take"));
    auto sent = pedal.Area<FileSystemArea>().ReadFile("SOURCE.WAV");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(WavWriters::Bytes(sent->begin(), sent->end()), WavWriters::Read(file).substr(0, 81920));

    const auto piped = WavWriters::WrittenLongAgo(WavWriters::SoxToAPipe(sources.getChildFile("Piped.wav")));
    pool = std::make_unique<IRPoolComponent>(&controller);
    pool->setSize(300, 500);
    pool->getRootItem()->filesDropped({ piped.getFullPathName() }, -1);
    ASSERT_EQ(pool->getRootItem()->getNode().getNumChildren(), 1);
    pool->getRootItem()->getSubItem(0)->setSelected(true, true);
    list->pool = pool.get();
    const auto at = Over(51);
    juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceItemName, pool.get(), at);
    ASSERT_TRUE(list->isInterestedInDragSource(details));
    list->itemDragEnter(details);
    list->itemDropped(details);
    ASSERT_TRUE(OperationEnded());
    EXPECT_EQ(TableNames()[51], Padded("Piped"));
    sent = pedal.Area<FileSystemArea>().ReadFile("SOURCE.WAV");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(WavWriters::Bytes(sent->begin(), sent->end()), WavWriters::Read(piped));
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(ModalDialog(), nullptr);
}

TEST_F(IRList, PoolEntriesDroppedOnARowAreImportedUnderTheirNames)
{
    pool = std::make_unique<IRPoolComponent>(&controller);
    pool->setSize(300, 500);
    pool->getRootItem()->filesDropped({ Source("A.wav", 300).getFullPathName(), Source("B.wav", 400).getFullPathName(),
                                        Source("C.wav", 500).getFullPathName(), Source("D.wav", 600).getFullPathName() },
                                      -1);
    auto group = pool->getRootItem()->getNode().getChild(0);
    group.getChild(1).setProperty("name", "Renamed B", nullptr);
    pool->getRootItem()->getSubItem(0)->setSelected(true, true);
    list->pool = pool.get();

    const auto at = Over(97); // the row numbered 098
    juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceGroupName, pool.get(), at);
    ASSERT_TRUE(list->isInterestedInDragSource(details));
    list->itemDragEnter(details);
    EXPECT_EQ(list->getDragCount(), 4);
    list->itemDropped(details);
    ASSERT_TRUE(OperationEnded());

    const auto names = TableNames();
    EXPECT_EQ(names[97], Padded("A"));
    EXPECT_EQ(names[98], Padded("Renamed B"));
    EXPECT_EQ(names[99], Padded("C"));
    // The entry that found no slot is named.
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    EXPECT_EQ(MessageOf(ModalDialog()), "No slot was left for these files, which were not imported:\nD");
}

// Pool entries go to the slots the same way: an import the pedal refuses names the refused
// entry and the ones after it by the names the pool shows.
TEST_F(IRList, APoolImportThePedalRefusesNamesItsEntriesAsThePoolDoes)
{
    pool = std::make_unique<IRPoolComponent>(&controller);
    pool->setSize(300, 500);
    pool->getRootItem()->filesDropped({ Source("A.wav", 300).getFullPathName(), Source("B.wav", 400).getFullPathName(),
                                        Source("C.wav", 500).getFullPathName(), Source("D.wav", 600).getFullPathName() },
                                      -1);
    auto group = pool->getRootItem()->getNode().getChild(0);
    group.getChild(1).setProperty("name", "Renamed B", nullptr);
    pool->getRootItem()->getSubItem(0)->setSelected(true, true);
    list->pool = pool.get();
    auto refusal = Refusing(14, 1);
    refusal.after = 1;
    pedal.Script(Messages::AnalyzeIRLoad, refusal);

    const auto at = Over(60);
    juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceGroupName, pool.get(), at);
    ASSERT_TRUE(list->isInterestedInDragSource(details));
    list->itemDragEnter(details);
    list->itemDropped(details);
    ASSERT_TRUE(OperationEnded());

    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    EXPECT_EQ(ModalDialog()->getName(), "Error");
    EXPECT_EQ(MessageOf(ModalDialog()),
              "Invalid IR data.\nRenamed B\n\nThe import stopped there, so these files were not imported:\nC\nD");
    const auto names = TableNames();
    EXPECT_EQ(names[60], Padded("A"));
    for (const size_t slot : { 61u, 62u, 63u })
    {
        EXPECT_EQ(names[slot], "") << "slot " << slot + 1;
    }
}

// A pool entry whose file was removed outside the program, dragged to a slot: nothing is
// sent for it, and the message says its file is gone and names the entry as the pool shows
// it, in either language. The entries before it are imported, the ones after it named; the
// pool still shows it, for the user to remove or drop again.
TEST_F(IRList, APoolEntryWhoseFileIsGoneIsToldByItsNameAtTheDrag)
{
    pool = std::make_unique<IRPoolComponent>(&controller);
    pool->setSize(300, 500);
    pool->getRootItem()->filesDropped({ Source("A.wav", 300).getFullPathName(), Source("B.wav", 400).getFullPathName(),
                                        Source("C.wav", 500).getFullPathName() },
                                      -1);
    auto group = pool->getRootItem()->getNode().getChild(0);
    group.getChild(1).setProperty("name", "Cab B", nullptr);
    ASSERT_TRUE(IRPoolComponent::getIRDirectory().getChildFile(group.getChild(1)["filename"].toString()).deleteFile());
    list->pool = pool.get();
    auto* groupItem = pool->getRootItem()->getSubItem(0);
    groupItem->setOpen(true);

    struct Case
    {
        const char* language;
        bool wholeGroup; // or only the entry whose file is gone
        int slot;
        juce::String told;
        std::vector<std::string> slotsAfter;
    };
    const juce::String gone = "These files are gone; they were moved or deleted outside this program:";
    const juce::String goneJa = juce::String::fromUTF8("次のファイルが見つかりません。このプログラムの外で移動または削除されました:");
    const Case cases[] {
        { "en", true, 60, gone + "\nCab B\n\nThe import stopped there, so these files were not imported:\nC",
          { Padded("A"), "", "" } },
        { "ja", false, 70, goneJa + "\nCab B", { "" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        if (juce::String(c.language) == "ja")
            UseJapaneseTranslation();
        else
            juce::LocalisedStrings::setCurrentMappings(nullptr);
        pool->getTreeView().clearSelectedItems();
        (c.wholeGroup ? groupItem : groupItem->getSubItem(1))->setSelected(true, true);
        const auto sentBefore = pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size();

        const juce::DragAndDropTarget::SourceDetails details(c.wholeGroup ? IRPoolComponent::smDragSourceGroupName
                                                                          : IRPoolComponent::smDragSourceItemName,
                                                             pool.get(), Over(c.slot));
        ASSERT_TRUE(list->isInterestedInDragSource(details));
        list->itemDragEnter(details);
        list->itemDropped(details);
        ASSERT_TRUE(OperationEnded());

        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->getName() == TRANS("Error"); }));
        EXPECT_EQ(MessageOf(ModalDialog()), c.told);
        const auto names = TableNames();
        for (size_t i = 0; i < c.slotsAfter.size(); ++i)
            EXPECT_EQ(names[static_cast<size_t>(c.slot) + i], c.slotsAfter[i]) << "slot " << c.slot + static_cast<int>(i) + 1;
        EXPECT_EQ(pedal.Area<FileSystemArea>().WriteHistory("SOURCE.WAV").size(), sentBefore + (c.wholeGroup ? 1u : 0u));
        juce::StringArray entries;
        for (const auto& entry : pool->getRootItem()->getNode().getChild(0))
            entries.add(entry["name"].toString());
        EXPECT_EQ(entries, juce::StringArray({ "A", "Cab B", "C" }));
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

// The list scrolled part way down, a file dragged over one of its rows and held there (the
// window system repeats the drag position while the pointer rests), then dropped: the list
// stays where it was, before and after the rebuild that follows the import, so the same
// place is still over the same row for the next drop.
TEST_F(IRList, ADropOnAScrolledListLeavesTheSameRowUnderThePointer)
{
    auto* viewport = list->getViewport();
    ASSERT_NE(viewport, nullptr);
    const int viewTop = list->getLocalPoint(viewport, juce::Point<int>()).y;
    const int viewHeight = viewport->getViewHeight();
    struct Case
    {
        const char* what;
        int pointerY; // in the list, from the top of its rows' view
        int frequency;
    };
    for (const auto& c : { Case { "near the bottom of the view", viewHeight - 30, 300 },
                           Case { "in the middle of the view", viewHeight / 2, 400 },
                           Case { "near the top of the view", 30, 500 } })
    {
        viewport->setViewPosition(0, 60 * IRListComponent::kRowHeight + 20);
        const int position = viewport->getViewPositionY();
        const juce::Point<int> at(200, viewTop + c.pointerY);
        const int row = list->getRowContainingPosition(at.x, at.y);
        ASSERT_GE(row, 60) << c.what;

        const juce::StringArray files { Source(juce::String("Drop ") + juce::String(c.frequency) + ".wav", c.frequency).getFullPathName() };
        list->fileDragEnter(files, at.x, at.y);
        for (int i = 0; i < 5; ++i)
            list->fileDragMove(files, at.x, at.y);
        EXPECT_EQ(viewport->getViewPositionY(), position) << c.what << ": while the pointer rests";
        list->filesDropped(files, at.x, at.y);
        ASSERT_TRUE(OperationEnded()) << c.what;
        ASSERT_TRUE(WaitFor(NoWindowLeft)) << c.what;
        ASSERT_TRUE(DispatchPending());

        EXPECT_EQ(TableNames()[static_cast<size_t>(row)], Padded("Drop " + std::to_string(c.frequency))) << c.what;
        EXPECT_EQ(viewport->getViewPositionY(), position) << c.what << ": after the rebuild";
        EXPECT_EQ(list->getRowContainingPosition(at.x, at.y), row) << c.what;
    }
}

// A WAV file dragged from another program over the list, through the window as the window
// system brings it, in the two ways a drag can end without the list being told: its source
// ends without a word (the frame shows until the pointer moves over the list with no button
// down), or it is dropped while the delete question is up, which the framework refuses
// (no frame shows over the blocked list, none is left once the question is answered, and
// nothing is imported).
TEST_F(IRList, TheDropFrameGoesWithEveryEndOfADragTheListIsNotTold)
{
    juce::Component window;
    window.setSize(900, 700);
    window.addToDesktop(0);
    window.setVisible(true);
    window.addAndMakeVisible(*list);
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto before = TableNames();
    juce::ComponentPeer::DragInfo drag;
    drag.files = { Source("Refused.wav").getFullPathName() };
    drag.position = window.getLocalPoint(list.get(), Over(55));

    peer->handleDragMove(drag);
    ASSERT_EQ(list->getInsertIndex(), 56);
    ASSERT_EQ(list->getDragCount(), 1);
    SendMouse(window, drag.position.toInt() + juce::Point<int>(0, 10), false);
    EXPECT_TRUE(WaitFor([this] { return list->getInsertIndex() == -1; })) << "after a pointer move";
    EXPECT_EQ(list->getDragCount(), 0);
    peer->handleDragExit(drag);

    list->selectRow(50);
    list->irListMenuSelection();
    ASSERT_TRUE(WaitFor([] { return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()) != nullptr; }));
    auto* question = juce::Component::getCurrentlyModalComponent();
    ASSERT_TRUE(list->isCurrentlyBlockedByAnotherModalComponent());
    peer->handleDragMove(drag);
    EXPECT_EQ(list->getInsertIndex(), -1) << "over the blocked list";
    EXPECT_EQ(list->getDragCount(), 0) << "over the blocked list";
    peer->handleDragDrop(drag);
    question->exitModalState(0);
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(list->getInsertIndex(), -1) << "after Cancel";
    EXPECT_EQ(list->getDragCount(), 0) << "after Cancel";
    EXPECT_FALSE(list->isBusy());
    EXPECT_EQ(TableNames(), before);
}

// The columns fill the rows' visible width, no more: once the rows arrive (after the list
// was laid out) and give it its vertical scroll bar, while a drag runs along the list's
// right edge (where the viewport scrolls whichever way it can), after resizes, and once the
// rows are gone and the bar with them.
TEST_F(IRList, TheColumnsFillTheRowsVisibleWidthWithAndWithoutTheScrollBar)
{
    auto* viewport = list->getViewport();
    ASSERT_NE(viewport, nullptr);
    list->setVisible(true);
    ASSERT_TRUE(DispatchPending());
    ASSERT_TRUE(viewport->getVerticalScrollBar().isVisible());
    EXPECT_TRUE(ColumnsFitTheRows(*list)) << "once the rows arrived";

    const juce::StringArray files { Source("Edge.wav").getFullPathName() };
    const int y = Over(55).y;
    for (const int x : { list->getVisibleContentWidth() - 5, 5 })
    {
        list->fileDragEnter(files, x, y);
        for (int i = 0; i < 5; ++i)
            list->fileDragMove(files, x, y);
        ASSERT_TRUE(DispatchPending());
        EXPECT_TRUE(ColumnsFitTheRows(*list)) << "during a drag at x " << x;
        list->fileDragExit(files);
    }

    for (const int width : { 700, 1100, 900 })
    {
        list->setSize(width, 700);
        ASSERT_TRUE(DispatchPending());
        EXPECT_TRUE(ColumnsFitTheRows(*list)) << "at width " << width;
    }

    controller.Disconnect();
    ASSERT_TRUE(WaitFor([this] { return list->getRows().empty(); }));
    ASSERT_TRUE(DispatchPending());
    ASSERT_FALSE(viewport->getVerticalScrollBar().isVisible());
    EXPECT_TRUE(ColumnsFitTheRows(*list)) << "once the rows are gone";
    EXPECT_EQ(list->getVisibleContentWidth(), list->getWidth());
}

//==============================================================================
class IRProgress : public GuiTest
{
};

TEST_F(IRProgress, OneStepPerTickNeverPastTheItemsBegunNorToTheEnd)
{
    auto handle = std::make_shared<TWDialogHandle>();
    IRProgressUpdater single(handle, 1, 7.0);
    for (int tick = 1; tick <= 6; ++tick)
    {
        single.timerCallback();
        EXPECT_NEAR(handle->getProgress(), tick / 7.0, 1e-9) << tick;
    }
    for (int tick = 7; tick <= 9; ++tick)
    {
        single.timerCallback();
        EXPECT_DOUBLE_EQ(handle->getProgress(), 0.9999) << tick;
    }

    // Two items, the worker still on the first: the bar waits at half.
    auto second = std::make_shared<TWDialogHandle>();
    IRProgressUpdater pair(second, 2, 7.0);
    for (int tick = 0; tick < 10; ++tick)
        pair.timerCallback();
    EXPECT_DOUBLE_EQ(second->getProgress(), 0.5);
    pair.currentItem = 1;
    pair.timerCallback();
    EXPECT_NEAR(second->getProgress(), 0.5 + 1.0 / 14.0, 1e-9);

    // Once the worker has stopped it, a late tick changes nothing.
    pair.stopped = true;
    second->setProgress(0.999999);
    pair.timerCallback();
    EXPECT_DOUBLE_EQ(second->getProgress(), 0.999999);

    // A deletion of no slot at all goes straight to its end.
    auto none = std::make_shared<TWDialogHandle>();
    IRProgressUpdater empty(none, 0, 1.5);
    empty.timerCallback();
    EXPECT_DOUBLE_EQ(none->getProgress(), 0.9999);
}

// The pedal shows only some characters in an IR's name, and stores a space for each byte of
// any other: a Japanese name is left blank, an accented one loses its accented letters. The
// drop's one message names each such file or pool entry and what its slot shows now (a
// blank name said so), with the characters the pedal shows, in either language; a name it
// shows whole is not named.
TEST_F(IRList, NamesThePedalCannotShowAreToldWithWhatTheirSlotsShow)
{
    const auto japanese = juce::String::fromUTF8("日本語のキャビネット");
    const auto accented = juce::String::fromUTF8("Café Crème");
    const auto hebrew = juce::String::fromUTF8("ארון 4x12");
    const auto arrow = " " + juce::String::charToString(0x2192) + " ";
    const auto leftToRight = juce::String::charToString(0x200E);
    struct Case
    {
        const char* language;
        bool fromPool;
        int row;
    };
    const Case cases[] = { { "en", false, 60 }, { "ja", false, 65 }, { "en", true, 70 }, { "ja", true, 75 } };
    for (const auto& c : cases)
    {
        const juce::String language(c.language);
        SCOPED_TRACE(language + (c.fromPool ? ", pool entries" : ", files"));
        const bool inJapanese = language == "ja";
        if (inJapanese)
            UseJapaneseTranslation();
        else
            juce::LocalisedStrings::setCurrentMappings(nullptr);
        const juce::String intro
            = inJapanese ? juce::String::fromUTF8("ペダルの IR 名に使える文字は次のとおりです:\n"
                                                  "A-Z a-z 0-9 ! % & ' + , - . = _ とスペース\n"
                                                  "次の名前のそれ以外の文字はスペースになりました:")
                         : "IR names on the pedal hold only these characters:\n"
                           "A-Z a-z 0-9 ! % & ' + , - . = _ and spaces\n"
                           "The other characters of these names became spaces:";
        const juce::String noName = inJapanese ? juce::String::fromUTF8("(名前なし)") : "(no name)";
        const auto slot = [&c](int i) { return juce::String(c.row + 1 + i).paddedLeft('0', 3); };

        juce::String expected;
        std::vector<std::string> stored;
        if (!c.fromPool)
        {
            DropFiles({ Source(japanese + ".wav", 300).getFullPathName(), Source(accented + ".wav", 400).getFullPathName(),
                        Source("Plain Room.wav", 500).getFullPathName() },
                      c.row);
            expected = intro + "\n" + japanese + ".wav" + arrow + slot(0) + " " + noName + "\n" + accented + ".wav" + arrow
                       + slot(1) + " \"Caf   Cr  me\"";
            stored = { std::string(20, ' '), Padded("Caf   Cr  me"), Padded("Plain Room") };
        }
        else
        {
            if (pool == nullptr)
            {
                pool = std::make_unique<IRPoolComponent>(&controller);
                pool->setSize(300, 500);
                list->pool = pool.get();
            }
            auto root = pool->getRootItem()->getNode();
            pool->getRootItem()->filesDropped({ Source(language + " A.wav", 300).getFullPathName(),
                                                Source(language + " B.wav", 400).getFullPathName(),
                                                Source(language + " C.wav", 500).getFullPathName() },
                                              -1);
            const int last = root.getNumChildren() - 1;
            auto group = root.getChild(last);
            ASSERT_EQ(group.getNumChildren(), 3);
            group.getChild(0).setProperty("name", japanese, nullptr);
            group.getChild(1).setProperty("name", hebrew, nullptr);
            group.getChild(2).setProperty("name", "Plain", nullptr);
            pool->getRootItem()->getSubItem(last)->setSelected(true, true);
            const auto at = Over(c.row);
            juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceGroupName, pool.get(), at);
            ASSERT_TRUE(list->isInterestedInDragSource(details));
            list->itemDragEnter(details);
            list->itemDropped(details);
            // The right-to-left name stands in a left-to-right line, laid out on its own as
            // the pool shows it, and its slot after it.
            expected = intro + "\n" + japanese + arrow + slot(0) + " " + noName + "\n" + leftToRight
                       + juce::String::charToString(0x2068) + hebrew + juce::String::charToString(0x2069) + arrow
                       + slot(1) + " \"         4x12\"";
            stored = { std::string(20, ' '), Padded("         4x12"), Padded("Plain") };
        }
        ASSERT_TRUE(OperationEnded());

        const auto table = TableNames();
        for (size_t i = 0; i < stored.size(); ++i)
        {
            EXPECT_EQ(table[static_cast<size_t>(c.row) + i], stored[i]) << "slot " << slot(static_cast<int>(i));
            EXPECT_EQ(list->getRows()[static_cast<size_t>(c.row) + i].name, stored[i]);
        }
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        EXPECT_EQ(ModalDialog()->getName(), "Quorva for PX-70QR+");
        EXPECT_EQ(MessageOf(ModalDialog()), expected);
        EXPECT_EQ(MessageFit::TextUnderTheButton(*ModalDialog(), MessageOf(ModalDialog())), "");
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
    juce::LocalisedStrings::setCurrentMappings(nullptr);
}

// A drop whose message holds two lists, the files that found no slot and the names the
// pedal changed: with room in the window, each list names all of its files, every name on
// one line of the window with the slot it went to; in either language.
TEST_F(IRList, ADropsListsNameAllTheirFilesWhileTheWindowHoldsThem)
{
    const auto japanese = juce::String::fromUTF8("日本語のキャビネット ");
    const auto arrow = " " + juce::String::charToString(0x2192) + " ";
    for (const juce::String language : { "en", "ja" })
    {
        SCOPED_TRACE(language);
        if (language == "ja")
            UseJapaneseTranslation();
        else
            juce::LocalisedStrings::setCurrentMappings(nullptr);
        // Eight files on the last six slots.
        juce::StringArray names, files;
        for (int i = 1; i <= 8; ++i)
        {
            names.add(japanese + language + " " + juce::String(i) + ".wav");
            files.add(Source(names[i - 1], 200 + 10 * i).getFullPathName());
        }
        DropFiles(files, 94);
        ASSERT_TRUE(OperationEnded());
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        const auto message = MessageOf(ModalDialog());
        SCOPED_TRACE(message);
        EXPECT_EQ(MessageFit::TextUnderTheButton(*ModalDialog(), message), "");

        const auto noSlot = TRANS("No slot was left for these files, which were not imported:") + "\n";
        const auto renamed = TRANS("The other characters of these names became spaces:") + "\n";
        ASSERT_TRUE(message.startsWith(noSlot)) << "the files that found no slot come first";
        const auto slots = MessageFit::EntriesOf(message, noSlot.length(), true);
        ASSERT_EQ(slots.size(), size_t { 2 });
        EXPECT_EQ(slots[0].text, names[6]);
        EXPECT_EQ(slots[1].text, names[7]);
        const int at = message.indexOf(renamed);
        ASSERT_GT(at, 0);
        const auto shown = MessageFit::EntriesOf(message, at + renamed.length(), true);
        ASSERT_EQ(shown.size(), size_t { 6 }) << "every changed name is told";
        for (int i = 0; i < 6; ++i)
        {
            const auto& entry = shown[(size_t) i];
            EXPECT_TRUE(entry.text.startsWith(names[i] + arrow + juce::String(95 + i).paddedLeft('0', 3) + " "))
                << entry.text;
            EXPECT_EQ(MessageFit::OnOneLine(message, entry.place), "") << entry.text;
        }
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
    juce::LocalisedStrings::setCurrentMappings(nullptr);
}

// Long file names in the drop's message: a file name that is longer than a line of the
// window is shortened in its middle to one line, each list shows as many names as the
// window holds, then how many more it leaves out, and every line stands above the OK
// button; in either language.
TEST_F(IRList, LongNamesInTheDropsMessageTakeALineEachAndEveryLineShows)
{
    const auto nameOf = [](int length, int i) {
        auto name = "G" + juce::String(i).paddedLeft('0', 2)
                    + " Cab Pack Vol 3 - 4x12 V-type closed back - dynamic mic cap edge 1in 0deg - room 20pc - 48k 24b";
        while (name.length() + 4 < length)
            name << " - alternate take with the ribbon mic moved half an inch to the cone";
        return name.substring(0, length - 4) + ".wav";
    };
    struct Case
    {
        const char* what;
        int length; // of each file's name
        int files;
        int row;
        int notTried; // the files after the refused second one that found a slot
        int noSlot;
        bool counted; // a list leaves names out and counts them
    };
    const Case cases[] = {
        { "twelve names of 100 characters, the second refused", 100, 12, 60, 10, 0, false },
        { "fourteen names of 150 characters on the last eight slots, the second refused", 150, 14, 92, 6, 6, false },
        { "forty names of 150 characters on the last nine slots, the second refused", 150, 40, 91, 7, 31, true },
    };
    for (const juce::String language : { "en", "ja" })
    {
        if (language == "ja")
            UseJapaneseTranslation();
        else
            juce::LocalisedStrings::setCurrentMappings(nullptr);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(language + ": " + c.what);
            pedal.ClearScripts();
            auto refusal = Refusing(14, 1);
            refusal.after = 1;
            pedal.Script(Messages::AnalyzeIRLoad, refusal);
            juce::StringArray names, files;
            for (int i = 1; i <= c.files; ++i)
            {
                names.add(nameOf(c.length, i));
                ASSERT_EQ(names[i - 1].length(), c.length);
                files.add(Source(names[i - 1], 200 + 10 * i).getFullPathName());
            }
            DropFiles(files, c.row);
            ASSERT_TRUE(OperationEnded());
            ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
            const auto message = MessageOf(ModalDialog());
            SCOPED_TRACE(message);
            EXPECT_EQ(MessageFit::TextUnderTheButton(*ModalDialog(), message), "");

            // The refusal and its file, then each list: its text, its names, its count.
            const auto paragraphs = MessageFit::Paragraphs(message);
            ASSERT_EQ(paragraphs.size(), 1 + (c.notTried > 0 ? 1 : 0) + (c.noSlot > 0 ? 1 : 0));
            juce::StringArray lines;
            lines.addLines(paragraphs[0]);
            ASSERT_EQ(lines.size(), 2);
            EXPECT_EQ(lines[0], TRANS("Invalid IR data."));
            EXPECT_TRUE(MessageFit::Shows(lines[1], names[1])) << lines[1];
            EXPECT_EQ(MessageFit::LinesOf(lines[1]), 1) << lines[1];
            int first = 2; // the list's first file
            bool counted = false;
            for (int p = 1; p < paragraphs.size(); ++p)
            {
                const bool stopped = p == 1 && c.notTried > 0;
                const int total = stopped ? c.notTried : c.noSlot;
                lines.clearQuick();
                lines.addLines(paragraphs[p]);
                EXPECT_EQ(lines[0], stopped ? TRANS("The import stopped there, so these files were not imported:")
                                            : TRANS("No slot was left for these files, which were not imported:"));
                // The names shown, then the count of the rest when there is a rest.
                const bool countsTheRest = lines[lines.size() - 1] == MessageText::LeftOut(total - (lines.size() - 2));
                const int shown = lines.size() - 1 - (countsTheRest ? 1 : 0);
                EXPECT_GE(shown, 1);
                EXPECT_EQ(countsTheRest, shown < total) << lines[lines.size() - 1];
                for (int l = 1; l <= shown; ++l)
                {
                    EXPECT_TRUE(MessageFit::Shows(lines[l], names[first + l - 1])) << lines[l];
                    EXPECT_EQ(MessageFit::LinesOf(lines[l]), 1) << lines[l];
                }
                counted = counted || countsTheRest;
                first += total;
            }
            EXPECT_EQ(counted, c.counted);
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            ASSERT_TRUE(WaitFor(NoWindowLeft));
        }
    }
    juce::LocalisedStrings::setCurrentMappings(nullptr);
}

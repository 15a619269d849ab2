// The steps that write into the pedal's patch slots and into patch files, against the
// virtual pedal: the slots byte for byte after perform and after undo, and what an undo
// must not do once the pedal it wrote to may be another.

#include "PatchPoolSupport.h"

#include "PatchLibrary/TWUndoableActions.h"
#include "Utils/ParsingUtils.h"

using namespace std::chrono_literals;

namespace
{
juce::MemoryBlock Bytes(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}
} // namespace

class PatchUndoActions : public PatchPoolTestBase
{
protected:
    void SetUp() override { ASSERT_TRUE(ConnectAndLoad()); }

    juce::UndoManager& Undo() { return *PatchPageComponent::SharedUndoManager(); }

    void Perform(juce::UndoableAction* action)
    {
        Undo().beginNewTransaction();
        Undo().perform(action);
    }

    bool ListWritten(size_t count)
    {
        return WaitFor([&] { return delegate.Count("PatchListUpdated") >= count; }) && Settled();
    }
};

TEST_F(PatchUndoActions, OneFileIntoOneSlotAndBack)
{
    struct Case
    {
        const char* what;
        int row;
        size_t slot;
    };
    const Case cases[] = { { "a row", 5, 5 }, { "a negative row is row 0", -3, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = Memory();
        const auto file = PatchFile(sources, "one.vptc", "One");
        Perform(new WritePatchToDeviceUndoAction(file, c.row, &controller));
        // Both writes are queued: wait for the pedal's memory.
        EXPECT_TRUE(WaitFor([&] { return Memory()[c.slot] == Slot(file); }));

        Undo().undo();
        EXPECT_TRUE(WaitFor([&] { return Memory() == before; }));
        ASSERT_TRUE(Settled());
    }
}

TEST_F(PatchUndoActions, SeveralFilesIntoConsecutiveSlotsSkippingUnreadableOnesAndTheEnd)
{
    const auto a = PatchFile(sources, "a.vptc", "A", 0x02000050);
    const auto garbage = sources.getChildFile("garbage.vptc");
    ASSERT_TRUE(garbage.replaceWithText("not a patch"));
    const auto b = PatchFile(sources, "b.vptc", "B", 0x02000051);
    const auto c = PatchFile(sources, "c.vptc", "C", 0x02000052);
    const auto before = Memory();

    // Slots 97, 98 (unreadable: unchanged), 99; the fourth file has no slot.
    Perform(new WritePatchesToDeviceUndoAction({ a, garbage, b, c }, 97, &controller));
    ASSERT_TRUE(ListWritten(1));
    auto expected = before;
    expected[97] = Slot(a);
    expected[99] = Slot(b);
    EXPECT_EQ(Memory(), expected);

    Undo().undo();
    ASSERT_TRUE(ListWritten(2));
    EXPECT_EQ(Memory(), before);
}

TEST_F(PatchUndoActions, TheFileSwapIsItsOwnInverse)
{
    const auto file = PatchFile(sources, "swap.vptc", "Before");
    const auto original = Bytes(file);
    DevicePatch edited;
    ASSERT_TRUE(ParsingUtils::ParsePatchFile(file, edited));
    edited.name = "After";
    ASSERT_TRUE(edited.UpdateBlock());

    WritePatchToFileUndoAction action(file, edited);
    action.perform();
    DevicePatch now;
    ASSERT_TRUE(ParsingUtils::ParsePatchFile(file, now));
    EXPECT_EQ(now.name, "After");
    action.perform();
    EXPECT_EQ(Bytes(file), original);
}

TEST_F(PatchUndoActions, TheFileSwapNeverWritesNothingOrGarbageBack)
{
    const auto good = PatchFile(sources, "good.vptc", "Good");
    DevicePatch patch;
    ASSERT_TRUE(ParsingUtils::ParsePatchFile(good, patch));

    // A file that did not read as a patch takes the patch, and undo leaves it so.
    const auto unreadable = sources.getChildFile("unreadable.vptc");
    ASSERT_TRUE(unreadable.replaceWithText("garbage"));
    WritePatchToFileUndoAction swap(unreadable, patch);
    swap.perform();
    EXPECT_EQ(Bytes(unreadable), Bytes(good));
    swap.undo();
    EXPECT_EQ(Bytes(unreadable), Bytes(good));

    // A patch without a block leaves the file alone.
    const auto before = Bytes(good);
    WritePatchToFileUndoAction empty(good, DevicePatch());
    empty.perform();
    EXPECT_EQ(Bytes(good), before);
}

TEST_F(PatchUndoActions, ANameOnlyChangeSendsTenPaddedCharactersAndUndoSendsTheOldName)
{
    const auto oldName = controller.GetPatchInfo().patches[4].name;
    Perform(new ChangeDevicePatchNameComment(4, "Lead", "", true, &controller));
    ASSERT_TRUE(Settled());
    auto nameInEditBuffer = [&] { return ParsingUtils::ReadString(pedal.Area<PatchArea>().Get().editBuffer.data() + 26, 10); };
    EXPECT_EQ(nameInEditBuffer(), "Lead      ");
    EXPECT_EQ(Dumps(), 0u);
    EXPECT_EQ(controller.GetPatchInfo().patches[4].name, "Lead");

    Undo().undo();
    ASSERT_TRUE(Settled());
    auto padded = oldName;
    padded.resize(10, ' ');
    EXPECT_EQ(nameInEditBuffer(), padded);
    EXPECT_EQ(controller.GetPatchInfo().patches[4].name, oldName);
}

TEST_F(PatchUndoActions, AFullRenameWritesTheSlotAndUndoRestoresItByteForByte)
{
    const auto before = Memory();
    const auto oldMemo = controller.GetPatchInfo().patches[6].memo;
    Perform(new ChangeDevicePatchNameComment(6, "Renamed", "New words", false, &controller));
    ASSERT_TRUE(WaitFor([&] { return Memory()[6] != before[6]; }));
    ASSERT_TRUE(Settled());
    controller.loadPatches();
    EXPECT_EQ(controller.GetPatchInfo().patches[6].name, "Renamed");
    EXPECT_EQ(controller.GetPatchInfo().patches[6].memo, "New words");

    Undo().undo();
    ASSERT_TRUE(WaitFor([&] { return Memory()[6] == before[6]; }));
    controller.loadPatches();
    EXPECT_EQ(controller.GetPatchInfo().patches[6].memo, oldMemo);
}

TEST_F(PatchUndoActions, UndoOfAReorderingRewritesOnlyTheMovedSlots)
{
    const auto before = Memory();
    auto reordered = controller.GetPatchInfo().patches;
    std::swap(reordered[3], reordered[8]);
    Perform(new ReplaceAllDevicePatchesUndoAction(reordered, &controller));
    // The writes are queued: wait for both slots.
    ASSERT_TRUE(WaitFor([&] { return Memory()[3] == before[8] && Memory()[8] == before[3]; }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Dumps(), 2u);

    pedal.Transcript().Clear();
    Undo().undo();
    ASSERT_TRUE(WaitFor([&] { return Memory() == before; }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Dumps(), 2u);
}

TEST_F(PatchUndoActions, OnlyTheLatestOperationIsUndone)
{
    const auto before = Memory();
    const auto first = PatchFile(sources, "first.vptc", "First", 0x02000061);
    const auto second = PatchFile(sources, "second.vptc", "Second", 0x02000062);
    Perform(new WritePatchToDeviceUndoAction(first, 10, &controller));
    Perform(new WritePatchToDeviceUndoAction(second, 11, &controller));
    ASSERT_TRUE(WaitFor([&] { return Memory()[11] == Slot(second); }));

    ASSERT_TRUE(Undo().canUndo());
    Undo().undo();
    // The undo's write queues behind the rest of the second write (its closing request
    // among it): room for both when the sanitizer builds make every answer slow.
    ASSERT_TRUE(WaitFor([&] { return Memory()[11] == before[11]; }, std::chrono::seconds(20)));
    EXPECT_EQ(Memory()[10], Slot(first));
    EXPECT_EQ(Memory()[11], before[11]);
    EXPECT_FALSE(Undo().canUndo());
}

TEST_F(PatchUndoActions, AfterAReconnectAnUndoWritesNothing)
{
    const auto file = PatchFile(sources, "written.vptc", "Written");
    const auto unrenamed = Memory()[3];
    Perform(new WritePatchToDeviceUndoAction(file, 2, &controller));
    auto rename = std::make_unique<ChangeDevicePatchNameComment>(3, "Other", "", false, &controller);
    ASSERT_TRUE(rename->perform());
    // The rename is only written once it has reached the pedal's memory, not the controller's.
    ASSERT_TRUE(WaitFor([&] {
        return Memory()[2] == Slot(file) && Memory()[3] != unrenamed && controller.GetPatchInfo().patches[3].name == "Other";
    }));
    ASSERT_TRUE(Settled());
    const auto written = Memory();

    pedal.Unplug();
    ASSERT_TRUE(WaitFor([&] { return controller.GetState() == Disconnected; }, 10s));
    pedal.Plug();
    ASSERT_TRUE(WaitFor([&] { return controller.IsConnected(); }, 10s));
    ASSERT_TRUE(Load());

    Undo().undo();
    rename->undo();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Dumps(), 0u);
    EXPECT_EQ(Memory(), written);
}

TEST_F(PatchUndoActions, StepsDuringAListWriteReturnAtOnceAndWriteAfterIt)
{
    const auto before = Memory();
    const auto oldName = controller.GetPatchInfo().patches[4].name;
    const auto file = PatchFile(sources, "copied.vptc", "Copied");
    EngineTest::ScopedTimings patientTimings { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    // A list write holds the patch list while the pedal keeps its answer to the write's
    // first step until the test lets it go.
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::DisableAudioProcess, held);
    std::vector<DevicePatch> copies { controller.GetPatchInfo().patches[8] };
    controller.WritePatch(copies);
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::DisableAudioProcess, 5s));

    // A rename, a copy to the pedal and the copy's undo, as the pages and menus make them.
    const auto start = std::chrono::steady_clock::now();
    Perform(new ChangeDevicePatchNameComment(6, "Renamed", "New words", false, &controller));
    Perform(new WritePatchToDeviceUndoAction(file, 5, &controller));
    Perform(new ChangeDevicePatchNameComment(4, "Lead", "", true, &controller));
    Undo().undo();
    // Steps that waited for the list write would have waited out the command's time-out
    // (60 s here); the bound is half of it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(Memory()[6], before[6]) << "a step was written before the list write ended";
    // The pedal has handled the request and holds its answer by now.
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);

    // Each reaches the pedal once the list write is over, in the order they were made.
    ASSERT_TRUE(WaitFor([&] { return Memory()[5] == Slot(file) && Memory()[6] != before[6]; }, 20s));
    ASSERT_TRUE(Settled());
    controller.loadPatches();
    EXPECT_EQ(controller.GetPatchInfo().patches[6].name, "Renamed");
    EXPECT_EQ(controller.GetPatchInfo().patches[4].name, oldName);
    auto padded = oldName;
    padded.resize(10, ' ');
    EXPECT_EQ(ParsingUtils::ReadString(pedal.Area<PatchArea>().Get().editBuffer.data() + 26, 10), padded);
}

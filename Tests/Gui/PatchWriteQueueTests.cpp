// The patch writer's queue against the virtual pedal: steps the user makes while a list
// write holds the pedal wait their turn, and each ends with the pedal's memory and the
// controller's list equal to what the user did, in order. What the user is told when a
// write cannot be made.

#include "PatchPoolSupport.h"

#include "Device/TonewrightMessages.h"
#include "PatchLibrary/TWUndoableActions.h"
#include "Utils/ParsingUtils.h"

#include "Waiting.h"

#include <atomic>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

class PatchUndoActionsQueue : public PatchPoolTestBase
{
protected:
    void SetUp() override { ASSERT_TRUE(ConnectAndLoad()); }

    juce::UndoManager& Undo() { return *PatchPageComponent::SharedUndoManager(); }

    void Perform(juce::UndoableAction* action)
    {
        Undo().beginNewTransaction();
        Undo().perform(action);
    }

    // A list write holds the patch writer while the pedal keeps its answer to the opening
    // request until the test lets it go (LetHeldAnswersGo, or AllWritten); it rewrites
    // slot 20 with what it holds.
    void HoldListWrite(uint32_t timeoutMs = 60000)
    {
        HoldAnswers(timeoutMs);
        PedalReaction held;
        held.hold = true;
        held.times = 1;
        pedal.Script(Messages::DisableAudioProcess, held);
        std::vector<DevicePatch> copies { controller.GetPatchInfo().patches[20] };
        controller.WritePatch(copies);
        ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::DisableAudioProcess, 20s));
    }

    // From here on answers may be held for as long as the test's own steps take: the
    // host's time-outs for them are only hang detectors.
    void HoldAnswers(uint32_t timeoutMs = 60000)
    {
        if (patient != nullptr)
            return;
        auto timings = EngineTest::WhileAnswersAreHeld(Timings::Get());
        timings.commandTimeoutMs = timeoutMs;
        patient = std::make_unique<EngineTest::ScopedTimings>(timings);
    }

    // The answers the pedal holds go, once it has taken the requests they answer.
    bool LetHeldAnswersGo()
    {
        if (!pedal.WaitUntilIdle(20s))
            return false;
        pedal.ReleaseHeld();
        return true;
    }

    // The held answers have gone, every posted write has run and the pedal has answered
    // everything.
    bool AllWritten() { return LetHeldAnswersGo() && controller.WaitForPatchWrites(30000) && Settled(); }

    std::unique_ptr<EngineTest::ScopedTimings> patient;

    static std::string NameIn(const std::vector<uint8_t>& slot)
    {
        return juce::String(ParsingUtils::ReadString(slot.data() + 26, 10)).trimEnd().toStdString();
    }

    std::vector<std::string> NamesOnPedal()
    {
        std::vector<std::string> names;
        for (const auto& slot : Memory())
            names.push_back(NameIn(slot));
        return names;
    }

    // The controller's list shows what the pedal holds: entry i holds slot i, byte for byte.
    ::testing::AssertionResult ListIsPedal()
    {
        const auto info = controller.GetPatchInfo();
        const auto memory = Memory();
        if (info.patches.size() != memory.size())
            return ::testing::AssertionFailure() << info.patches.size() << " entries for " << memory.size() << " slots";
        for (size_t i = 0; i < memory.size(); ++i)
        {
            const auto& entry = info.patches[i];
            if (entry.number != i || entry.block == nullptr)
                return ::testing::AssertionFailure() << "entry " << i << " has number " << entry.number;
            std::vector<uint8_t> bytes(static_cast<const uint8_t*>(entry.block->getData()),
                                       static_cast<const uint8_t*>(entry.block->getData()) + entry.block->getSize());
            bytes.resize(memory[i].size(), 0);
            if (bytes != memory[i])
                return ::testing::AssertionFailure()
                       << "entry " << i << " (" << entry.name << ") is not slot " << i << " (" << NameIn(memory[i]) << ")";
        }
        return ::testing::AssertionSuccess();
    }

    size_t Told(const std::string& prefix)
    {
        size_t n = 0;
        for (const auto& notice : delegate.Notices())
            n += notice.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::string> ToldTexts()
    {
        std::vector<std::string> out;
        for (const auto& notice : delegate.Notices())
            if (notice.rfind("PatchWritesNotMade", 0) == 0)
                out.push_back(notice);
        return out;
    }

    // Selects the row in the editor's sense, as a click on the pedal would.
    bool SelectRow(uint32_t row)
    {
        DevicePatch target;
        target.number = row;
        controller.SelectEditingPatch(&target, false, false);
        return WaitFor([&] { return controller.GetPatchInfo().selected == static_cast<int32_t>(row); }) && Settled();
    }
};

TEST_F(PatchUndoActionsQueue, StepsBehindAHeldListWriteEndAsTheUserMadeThem)
{
    struct Case
    {
        const char* what;
        // The steps, made while the list write holds the writer.
        std::function<void()> steps;
        // What the pedal must hold afterwards, from what it held before.
        std::function<void(const std::vector<std::vector<uint8_t>>&)> check;
    };
    const auto a = PatchFile(sources, "a.vptc", "Drop A", 0x02000050);
    const auto b = PatchFile(sources, "b.vptc", "Drop B", 0x02000051);
    const auto c = PatchFile(sources, "c.vptc", "Drop C", 0x02000052);
    const auto x = PatchFile(sources, "x.vptc", "Drop X", 0x02000053);
    const Case cases[] = {
        { "rename row 3, then move it below row 8",
          [&] {
              Perform(new ChangeDevicePatchNameComment(3, "Renamed", "New words", false, &controller));
              auto reordered = controller.GetPatchInfo().patches;
              const auto moved = reordered[3];
              reordered.erase(reordered.begin() + 3);
              reordered.insert(reordered.begin() + 8, moved);
              Perform(new ReplaceAllDevicePatchesUndoAction(reordered, &controller));
          },
          [&](const std::vector<std::vector<uint8_t>>& before) {
              const auto memory = Memory();
              for (size_t slot = 3; slot < 8; ++slot)
                  EXPECT_EQ(memory[slot], before[slot + 1]) << slot;
              EXPECT_EQ(NameIn(memory[8]), "Renamed");
              for (size_t slot = 9; slot < memory.size(); ++slot)
                  EXPECT_EQ(memory[slot], before[slot]) << slot;
          } },
        { "a file dropped on row 5, then two files dropped on row 5",
          [&] {
              Perform(new WritePatchToDeviceUndoAction(a, 5, &controller));
              Perform(new WritePatchesToDeviceUndoAction({ b, c }, 5, &controller));
          },
          [&](const std::vector<std::vector<uint8_t>>& before) {
              auto expected = before;
              expected[5] = Slot(b);
              expected[6] = Slot(c);
              EXPECT_EQ(Memory(), expected);
          } },
        { "a file dropped on row 10, two files on row 10, and that step undone",
          [&] {
              Perform(new WritePatchToDeviceUndoAction(x, 10, &controller));
              Perform(new WritePatchesToDeviceUndoAction({ a, b }, 10, &controller));
              Undo().undo();
          },
          [&](const std::vector<std::vector<uint8_t>>& before) {
              // The undo gives back what the step replaced when it ran: the first drop.
              auto expected = before;
              expected[10] = Slot(x);
              EXPECT_EQ(Memory(), expected);
          } },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.what);
        ASSERT_TRUE(Load());
        PatchPageComponent::ForgetSharedUndoHistory();
        const auto before = Memory();
        HoldListWrite();
        t.steps();
        ASSERT_TRUE(AllWritten());
        t.check(before);
        EXPECT_TRUE(ListIsPedal());
        EXPECT_EQ(Told("PatchWritesNotMade"), 0u);
    }
}

TEST_F(PatchUndoActionsQueue, ARenameBehindAHeldListWriteKeepsALevelThePedalReportedMeanwhile)
{
    ASSERT_TRUE(SelectRow(4));
    HoldListWrite();
    Perform(new ChangeDevicePatchNameComment(4, "Named", "", false, &controller));
    // The pedal reports the selected patch's level turned to 77 while the rename waits.
    const uint8_t globalModule = controller.IsEmbedded() ? 100 : 10;
    pedal.SendNotice(PatchArea::ParamChangeNotice(true, 0, globalModule, 0, 77));
    ASSERT_TRUE(WaitFor([&] { return controller.GetPatchInfo().patches[4].values[DevicePatch::kPatchLevel] == 77u; }));
    ASSERT_TRUE(AllWritten());
    const auto entry = controller.GetPatchInfo().patches[4];
    EXPECT_EQ(entry.values[DevicePatch::kPatchLevel], 77u);
    EXPECT_EQ(entry.name, "Named");
    EXPECT_EQ(NameIn(Memory()[4]), "Named");
}

TEST_F(PatchUndoActionsQueue, ARefusedRenameGivesTheListTheOldNameBackAndIsTold)
{
    const auto before = Memory();
    const auto oldName = controller.GetPatchInfo().patches[6].name;
    const auto oldMemo = controller.GetPatchInfo().patches[6].memo;
    PedalReaction refused;
    refused.resultCode = 3;
    refused.times = 1;
    pedal.Script(Messages::Patch_AdvancedDumpRep, refused);

    Perform(new ChangeDevicePatchNameComment(6, "Refused", "Words", false, &controller));
    ASSERT_TRUE(AllWritten());
    ASSERT_TRUE(WaitFor([&] { return Told("PatchWritesNotMade") == 1; }));
    EXPECT_EQ(ToldTexts(), std::vector<std::string> { "PatchWritesNotMade [Refused]" });
    EXPECT_EQ(Memory(), before);
    EXPECT_EQ(controller.GetPatchInfo().patches[6].name, oldName);
    EXPECT_EQ(controller.GetPatchInfo().patches[6].memo, oldMemo);
    EXPECT_TRUE(ListIsPedal());
}

TEST_F(PatchUndoActionsQueue, WritesLostToADisconnectAreToldOnceAndTheListIsThePedalsAgain)
{
    const auto before = Memory();
    const auto file = PatchFile(sources, "copied.vptc", "Copied");
    // The held answer never comes: the pedal is unplugged while it is held, and the host
    // sees it gone when the request's time-out runs out. The 10 s leave the two steps
    // (milliseconds) all the room they could need to be made before it.
    HoldListWrite(10000);
    Perform(new ChangeDevicePatchNameComment(6, "Renamed", "", false, &controller));
    Perform(new WritePatchToDeviceUndoAction(file, 7, &controller));
    pedal.Unplug();
    ASSERT_TRUE(WaitFor([&] { return controller.GetState() == Disconnected; }, 40s));
    ASSERT_TRUE(controller.WaitForPatchWrites(30000));
    ASSERT_TRUE(WaitFor([&] { return Told("PatchWritesNotMade") >= 1; }));
    ASSERT_TRUE(Settled());
    // Told once, naming both; the list write that held the writer wrote nothing either.
    const auto told = ToldTexts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("[Renamed]"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("[copied.vptc]"), std::string::npos) << told[0];
    EXPECT_EQ(Memory()[6], before[6]);
    EXPECT_EQ(Memory()[7], before[7]);

    pedal.Plug();
    ASSERT_TRUE(WaitFor([&] { return controller.IsConnected(); }, 10s));
    ASSERT_TRUE(Load());
    EXPECT_TRUE(ListIsPedal());
}

TEST_F(PatchUndoActionsQueue, ANewOrderIsRefusedWhileTheEditorIsOpenAndTheListKeepsThePedalsOrder)
{
    const auto before = Memory();
    const auto names = NamesOnPedal();
    auto swapped = controller.GetPatchInfo().patches;
    std::swap(swapped[3], swapped[8]);

    // Open when the step is made: no step, nothing changed, the user told.
    controller.editorActive = true;
    Perform(new ReplaceAllDevicePatchesUndoAction(swapped, &controller));
    EXPECT_FALSE(Undo().canUndo());
    ASSERT_TRUE(WaitFor([&] { return Told("PatchWritesNotMade order refused") == 1; }));
    controller.editorActive = false;
    ASSERT_TRUE(AllWritten());
    EXPECT_EQ(Dumps(), 0u);
    EXPECT_TRUE(ListIsPedal());

    // Opened while the write waits for its turn: the list goes back to the pedal's order.
    HoldListWrite();
    Perform(new ReplaceAllDevicePatchesUndoAction(swapped, &controller));
    EXPECT_EQ(juce::String(controller.GetPatchInfo().patches[3].name).trimEnd().toStdString(), names[8]);
    controller.editorActive = true;
    ASSERT_TRUE(AllWritten());
    ASSERT_TRUE(WaitFor([&] { return Told("PatchWritesNotMade order refused") == 2; }));
    controller.editorActive = false;
    EXPECT_EQ(Memory(), before);
    EXPECT_TRUE(ListIsPedal());
    // Later single writes go to the slots the entries hold.
    Perform(new ChangeDevicePatchNameComment(3, "Third", "", false, &controller));
    ASSERT_TRUE(AllWritten());
    EXPECT_EQ(NameIn(Memory()[3]), "Third");
    EXPECT_EQ(Memory()[8], before[8]);
    EXPECT_TRUE(ListIsPedal());
}

TEST_F(PatchUndoActionsQueue, AWriteForAnEarlierConnectionIsNotMadeAndIsTold)
{
    // As the Editor's name write posts it: for the pedal connected when the name was typed.
    const auto serial = controller.GetConnectionSerial();
    pedal.Unplug();
    ASSERT_TRUE(WaitFor([&] { return controller.GetState() == Disconnected; }, 10s));
    pedal.Plug();
    ASSERT_TRUE(WaitFor([&] { return controller.IsConnected(); }, 10s));
    ASSERT_TRUE(Load());
    const auto buffer = pedal.Area<PatchArea>().Get().editBuffer;
    bool ran = false;
    controller.PostPatchWrite(serial, { "Typed" }, [&] {
        ran = true;
        DevicePatch named;
        named.name = "Typed";
        return controller.WritePatch(&named, true, true, 0, true);
    });
    ASSERT_TRUE(AllWritten());
    ASSERT_TRUE(WaitFor([&] { return Told("PatchWritesNotMade [Typed]") == 1; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(pedal.Area<PatchArea>().Get().editBuffer, buffer);
}

TEST_F(PatchUndoActionsQueue, AStepThePedalRefusesTakesBackOnlyItsOwnChange)
{
    // While the step's write waits for the pedal's answer, the user turns the patch's level
    // to 77 on the pedal; then the pedal refuses the dump.
    struct Case
    {
        const char* what;
        std::function<void(int row)> step;
        std::string told;
    };
    const auto a = PatchFile(sources, "a.vptc", "Drop A", 0x02000054);
    const auto b = PatchFile(sources, "b.vptc", "Drop B", 0x02000055);
    const Case cases[] = {
        { "a rename", [&](int row) { Perform(new ChangeDevicePatchNameComment(row, "Refused", "Words", false, &controller)); },
          "PatchWritesNotMade [Refused]" },
        { "a file dropped on the row", [&](int row) { Perform(new WritePatchToDeviceUndoAction(a, row, &controller)); },
          "PatchWritesNotMade [a.vptc]" },
        { "two files dropped on the row", [&](int row) { Perform(new WritePatchesToDeviceUndoAction({ a, b }, row, &controller)); },
          "PatchWritesNotMade [a.vptc] [b.vptc]" },
    };
    const int row = 4;
    const uint8_t globalModule = controller.IsEmbedded() ? 100 : 10;
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.what);
        ASSERT_TRUE(Load());
        PatchPageComponent::ForgetSharedUndoHistory();
        ASSERT_TRUE(SelectRow(row));
        pedal.Transcript().Clear();
        delegate.Clear();
        const auto before = controller.GetPatchInfo().patches[row];
        const auto memory = Memory();
        ASSERT_NE(before.values[DevicePatch::kPatchLevel], 77u);
        HoldAnswers();
        PedalReaction refused;
        refused.resultCode = 3;
        refused.hold = true;
        refused.times = 1;
        pedal.Script(Messages::Patch_AdvancedDumpRep, refused);

        t.step(row);
        ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpRep, 10s));
        pedal.SendNotice(PatchArea::ParamChangeNotice(true, 0, globalModule, 0, 77));
        ASSERT_TRUE(WaitFor([&] { return controller.GetPatchInfo().patches[row].values[DevicePatch::kPatchLevel] == 77u; }, 10s));
        ASSERT_TRUE(AllWritten());
        ASSERT_TRUE(WaitFor([&] { return Told("PatchWritesNotMade") == 1; }));

        EXPECT_EQ(ToldTexts(), std::vector<std::string> { t.told });
        EXPECT_EQ(Memory(), memory);
        const auto after = controller.GetPatchInfo().patches[row];
        EXPECT_EQ(after.values[DevicePatch::kPatchLevel], 77u);
        EXPECT_EQ(after.name, before.name);
        EXPECT_EQ(after.memo, before.memo);
        EXPECT_EQ(after.entryId, before.entryId);
        EXPECT_TRUE(ListIsPedal());
        pedal.ClearScripts();
    }
}

TEST_F(PatchUndoActionsQueue, StepsAroundAReReadOfTheListFindTheirEntriesOrAreTold)
{
    // The list is read again from the pedal (as after the factory initialisation) while
    // the page reads it at every patch that arrives; steps were made before the read and
    // queued behind it.
    struct Case
    {
        const char* what;
        // Made before the read is queued: their writes run first.
        std::function<void()> stepsBefore;
        // Made after the read was queued, before it runs.
        std::function<void()> steps;
        std::function<void(const std::vector<std::vector<uint8_t>>&)> check;
        std::vector<std::string> told;
        // The read waits at its first patch until the steps have been made.
        bool holdRead = false;
    };
    std::unique_ptr<Gate> readBegun;
    std::unique_ptr<Gate> readMayGoOn;
    const auto file = PatchFile(sources, "drop.vptc", "Dropped", 0x02000056);
    auto moveRow3Below8 = [&] {
        auto reordered = controller.GetPatchInfo().patches;
        const auto moved = reordered[3];
        reordered.erase(reordered.begin() + 3);
        reordered.insert(reordered.begin() + 8, moved);
        Perform(new ReplaceAllDevicePatchesUndoAction(reordered, &controller));
    };
    const Case cases[] = {
        { "a rename of row 6", [] {},
          [&] { Perform(new ChangeDevicePatchNameComment(6, "Renamed", "", false, &controller)); },
          [&](const std::vector<std::vector<uint8_t>>& before) {
              auto memory = Memory();
              EXPECT_EQ(NameIn(memory[6]), "Renamed");
              memory[6] = before[6];
              EXPECT_EQ(memory, before);
          },
          {} },
        { "a file dropped on row 7", [] {},
          [&] { Perform(new WritePatchToDeviceUndoAction(file, 7, &controller)); },
          [&](const std::vector<std::vector<uint8_t>>& before) {
              auto expected = before;
              expected[7] = Slot(file);
              EXPECT_EQ(Memory(), expected);
          },
          {} },
        { "row 3 moved below row 8, then row 6 renamed", [] {},
          [&] {
              moveRow3Below8();
              Perform(new ChangeDevicePatchNameComment(6, "Renamed", "", false, &controller));
          },
          [&](const std::vector<std::vector<uint8_t>>& before) {
              // The read took the list as the pedal holds it: the move is not made, and
              // the rename goes to the entry the user renamed (slot 7's, at row 6 after the
              // move).
              auto memory = Memory();
              EXPECT_EQ(NameIn(memory[7]), "Renamed");
              memory[7] = before[7];
              EXPECT_EQ(memory, before);
          },
          { "PatchWritesNotMade" } },
        { "row 3 moved below row 8 before the read was asked for", moveRow3Below8, [] {},
          [&](const std::vector<std::vector<uint8_t>>& before) {
              // Written before the read: the read finds the new order on the pedal.
              const auto memory = Memory();
              for (size_t slot = 3; slot < 8; ++slot)
                  EXPECT_EQ(memory[slot], before[slot + 1]) << slot;
              EXPECT_EQ(memory[8], before[3]);
          },
          {} },
        { "a row renamed while the read has not reached it", [] {},
          [&] {
              // The read has begun: rows beyond those read so far have no entry yet.
              EXPECT_TRUE(LetHeldAnswersGo());
              EXPECT_TRUE(readBegun->Wait(20s));
              Perform(new ChangeDevicePatchNameComment(99, "Too early", "", false, &controller));
              readMayGoOn->Open();
          },
          [&](const std::vector<std::vector<uint8_t>>& before) { EXPECT_EQ(Memory(), before); },
          { "PatchWritesNotMade [Too early]" }, true },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.what);
        ASSERT_TRUE(Load());
        PatchPageComponent::ForgetSharedUndoHistory();
        const auto before = Memory();
        std::atomic<int> asked { 0 };
        readBegun = std::make_unique<Gate>();
        readMayGoOn = std::make_unique<Gate>();
        ports->SetInputHook([&, hold = t.holdRead](const juce::MidiMessage& message) {
            if (PedalTranscript::Matches(Messages::Patch_AdvancedDumpRep, message))
            {
                controller.GetPatchInfo();
                if (asked++ == 0 && hold)
                {
                    readBegun->Open();
                    readMayGoOn->Wait(10s);
                }
            }
        });
        HoldListWrite();
        t.stepsBefore();
        controller.PostPatchWrite(controller.GetConnectionSerial(), { "read again" }, [&] {
            controller.loadPatches();
            return true;
        });
        t.steps();
        ASSERT_TRUE(AllWritten());
        ports->SetInputHook(nullptr);
        EXPECT_GE(asked.load(), 100);
        t.check(before);
        EXPECT_TRUE(ListIsPedal());
        const auto told = ToldTexts();
        ASSERT_EQ(told.size(), t.told.size()) << (told.empty() ? "" : told[0]);
        for (size_t i = 0; i < told.size(); ++i)
            EXPECT_EQ(told[i].rfind(t.told[i], 0), 0u) << told[i];
    }
}

TEST_F(PatchUndoActionsQueue, FilesDroppedTogetherAndWrittenInPartAreToldByTheFilesNotWritten)
{
    // Three files dropped on rows 97 to 99; by the time their write runs, it can make only
    // some of them. The user hears of the files not written, never of those written.
    struct Case
    {
        const char* what;
        // Runs on the patch writer before the drop's write, after the drop was made.
        std::function<void()> meanwhile;
        // The files whose slots hold them afterwards, and the notice.
        std::vector<size_t> written;
        std::string told;
    };
    const std::vector<juce::File> files { PatchFile(sources, "a.vptc", "Drop A", 0x02000057),
                                          PatchFile(sources, "b.vptc", "Drop B", 0x02000058),
                                          PatchFile(sources, "c.vptc", "Drop C", 0x02000059) };
    const Case cases[] = {
        { "the last file's entry has gone (the list read again, its last slot's read lost)",
          [&] {
              PedalReaction lost;
              lost.drop = true;
              lost.after = 99;
              lost.times = 1;
              pedal.Script(Messages::Patch_AdvancedDumpReq, lost);
              try
              {
                  controller.loadPatches();
              }
              catch (const std::exception&)
              {
                  // The read ends at the lost slot; the list holds the slots read before it.
              }
          },
          { 0, 1 }, "PatchWritesNotMade [c.vptc]" },
        { "the pedal refuses the second file (the third is not sent)",
          [&] {
              PedalReaction refused = Refusing(3, 1);
              refused.after = 1;
              pedal.Script(Messages::Patch_AdvancedDumpRep, refused);
          },
          { 0 }, "PatchWritesNotMade [b.vptc] [c.vptc]" },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.what);
        pedal.ClearScripts();
        ASSERT_TRUE(Load());
        Undo().clearUndoHistory();
        const auto before = Memory();
        // The drop takes its entries while the list is whole; the writer is held until then.
        Gate dropMade;
        controller.PostPatchWrite(controller.GetConnectionSerial(), { "meanwhile" }, [&] {
            if (!dropMade.Wait(30s))
                return false;
            t.meanwhile();
            return true;
        });
        Perform(new WritePatchesToDeviceUndoAction(files, 97, &controller));
        dropMade.Open();
        ASSERT_TRUE(AllWritten());
        ASSERT_TRUE(WaitFor([&] { return Told("PatchWritesNotMade") >= 1; }));
        ASSERT_TRUE(Settled());

        EXPECT_EQ(ToldTexts(), std::vector<std::string> { t.told });
        auto expected = before;
        for (const auto k : t.written)
            expected[97 + k] = Slot(files[k]);
        EXPECT_EQ(Memory(), expected);
        pedal.ClearScripts();
    }
}

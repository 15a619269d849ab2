// Moving patches between the controller and the virtual pedal: the whole list read, the
// write forms compared byte for byte with the pedal's memory, selection, compatibility and
// the numbers as the pedal shows them.

#include "FileReadGate.h"
#include "HookedPorts.h"
#include "PatchTestSupport.h"
#include "TempHome.h"
#include "Waiting.h"
#include "WhereCIRuns.h"

#include "VirtualPedal/Areas/ModesArea.h"
#include "VirtualPedal/Areas/SupportArea.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using namespace PatchTestBlocks;

namespace
{
constexpr int kDisableAudio = 0x56;
constexpr int kEnableAudio = 0x57;
constexpr int kDump = 0x45;
} // namespace

class PatchTransfer : public PatchTest
{
};

TEST_F(PatchTransfer, ReadsTheWholeListByteForByteInNumberOrder)
{
    ASSERT_TRUE(ConnectForPatches(false));
    controller->loadPatches();

    const auto info = controller->GetPatchInfo();
    const auto pedalState = PedalState();
    ASSERT_EQ(info.patches.size(), pedalState.memory.size());
    EXPECT_EQ(info.patchCount, 100);
    EXPECT_EQ(info.patchDataSize, 512);
    for (size_t i = 0; i < info.patches.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(info.patches[i].number, i);
        EXPECT_EQ(Stored(info.patches[i]), pedalState.memory[i]);
    }
    EXPECT_EQ(info.patches[0].name, "Clean Sky");
    EXPECT_EQ(info.patches[3].name, "Ambient IR");
    EXPECT_EQ(info.patches[3].memo, "Cab IR and delay");
    EXPECT_EQ(info.patches[99].name, "Empty");

    // One Patch Load per number: group, bank and patch within the bank, 14 bits each.
    const auto loads = SentMatching(Messages::Patch_AdvancedDumpReq);
    ASSERT_EQ(loads.size(), 100u);
    EXPECT_EQ(loads[0], (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x46, 0, 0, 0, 0, 0, 0, 0xF7 }));
    EXPECT_EQ(loads[5], (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x46, 0, 0, 1, 0, 1, 0, 0xF7 }));
    EXPECT_EQ(loads[99], (Bytes { 0xF0, 0x52, 0x00, 0x6E, 0x46, 0, 0, 24, 0, 3, 0, 0xF7 }));

    EXPECT_EQ(controller->GetPatchNumber(0, nullptr, nullptr, nullptr), "01-A");
    EXPECT_EQ(controller->GetPatchNumber(5, nullptr, nullptr, nullptr), "02-B");
    EXPECT_EQ(controller->GetPatchNumber(99, nullptr, nullptr, nullptr), "25-D");
}

TEST_F(PatchTransfer, PatchInfoFormatBytesGiveDigitsAndFormat)
{
    struct Case
    {
        const char* what;
        uint8_t mode;
        std::array<uint8_t, 4> bankFormat;
        uint8_t patchFirst;
        uint8_t wantDigits;
        uint32_t wantFormat;
        uint8_t wantPatchFirst;
    };
    const Case cases[] = {
        { "digits counted past a zero byte", 0, { 0, 2, 0, 5 }, 4, 2, DevicePatchInfo::kUpperLetters, 4 },
        { "no format at all", 0, { 0, 0, 0, 0 }, 4, 0, DevicePatchInfo::kNoDisplay, 4 },
        { "3 is lower case", 0, { 3, 3, 0, 0 }, 0, 2, DevicePatchInfo::kLowerLetters, 0 },
        { "an unknown byte is decimal", 0, { 9, 0, 0, 0 }, 0, 1, DevicePatchInfo::kDecimal, 0 },
        { "mode 3 starts patches at 1", 3, { 1, 1, 1, 0 }, 7, 3, DevicePatchInfo::kDecimal, 1 },
    };
    ASSERT_TRUE(ConnectForPatches(false));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Patches().Change([&](PedalPatches& p) {
            p.numberingMode = c.mode;
            p.bankDisplay.format = c.bankFormat;
            p.patchDisplay.first = c.patchFirst;
        });
        controller->ExecuteCommand(Describe(TWCommand::PatchInfo));
        const auto info = controller->GetPatchInfo();
        EXPECT_EQ(info.bankNumberDigits, c.wantDigits);
        EXPECT_EQ(info.bankNumberFormat, c.wantFormat);
        EXPECT_EQ(info.patchNumberFirst, c.wantPatchFirst);
        EXPECT_EQ(info.numberingMode, c.mode);
    }
}

TEST_F(PatchTransfer, NumbersAreShownByTheNumberingMode)
{
    struct Case
    {
        const char* what;
        uint8_t mode;
        uint16_t perGroup;
        uint16_t perBank;
        PedalNumberDisplay group, bank, patch;
        unsigned number;
        std::string shown, groupText, bankText, patchText;
    };
    const PedalNumberDisplay none {};
    const PedalNumberDisplay decimal2From1 { 1, { 1, 1, 0, 0 } };
    const PedalNumberDisplay upper1 { 0, { 2, 0, 0, 0 } };
    const PedalNumberDisplay lower2 { 0, { 3, 3, 0, 0 } };
    const PedalNumberDisplay decimal3 { 0, { 1, 1, 1, 0 } };
    const PedalNumberDisplay decimal1From1 { 1, { 1, 0, 0, 0 } };
    const Case cases[] = {
        { "bank and letter", 0, 30, 3, none, decimal2From1, upper1, 31, "01-B", "", "001", "B" },
        { "plain count from 1", 2, 30, 3, none, decimal2From1, upper1, 0, "001", "-", "-", "-" },
        { "plain count from 0", 1, 30, 3, none, decimal2From1, upper1, 0, "000", "-", "-", "-" },
        { "two letters past Z", 0, 100, 100, none, none, upper1, 26, "AA", "", "", "AA" },
        { "lower case, right-aligned", 0, 100, 100, none, none, lower2, 0, " a", "", "", " a" },
        { "mode 3 counts the patch over all banks", 3, 30, 3, none, none, decimal3, 41, "042", "", "", "042" },
        { "group, bank and patch", 0, 20, 5, decimal1From1, decimal2From1, upper1, 47, "3-02-C", "3", "002", "C" },
        { "no banks reported", 0, 30, 0, none, decimal2From1, upper1, 41, "042", "-", "-", "-" },
    };
    ASSERT_TRUE(ConnectForPatches(false));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Patches().Change([&](PedalPatches& p) {
            p.numberingMode = c.mode;
            p.patchesPerGroup = c.perGroup;
            p.patchesPerBank = c.perBank;
            p.groupDisplay = c.group;
            p.bankDisplay = c.bank;
            p.patchDisplay = c.patch;
        });
        controller->ExecuteCommand(Describe(TWCommand::PatchInfo));
        std::string group = "-";
        std::string bank = "-";
        std::string patch = "-";
        EXPECT_EQ(controller->GetPatchNumber(c.number, &patch, &bank, &group), c.shown);
        EXPECT_EQ(group, c.groupText);
        EXPECT_EQ(bank, c.bankText);
        EXPECT_EQ(patch, c.patchText);
    }
}

TEST_F(PatchTransfer, LoadingWithoutBanksSendsNothing)
{
    Patches().Change([](PedalPatches& p) { p.patchesPerBank = 0; });
    ASSERT_TRUE(ConnectForPatches(false));
    controller->loadPatches();
    EXPECT_TRUE(controller->GetPatchInfo().patches.empty());
    EXPECT_TRUE(SentMatching(Messages::Patch_AdvancedDumpReq).empty());
}

TEST_F(PatchTransfer, OnePatchWrittenAndReadBackByteForByte)
{
    struct Case
    {
        const char* what;
        bool fullWrite;
        std::vector<int> codes;
    };
    const Case cases[] = {
        { "write only", false, { kDump } },
        { "full write between audio off and on", true, { kDisableAudio, kDump, kEnableAudio } },
    };
    uint32_t effect = 0x02000044;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        controller.reset();
        ASSERT_TRUE(ConnectForPatches());
        const Block bytes = Make("Written", "From the host", ++effect);
        DevicePatch patch = Decoded(bytes, 7);

        EXPECT_TRUE(controller->WritePatch(&patch, false, c.fullWrite, 0, false));
        EXPECT_EQ(SentCodes(), c.codes);
        EXPECT_EQ(PedalState().memory[7], Vec(bytes));
        EXPECT_TRUE(PedalState().memory[6] != Vec(bytes));
        EXPECT_TRUE(Patches().Get().memory.size() == 100u);
        EXPECT_TRUE(pedal.Area<ModesArea>().Get().audioEnabled);

        const auto written = controller->GetPatchInfo().patches[7];
        EXPECT_EQ(written.name, "Written");
        // Written either way: nothing is left for a later write or import to pick up.
        EXPECT_EQ(written.writePending, 0);

        controller->loadPatches();
        const auto back = controller->GetPatchInfo().patches[7];
        EXPECT_EQ(Stored(back), Vec(bytes));
        EXPECT_EQ(back.memo, "From the host");
    }
}

TEST_F(PatchTransfer, AQueuedWriteReturnsAtOnceAndAnnouncesTheList)
{
    ASSERT_TRUE(ConnectForPatches());
    const Block bytes = Make("Queued", "", 0x02000045);
    DevicePatch patch = Decoded(bytes, 12);
    EXPECT_TRUE(controller->WritePatch(&patch, false, true, 0, true));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }));
    EXPECT_EQ(PedalState().memory[12], Vec(bytes));
    EXPECT_EQ(SentCodes(), (std::vector<int> { kDisableAudio, kDump, kEnableAudio }));
}

TEST_F(PatchTransfer, TheWholeListWritesTheFlaggedEntriesInNumberOrder)
{
    ASSERT_TRUE(ConnectForPatches());
    // Entries 5, 9 and 40 take new contents and numbers that differ from their places, as
    // the patch page leaves them after moving patches.
    std::map<uint32_t, Block> wanted;
    {
        std::lock_guard<std::mutex> lock(controller->patchListMutex);
        for (uint32_t slot : { 40u, 5u, 9u })
        {
            wanted[slot] = Make("Moved " + std::to_string(slot), "", 0x02000046 + slot);
            controller->patchInfo.patches[slot] = Decoded(wanted[slot], 1000 + slot);
        }
    }
    EXPECT_TRUE(controller->WritePatch(nullptr, false, true, 0, false));

    EXPECT_EQ(SentCodes(), (std::vector<int> { kDisableAudio, kDump, kDump, kDump, kEnableAudio }));
    const auto dumps = SentMatching(Messages::Patch_AdvancedDumpRep);
    ASSERT_EQ(dumps.size(), 3u);
    // The bank and the patch within it: 5 is 1/1, 9 is 2/1, 40 is 10/0.
    EXPECT_EQ(std::vector<int>({ dumps[0][7], dumps[0][9] }), std::vector<int>({ 1, 1 }));
    EXPECT_EQ(std::vector<int>({ dumps[1][7], dumps[1][9] }), std::vector<int>({ 2, 1 }));
    EXPECT_EQ(std::vector<int>({ dumps[2][7], dumps[2][9] }), std::vector<int>({ 10, 0 }));
    const auto memory = PedalState().memory;
    for (const auto& [slot, bytes] : wanted)
        EXPECT_EQ(memory[slot], Vec(bytes)) << slot;
    for (const auto& entry : controller->GetPatchInfo().patches)
        EXPECT_EQ(entry.writePending, 0) << entry.number;
    EXPECT_TRUE(pedal.Area<ModesArea>().Get().audioEnabled);
}

TEST_F(PatchTransfer, APatchListIsWrittenOnItsOwnThreadAndReadBack)
{
    ASSERT_TRUE(ConnectForPatches());
    std::vector<DevicePatch> list;
    for (uint32_t slot : { 20u, 21u, 22u })
        list.push_back(Decoded(Make("List " + std::to_string(slot), "memo", 0x02000050 + slot), slot));
    controller->WritePatch(list);
    list.clear(); // the thread works on its own copy

    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }));
    EXPECT_EQ(SentCodes(), (std::vector<int> { kDisableAudio, kDump, kDump, kDump, kEnableAudio }));
    controller->loadPatches();
    const auto info = controller->GetPatchInfo();
    const auto memory = PedalState().memory;
    for (uint32_t slot : { 20u, 21u, 22u })
    {
        EXPECT_EQ(Stored(info.patches[slot]), Vec(Make("List " + std::to_string(slot), "memo", 0x02000050 + slot)));
        EXPECT_EQ(memory[slot], Stored(info.patches[slot]));
    }
}

TEST_F(PatchTransfer, PatchFilesAreWrittenIntoTheirSlots)
{
    TempHome home;
    ASSERT_TRUE(ConnectForPatches());
    auto fileWith = [&](const std::string& name, const Block& bytes) {
        const auto file = home.folder().getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        return file;
    };
    // A file holds the block as the pool saved it: its stated size, no padding.
    const Block single = Make("File one", "", 0x02000060, 0);
    controller->WritePatch(fileWith("one.vptc", single), 30, false, 0);
    auto expected = Vec(single);
    expected.resize(512, 0);
    EXPECT_EQ(PedalState().memory[30], expected);
    EXPECT_EQ(controller->GetPatchInfo().patches[30].name, "File one");

    std::vector<juce::File> files { fileWith("a.vptc", Make("File A", "", 0x02000061, 0)),
                                    fileWith("b.vptc", Make("File B", "", 0x02000062, 0)) };
    controller->WritePatch(files, { 41, 42 });
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }));
    EXPECT_EQ(controller->GetPatchInfo().patches[41].name, "File A");
    EXPECT_EQ(controller->GetPatchInfo().patches[42].name, "File B");
    auto b = Vec(Make("File B", "", 0x02000062, 0));
    b.resize(512, 0);
    EXPECT_EQ(PedalState().memory[42], b);
}

TEST_F(PatchTransfer, PatchFilesWrittenInPartAreToldByTheFilesNotWritten)
{
    // Three files for slots 97 to 99. Before their write's turn comes, the list is read
    // again and the read of slot 99 is lost: the third file's entry has gone. The user hears
    // of that file, not of the two the pedal holds.
    TempHome home;
    ASSERT_TRUE(ConnectForPatches());
    std::vector<juce::File> files;
    std::vector<Block> blocks;
    for (const char* name : { "a", "b", "c" })
    {
        blocks.push_back(Make(std::string("File ") + name, "", 0x02000064, 0));
        files.push_back(home.folder().getChildFile(std::string(name) + ".vptc"));
        ASSERT_TRUE(files.back().replaceWithData(blocks.back().data(), blocks.back().size()));
    }
    const auto before = PedalState().memory;
    Gate asked;
    controller->PostPatchWrite(controller->GetConnectionSerial(), { "read again" }, [&] {
        if (!asked.Wait(30s))
            return false;
        PedalReaction lost;
        lost.drop = true;
        lost.after = 99;
        lost.times = 1;
        pedal.Script(Messages::Patch_AdvancedDumpReq, lost);
        try
        {
            controller->loadPatches();
        }
        catch (const std::exception&)
        {
            // The read ends at the lost slot; the list holds the slots read before it.
        }
        return true;
    });
    controller->WritePatch(files, { 97, 98, 99 });
    asked.Open();
    ASSERT_TRUE(controller->WaitForPatchWrites(60000));
    auto told = [&] {
        std::vector<std::string> texts;
        for (const auto& notice : delegate.Notices())
            if (notice.rfind("PatchWritesNotMade", 0) == 0)
                texts.push_back(notice);
        return texts;
    };
    ASSERT_TRUE(WaitFor([&] { return !told().empty(); }));
    ASSERT_TRUE(Settled());

    EXPECT_EQ(told(), std::vector<std::string> { "PatchWritesNotMade [c.vptc]" });
    auto expected = before;
    for (size_t k = 0; k < 2; ++k)
    {
        expected[97 + k] = Vec(blocks[k]);
        expected[97 + k].resize(512, 0);
    }
    EXPECT_EQ(PedalState().memory, expected);
}

TEST_F(PatchTransfer, BadFilesAndSlotsWriteNothing)
{
    TempHome home;
    ASSERT_TRUE(ConnectForPatches());
    const auto garbage = home.folder().getChildFile("garbage.vptc");
    ASSERT_TRUE(garbage.replaceWithText("not a patch"));
    const auto good = home.folder().getChildFile("good.vptc");
    const Block bytes = Make("Good", "", 0x02000063, 0);
    ASSERT_TRUE(good.replaceWithData(bytes.data(), bytes.size()));
    const auto before = PedalState().memory;

    EXPECT_NE(EngineTest::ErrorOf([&] { controller->WritePatch(garbage, 3, false, 0); }), "(no error)");
    EXPECT_NE(EngineTest::ErrorOf([&] { controller->WritePatch(home.folder().getChildFile("missing"), 3, false, 0); }),
              "(no error)");
    EXPECT_NE(EngineTest::ErrorOf([&] { controller->WritePatch(good, 100, false, 0); }), "(no error)");
    std::vector<juce::File> files { good, good };
    controller->WritePatch(files, { 4 }); // fewer slots than files
    DevicePatch outside = Decoded(bytes, 100);
    EXPECT_FALSE(controller->WritePatch(&outside, false, true, 0, false));

    ASSERT_TRUE(Settled());
    EXPECT_TRUE(SentMatching(Messages::Patch_AdvancedDumpRep).empty());
    EXPECT_EQ(PedalState().memory, before);
    EXPECT_EQ(delegate.Count("PatchListUpdated"), 0u);
}

TEST_F(PatchTransfer, IncompatiblePatchesAreRefused)
{
    ASSERT_TRUE(ConnectForPatches());
    struct Case
    {
        const char* what;
        std::function<void(Support&)> change;
        bool fits;
    };
    const Case cases[] = {
        { "the pedal's own kind", [](Support&) {}, true },
        { "no common flag", [](Support& s) { s.flags = 0x4; }, false },
        { "no common mask bit", [](Support& s) { s.mask = 0x2; }, false },
        { "a later version", [](Support& s) { s.version = 12; }, false },
        { "a higher level on its only bit", [](Support& s) { s.levels[0] = 1; }, false },
        { "a higher level on a bit the pedal lacks", [](Support& s) { s.mask = 0x3; s.levels[1] = 9; }, true },
    };
    const Block bytes = Make("Foreign", "", 0x02000064);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DevicePatch patch = Decoded(bytes, 8);
        c.change(patch.support);
        EXPECT_EQ(controller->IsPatchCompatible(&patch), c.fits);
    }
    const auto before = controller->GetPatchInfo().patches[8];
    DevicePatch foreign = Decoded(Make("Foreign", "", 0x02000064, 512, 0x2), 8);
    EXPECT_FALSE(controller->WritePatch(&foreign, false, true, 0, false));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(controller->GetPatchInfo().patches[8].name, before.name);
    EXPECT_EQ(Stored(controller->GetPatchInfo().patches[8]), Stored(before));
}

TEST_F(PatchTransfer, SelectingByNumberSendsBankSelectAndProgramChange)
{
    ASSERT_TRUE(ConnectForPatches());
    EXPECT_EQ(SelectOnPedal(5 + 128 * 4), "(no error)");
    // 517 with 4 per bank: bank 129 (MSB 1, LSB 1), program 1. The pedal has no such patch,
    // so its selection stays; the controller follows what the pedal echoed.
    EXPECT_EQ(Sent()[0], (Bytes { 0xB0, 0x00, 0x01 }));
    EXPECT_EQ(Sent()[1], (Bytes { 0xB0, 0x20, 0x01 }));
    EXPECT_EQ(Sent()[2], (Bytes { 0xC0, 0x01 }));

    pedal.Transcript().Clear();
    EXPECT_EQ(SelectOnPedal(6), "(no error)");
    EXPECT_EQ(PedalState().selected, 6u);
    EXPECT_EQ(controller->GetPatchInfo().selected, 6);
    EXPECT_EQ(controller->editingPatchNumber.load(), 6u);
    // The edit buffer of the new selection is read off the input thread, then announced.
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FX_EditPatchDumpReq, 20s).has_value());
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("HwParamsReceived 7") == 2; }));

    // The same patch again: only the unedited copy is refreshed.
    pedal.Transcript().Clear();
    EXPECT_EQ(SelectOnPedal(6), "(no error)");
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(pedal.Transcript().WaitFor(Messages::FX_EditPatchDumpReq, 50ms).has_value());
    EXPECT_EQ(delegate.Count("HwParamsReceived 7"), 2u);
}

TEST_F(PatchTransfer, SelectingWithoutBanksFailsAtOnceAndSendsNothing)
{
    Patches().Change([](PedalPatches& p) { p.patchesPerBank = 0; });
    ASSERT_TRUE(ConnectForPatches(false));
    EXPECT_EQ(SelectOnPedal(3), "ERROR executing command : Patch Select Editor - Error");
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(controller->GetPatchInfo().selected, -1);
}

TEST_F(PatchTransfer, SelectPatchLoadsTheBlockIntoTheEditBuffer)
{
    ASSERT_TRUE(ConnectForPatches());
    const Block bytes = Make("Audition", "", 0x02000070);
    DevicePatch patch = Decoded(bytes, 3);
    controller->SelectPatch(&patch);
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_SelectPatch, 20s).has_value());
    ASSERT_TRUE(Settled());
    EXPECT_EQ(PedalState().editBuffer, Vec(bytes));
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(PatchTransfer, ANameOnlyWriteSendsTenCharactersPaddedWithSpaces)
{
    ASSERT_TRUE(ConnectForPatches());
    DevicePatch patch = Decoded(Make("Short", "", 0x02000071), 0);
    EXPECT_TRUE(controller->WritePatch(&patch, true, true, 0, false));
    const auto changes = SentMatching(Messages::Patch_ChangeParam2);
    ASSERT_EQ(changes.size(), 10u);
    const std::string expected = "Short     ";
    for (size_t i = 0; i < changes.size(); ++i)
    {
        SCOPED_TRACE(i);
        // 64 20, kind 0, module 95 (second generation, embedded), index, value.
        EXPECT_EQ(changes[i][5], 0x20);
        EXPECT_EQ(changes[i][7], 95);
        EXPECT_EQ(changes[i][8], i);
        EXPECT_EQ(changes[i][9], static_cast<uint8_t>(expected[i]));
    }
    EXPECT_EQ(ParsingUtils::ReadString(PedalState().editBuffer.data() + 26, 10), "Short     ");
    EXPECT_TRUE(SentMatching(Messages::Patch_AdvancedDumpRep).empty());

    // A longer name is cut to ten characters.
    pedal.Transcript().Clear();
    patch.name = "Much Longer Name";
    EXPECT_TRUE(controller->WritePatch(&patch, true, true, 0, false));
    EXPECT_EQ(SentMatching(Messages::Patch_ChangeParam2).size(), 10u);
    EXPECT_EQ(ParsingUtils::ReadString(PedalState().editBuffer.data() + 26, 10), "Much Longe");
}

TEST_F(PatchTransfer, AListWriteWhileTheEditorIsOpenWritesNothingAndAnnouncesNothing)
{
    ASSERT_TRUE(ConnectForPatches());
    controller->editorActive = true;
    const auto before = PedalState();
    std::vector<DevicePatch> list { Decoded(Make("One", "", 0x02000072), 1), Decoded(Make("Two", "", 0x02000073), 2) };
    controller->WritePatch(list);
    ASSERT_TRUE(WaitFor([&] { return controller->GetLastErrorString().find("the editor is open") != std::string::npos; }));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(PedalState().editBuffer, before.editBuffer);
    EXPECT_EQ(PedalState().memory, before.memory);
    EXPECT_EQ(delegate.Count("PatchListUpdated"), 0u);
}

TEST_F(PatchTransfer, WithTheEditorOpenOnePatchGoesIntoTheEditBufferWithTheControlsLocked)
{
    ASSERT_TRUE(ConnectForPatches());
    controller->editorActive = true;
    const Block bytes = Make("Imported", "", 0x02000074);
    DevicePatch patch = Decoded(bytes, 4);
    const auto before = PedalState().memory;
    EXPECT_TRUE(controller->WritePatch(&patch, false, true, 0, false));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }));
    // Disable UI, the dump, Enable UI.
    EXPECT_EQ(SentCodes(), (std::vector<int> { 0x64, kDump, 0x64 }));
    EXPECT_EQ(PedalState().editBuffer, Vec(bytes));
    EXPECT_EQ(PedalState().memory, before);
    EXPECT_TRUE(pedal.Area<ModesArea>().Get().uiEnabled);
    EXPECT_EQ(controller->GetPatchInfo().patches[4].writePending, 0);

    // Nothing flagged: no dump goes out, not even the one of the run before.
    pedal.Transcript().Clear();
    controller->ExecuteCommand(Describe(TWCommand::PatchImportClipboard));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(SentCodes(), (std::vector<int> { 0x64, 0x64 }));
}

TEST_F(PatchTransfer, ARefusedWriteFailsKeepsTheListAndSwitchesTheAudioBackOn)
{
    struct Case
    {
        const char* what;
        PedalReaction reaction;
        const SysExMessage& refused;
        std::vector<int> codes;
        bool audioOn;
    };
    PedalReaction refuseFirstDump = Refusing(8, 1);
    PedalReaction refuseSecondDump = Refusing(8, 1);
    refuseSecondDump.after = 1;
    const Case cases[] = {
        { "audio cannot be switched off", Refusing(13, 1), Messages::DisableAudioProcess, { kDisableAudio }, true },
        { "the first dump is refused", refuseFirstDump, Messages::Patch_AdvancedDumpRep, { kDisableAudio, kDump, kEnableAudio }, true },
        { "the second dump is refused", refuseSecondDump, Messages::Patch_AdvancedDumpRep,
          { kDisableAudio, kDump, kDump, kEnableAudio }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        controller.reset();
        pedal.ClearScripts();
        ASSERT_TRUE(ConnectForPatches());
        std::map<uint32_t, Block> wanted;
        {
            std::lock_guard<std::mutex> lock(controller->patchListMutex);
            for (uint32_t slot : { 2u, 3u })
            {
                wanted[slot] = Make("New " + std::to_string(slot), "", 0x02000080 + slot);
                controller->patchInfo.patches[slot] = Decoded(wanted[slot], 1000 + slot);
            }
        }
        const auto before = PedalState().memory;
        pedal.Script(c.refused, c.reaction);

        EXPECT_NE(EngineTest::ErrorOf([&] { controller->WritePatch(nullptr, false, true, 0, false); }), "(no error)");
        // The closing request may still be on its way when the write has failed.
        WaitFor([&] { return SentCodes() == c.codes; }, 20s);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(SentCodes(), c.codes);
        EXPECT_EQ(pedal.Area<ModesArea>().Get().audioEnabled, c.audioOn);
        EXPECT_EQ(delegate.Count("PatchListUpdated"), 0u);
        // The patch the pedal refused is not in its memory and stays flagged.
        EXPECT_EQ(PedalState().memory[3], before[3]);
        EXPECT_EQ(controller->GetPatchInfo().patches[3].writePending, 1);
    }
}

TEST_F(PatchTransfer, ALostDumpStillGivesTheAudioAndControlsBackAndKeepsItsPatchFlagged)
{
    EngineTest::ScopedTimings shortTimeout { WithShortCommandTimeout() };
    PedalReaction lost;
    lost.drop = true;
    lost.times = 1;

    // The whole list: the first patch arrives, the second dump is lost on the way.
    ASSERT_TRUE(ConnectForPatches());
    {
        std::lock_guard<std::mutex> lock(controller->patchListMutex);
        for (uint32_t slot : { 2u, 3u })
            controller->patchInfo.patches[slot] = Decoded(Make("New " + std::to_string(slot), "", 0x020000A0 + slot), 1000 + slot);
    }
    const auto before = PedalState().memory;
    PedalReaction lostSecond = lost;
    lostSecond.after = 1;
    pedal.Script(Messages::Patch_AdvancedDumpRep, lostSecond);
    EXPECT_NE(EngineTest::ErrorOf([&] { controller->WritePatch(nullptr, false, true, 0, false); }), "(no error)");
    ASSERT_TRUE(WaitFor([&] { return pedal.Area<ModesArea>().Get().audioEnabled; }, 10s));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(SentCodes(), (std::vector<int> { kDisableAudio, kDump, kDump, kEnableAudio }));
    EXPECT_EQ(PedalState().memory[2], Vec(Make("New 2", "", 0x020000A2)));
    EXPECT_EQ(PedalState().memory[3], before[3]);
    EXPECT_EQ(controller->GetPatchInfo().patches[2].writePending, 0);
    EXPECT_EQ(controller->GetPatchInfo().patches[3].writePending, 1);
    EXPECT_EQ(delegate.Count("PatchListUpdated"), 0u);

    // The editor's import into the edit buffer, with the pedal's controls locked; the list
    // read again, so the patch still flagged above is not the one imported.
    controller->Shutdown();
    controller.reset();
    pedal.ClearScripts();
    ASSERT_TRUE(ConnectForPatches());
    controller->editorActive = true;
    const auto buffer = PedalState().editBuffer;
    DevicePatch patch = Decoded(Make("Not There", "", 0x020000A5), 6);
    pedal.Script(Messages::Patch_AdvancedDumpRep, lost);
    EXPECT_TRUE(controller->WritePatch(&patch, false, true, 0, false));
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpRep, 5s).has_value());
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::EnableUI, 10s).has_value());
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(pedal.Area<ModesArea>().Get().uiEnabled);
    EXPECT_EQ(PedalState().editBuffer, buffer);
    EXPECT_EQ(controller->GetPatchInfo().patches[6].writePending, 1);
    EXPECT_EQ(delegate.Count("PatchListUpdated"), 0u);
}

TEST_F(PatchTransfer, AWriteOnlyLeavesNothingFlaggedForTheNextImport)
{
    ASSERT_TRUE(ConnectForPatches());
    const Block written = Make("Write Only", "", 0x020000B0);
    DevicePatch first = Decoded(written, 7);
    EXPECT_TRUE(controller->WritePatch(&first, false, false, 0, false));
    EXPECT_EQ(PedalState().memory[7], Vec(written));
    EXPECT_EQ(controller->GetPatchInfo().patches[7].writePending, 0);

    // A paste into the editor afterwards imports the patch asked for, not the one before.
    pedal.Transcript().Clear();
    controller->editorActive = true;
    const Block pasted = Make("Pasted", "", 0x020000B1);
    DevicePatch second = Decoded(pasted, 12);
    EXPECT_TRUE(controller->WritePatch(&second, false, true, 0, false));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }));
    const auto dumps = SentMatching(Messages::Patch_AdvancedDumpRep);
    ASSERT_EQ(dumps.size(), 1u);
    // 12 is patch 0 of bank 3.
    EXPECT_EQ(std::vector<int>({ dumps[0][7], dumps[0][9] }), std::vector<int>({ 3, 0 }));
    EXPECT_EQ(PedalState().editBuffer, Vec(pasted));
    EXPECT_EQ(controller->GetPatchInfo().patches[12].writePending, 0);
}

TEST_F(PatchTransfer, TheWholeListIsRefusedWhileTheEditorIsOpen)
{
    ASSERT_TRUE(ConnectForPatches());
    {
        std::lock_guard<std::mutex> lock(controller->patchListMutex);
        for (uint32_t slot : { 5u, 9u })
            controller->patchInfo.patches[slot] = Decoded(Make("Moved " + std::to_string(slot), "", 0x020000C0 + slot), 1000 + slot);
    }
    controller->editorActive = true;
    const auto before = PedalState();

    EXPECT_FALSE(controller->WritePatch(nullptr, false, true, 0, true));
    EXPECT_NE(controller->GetLastErrorString().find("the editor is open"), std::string::npos)
        << controller->GetLastErrorString();
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(PedalState().editBuffer, before.editBuffer);
    EXPECT_EQ(PedalState().memory, before.memory);
    EXPECT_EQ(delegate.Count("PatchListUpdated"), 0u);
    // Nothing is left flagged for the editor's next import to take instead of its own patch.
    for (const auto& entry : controller->GetPatchInfo().patches)
        EXPECT_EQ(entry.writePending, 0) << entry.number;
}

TEST_F(PatchTransfer, AWriteInterruptedByUnpluggingReportsNoSuccessAndLeavesNoList)
{
    EngineTest::ScopedTimings shortTimeout { WithShortCommandTimeout() };
    ASSERT_TRUE(ConnectForPatches());
    std::vector<DevicePatch> list;
    for (uint32_t slot : { 50u, 51u, 52u })
        list.push_back(Decoded(Make("Lost " + std::to_string(slot), "", 0x02000090 + slot), slot));
    const auto before = PedalState().memory;
    // The second patch is never answered: the cable is pulled while it travels.
    PedalReaction lost;
    lost.drop = true;
    lost.after = 1;
    pedal.Script(Messages::Patch_AdvancedDumpRep, lost);
    controller->WritePatch(list);
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpRep, 5s, 0).has_value());
    ASSERT_TRUE(WaitFor([&] { return SentMatching(Messages::Patch_AdvancedDumpRep).size() == 2; }));
    pedal.Unplug();

    ASSERT_TRUE(WaitFor([&] { return controller->GetState() == Disconnected; }, 10s));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(delegate.Count("PatchListUpdated"), 0u);
    EXPECT_TRUE(controller->GetPatchInfo().patches.empty());
    const auto memory = PedalState().memory;
    EXPECT_EQ(memory[50], Vec(Make("Lost 50", "", 0x020000C2)));
    EXPECT_EQ(memory[51], before[51]);
    EXPECT_EQ(memory[52], before[52]);
}

TEST_F(PatchTransfer, ADelegateHearingTheListInTurnMayWaitForThePedal)
{
    // A page that reads from the pedal when the list changes: in turn means on the
    // notifying thread, which must not be the one that delivers the pedal's answers.
    std::mutex mutex;
    std::string answered = "not called";
    delegate.onNotice = [&](const std::string& notice) {
        if (notice != "PatchListUpdated")
            return;
        const auto error = EngineTest::ErrorOf([&] { controller->ExecuteCommand(Describe(TWCommand::PatchInfo)); });
        std::lock_guard<std::mutex> lock(mutex);
        answered = error;
    };
    ASSERT_TRUE(ConnectForPatches());
    controller->editorActive = true;
    DevicePatch patch = Decoded(Make("In Turn", "", 0x02000075), 4);
    EXPECT_TRUE(controller->WritePatch(&patch, false, true, 0, true));
    ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == 1; }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(answered, "(no error)");
}

namespace
{
// The patch a queued full write of slot 3 stored in the list, whose dump the pedal lost.
Block LostThree()
{
    return Make("Lost Three", "", 0x020000D3);
}
} // namespace

class PatchTransferAfterALostWrite : public PatchTransfer
{
protected:
    // Connected, with a queued full write of slot 3 whose dump was lost: the list holds the
    // new patch, flagged, and the pedal the old one.
    bool ConnectAndLoseAWrite()
    {
        if (!ConnectForPatches())
            return false;
        before = PedalState().memory;
        PedalReaction lost;
        lost.drop = true;
        lost.times = 1;
        pedal.Script(Messages::Patch_AdvancedDumpRep, lost);
        DevicePatch third = Decoded(LostThree(), 3);
        if (!controller->WritePatch(&third, false, true, 0, true))
            return false;
        const bool ended = WaitFor([&] { return SentCodes().size() >= 3 && pedal.Area<ModesArea>().Get().audioEnabled; }, 10s)
                           && Settled();
        pedal.ClearScripts();
        pedal.Transcript().Clear();
        delegate.Clear();
        return ended && PedalState().memory[3] == before[3] && controller->GetPatchInfo().patches[3].writePending == 1;
    }

    std::vector<std::vector<uint8_t>> before;
};

TEST_F(PatchTransferAfterALostWrite, EachImportTakesThePatchItNamesAndNotTheOneLeftFlagged)
{
    EngineTest::ScopedTimings shortTimeout { WithShortCommandTimeout() };
    ASSERT_TRUE(ConnectAndLoseAWrite());
    controller->editorActive = true;
    struct Case
    {
        uint32_t number;
        int bank;
        int patch;
    };
    // 4 patches to a bank: 12 is patch 0 of bank 3, 14 patch 2 of it.
    const Case cases[] = { { 12, 3, 0 }, { 14, 3, 2 } };
    size_t imports = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.number);
        pedal.Transcript().Clear();
        const Block pasted = Make("Pasted " + std::to_string(c.number), "", 0x020000E0 + c.number);
        DevicePatch patch = Decoded(pasted, c.number);
        EXPECT_TRUE(controller->WritePatch(&patch, false, true, 0, false));
        ++imports;
        ASSERT_TRUE(WaitFor([&] { return delegate.Count("PatchListUpdated") == imports; }));
        ASSERT_TRUE(Settled());
        const auto dumps = SentMatching(Messages::Patch_AdvancedDumpRep);
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(std::vector<int>({ dumps[0][7], dumps[0][9] }), std::vector<int>({ c.bank, c.patch }));
        EXPECT_EQ(PedalState().editBuffer, Vec(pasted));
        EXPECT_EQ(controller->GetPatchInfo().patches[c.number].writePending, 0);
    }
    // The lost write is still to be made.
    EXPECT_EQ(controller->GetPatchInfo().patches[3].writePending, 1);
    EXPECT_EQ(PedalState().memory[3], before[3]);
}

TEST_F(PatchTransferAfterALostWrite, TheNextListWriteWritesThePatchItLostEvenWithNothingMoved)
{
    EngineTest::ScopedTimings shortTimeout { WithShortCommandTimeout() };
    ASSERT_TRUE(ConnectAndLoseAWrite());
    EXPECT_TRUE(controller->WritePatch(nullptr, false, true, 0, false));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(SentCodes(), (std::vector<int> { kDisableAudio, kDump, kEnableAudio }));
    auto expected = before;
    expected[3] = Vec(LostThree());
    EXPECT_EQ(PedalState().memory, expected);
    EXPECT_EQ(controller->GetPatchInfo().patches[3].writePending, 0);
}

// A write applies its change to the live entry and takes back only that change; each
// write names its entry; the entries keep their ids when the list is read again. The
// pedal's memory, the controller's list and what the pedal reported decide.
class PatchTransferLiveEntry : public PatchTransfer
{
protected:
    void SetUp() override
    {
        ports = std::make_shared<HookedPorts>(pedal.Ports());
        ASSERT_TRUE(ConnectForPatches(true, ports));
    }

    void TearDown() override
    {
        ports->SetInputHook(nullptr);
        PatchTransfer::TearDown();
    }

    // The entry with that id as the list holds it now.
    DevicePatch EntryWithId(uint64_t id)
    {
        DevicePatch entry;
        EXPECT_TRUE(controller->GetPatchEntry(id, entry)) << "entry " << id << " has gone";
        return entry;
    }

    // The level the pedal reports for its selected patch, as when the user turns it there.
    juce::MidiMessage LevelNotice(uint32_t level)
    {
        const uint8_t globalModule = controller->IsEmbedded() ? 100 : 10;
        return PatchArea::ParamChangeNotice(true, 0, globalModule, 0, level);
    }

    // The row is the patch the pedal has selected: its level notices change that entry.
    void SelectRow(int32_t row)
    {
        DevicePatch target;
        target.number = static_cast<uint32_t>(row);
        controller->SelectEditingPatch(&target, false, false);
        ASSERT_TRUE(WaitFor([&] { return controller->GetPatchInfo().selected == row; }));
        ASSERT_TRUE(Settled());
    }

    juce::File FileWith(const std::string& name, const Block& bytes)
    {
        const auto file = home.folder().getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        return file;
    }

    static std::string NameIn(const std::vector<uint8_t>& slot)
    {
        return juce::String(ParsingUtils::ReadString(slot.data() + 26, 10)).trimEnd().toStdString();
    }

    TempHome home;
    std::shared_ptr<HookedPorts> ports;
};

TEST_F(PatchTransferLiveEntry, AWriteThePedalDoesNotTakeTakesBackOnlyItsOwnChange)
{
    // While the write waits for the pedal's answer, the user turns the patch's level to 77
    // on the pedal; then the pedal refuses the write, or its answer never comes.
    struct Case
    {
        const char* what;
        PedalReaction reaction;
        // Makes the write of the entry with that id; returns whether it was made.
        std::function<bool(uint64_t)> write;
        std::string name; // the name the write gives the patch
    };
    // The refusal is held until the test has seen what it needs; a lost dump ends at the
    // write's (short) time-out.
    PedalReaction refusedLate = Refusing(3, 1);
    refusedLate.hold = true;
    PedalReaction lost;
    lost.drop = true;
    lost.times = 1;
    const Block fileBytes = Make("From file", "file memo", 0x020000B1, 0);
    const auto file = FileWith("from.vptc", fileBytes);
    const Case cases[] = {
        { "a rename, refused", refusedLate,
          [&](uint64_t id) {
              return controller->WritePatchEntry(id, [](DevicePatch& entry) { entry.name = "Renamed"; });
          },
          "Renamed" },
        { "a rename, its dump lost", lost,
          [&](uint64_t id) {
              return controller->WritePatchEntry(id, [](DevicePatch& entry) { entry.name = "Renamed"; });
          },
          "Renamed" },
        { "a patch file (a level of its own), refused", refusedLate,
          [&](uint64_t id) {
              std::vector<DevicePatch> replaced;
              return controller->WritePatchFilesNow({ file }, { id }, &replaced);
          },
          "From file" },
        { "a patch of the editor, written alone, refused", refusedLate,
          [&](uint64_t id) {
              DevicePatch patch = Decoded(Make("Editor", "", 0x020000B2), 0);
              patch.entryId = id;
              return EngineTest::ErrorOf([&] { controller->WritePatch(&patch, false, false, 0, false); })
                     == "(no error)";
          },
          "Editor" },
    };
    const uint32_t row = 4;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The wait for a held refusal is only a hang detector.
        EngineTest::ScopedTimings shortTimeout { c.reaction.hold ? EngineTest::WhileAnswersAreHeld(WithShortCommandTimeout())
                                                                 : WithShortCommandTimeout() };
        pedal.ClearScripts();
        controller->loadPatches();
        ASSERT_TRUE(Settled());
        SelectRow(row);
        const uint64_t id = controller->PatchEntryId(row);
        const auto before = EntryWithId(id);
        const auto memory = PedalState().memory;
        ASSERT_NE(before.values[DevicePatch::kPatchLevel], 77u);
        pedal.Transcript().Clear();
        delegate.Clear();
        pedal.Script(Messages::Patch_AdvancedDumpRep, c.reaction);

        bool made = true;
        std::thread writer([&] { made = c.write(id); });
        const bool dumpSent = pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpRep, 10s).has_value();
        // The list shows the write's change while the pedal has it: surely while the
        // refusal is held (a lost dump's short time-out may already have passed).
        if (dumpSent && c.reaction.hold)
        {
            EXPECT_EQ(EntryWithId(id).name, c.name);
        }
        pedal.SendNotice(LevelNotice(77));
        const bool reported = WaitFor([&] { return EntryWithId(id).values[DevicePatch::kPatchLevel] == 77u; }, 10s);
        // Now the pedal's refusal comes.
        const bool pedalIdle = pedal.WaitUntilIdle(20s);
        pedal.ReleaseHeld();
        writer.join();
        ASSERT_TRUE(pedalIdle);
        ASSERT_TRUE(dumpSent);
        ASSERT_TRUE(reported);
        ASSERT_TRUE(Settled());

        EXPECT_FALSE(made);
        EXPECT_EQ(PedalState().memory, memory);
        const auto after = EntryWithId(id);
        // The pedal's word stays; the write's own change is gone.
        EXPECT_EQ(after.values[DevicePatch::kPatchLevel], 77u);
        EXPECT_EQ(after.name, before.name);
        EXPECT_EQ(after.memo, before.memo);
        EXPECT_EQ(after.effectIds, before.effectIds);
        EXPECT_EQ(after.writePending, 0);
        EXPECT_EQ(Stored(after), memory[row]);
        EXPECT_EQ(controller->GetPatchInfo().patches[row].entryId, id);
    }
}

TEST_F(PatchTransferLiveEntry, ANoticeThatLandsWhileAWriteChangesItsEntryStays)
{
    const uint32_t row = 6;
    SelectRow(row);
    const uint64_t id = controller->PatchEntryId(row);
    ASSERT_NE(EntryWithId(id).values[DevicePatch::kPatchLevel], 77u);
    const std::string levelHeard = "HwParamsReceived " + std::to_string(kHwChangePatchLevel);
    bool heardInside = false;
    const auto notice = LevelNotice(77);
    // The pedal reports the level just as the write changes the entry. A write that
    // changes a copy of its own hears it there and then stores the copy back over it; one
    // that changes the live entry holds the list meanwhile, and the report waits for it.
    const bool made = controller->WritePatchEntry(id, [&](DevicePatch& entry) {
        entry.name = "Renamed";
        pedal.SendNotice(notice);
        heardInside = eventually([&] { return delegate.Count(levelHeard) > 0; }, 1500ms);
    });
    EXPECT_TRUE(made);
    ASSERT_TRUE(WaitFor([&] { return delegate.Count(levelHeard) > 0; }, 10s));
    ASSERT_TRUE(Settled());
    const auto after = EntryWithId(id);
    EXPECT_EQ(after.values[DevicePatch::kPatchLevel], 77u) << "heard while the entry was changed: " << heardInside;
    EXPECT_EQ(after.name, "Renamed");
    EXPECT_EQ(NameIn(PedalState().memory[row]), "Renamed");
}

TEST_F(PatchTransferLiveEntry, EachFileGoesIntoTheEntryItNamesThoughTheListMovesWhileItIsRead)
{
    const Block first = Make("Drop A", "", 0x020000C1, 0);
    const Block second = Make("Drop B", "", 0x020000C2, 0);
    const auto firstFile = FileWith("a.vptc", first);
    const auto secondFile = FileWith("b.vptc", second);
    const auto list = controller->GetPatchInfo().patches;
    const uint64_t idA = list[5].entryId;
    const uint64_t idB = list[6].entryId;
    const auto memory = PedalState().memory;

    // Row 5 goes below row 20, as a drag on the page does: the rows after it move up. The
    // move lands while the first file is being read.
    std::vector<uint64_t> order;
    for (const auto& entry : list)
        order.push_back(entry.entryId);
    order.erase(order.begin() + 5);
    order.insert(order.begin() + 20, idA);
    std::atomic<bool> moved { false };
    const FileReadGate gate(firstFile, [&] { moved = controller->ReorderPatchList(order); });
    if (!gate.IsUp())
    {
        SkipOrFail("the move during a file's read", "the kernel's file access events need root");
        return;
    }

    std::vector<DevicePatch> replaced;
    const bool made = controller->WritePatchFilesNow({ firstFile, secondFile }, { idA, idB }, &replaced);
    ASSERT_TRUE(gate.Reached());
    ASSERT_TRUE(moved);
    ASSERT_TRUE(Settled());

    EXPECT_TRUE(made);
    auto expected = memory;
    expected[5] = Vec(first);
    expected[5].resize(512, 0);
    expected[6] = Vec(second);
    expected[6].resize(512, 0);
    EXPECT_EQ(PedalState().memory, expected);
    // Each entry holds its file where the move left it; what each write replaced is the
    // patch the pedal held in that slot.
    const auto after = controller->GetPatchInfo().patches;
    EXPECT_EQ(after[20].entryId, idA);
    EXPECT_EQ(after[20].name, "Drop A");
    EXPECT_EQ(after[20].number, 5u);
    EXPECT_EQ(after[5].entryId, idB);
    EXPECT_EQ(after[5].name, "Drop B");
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(Stored(replaced[0]), memory[5]);
    EXPECT_EQ(Stored(replaced[1]), memory[6]);
    EXPECT_EQ(delegate.Count("PatchWritesNotMade"), 0u);
}

TEST_F(PatchTransferLiveEntry, AFileWhoseEntryHasGoneIsNotWrittenAnywhere)
{
    const auto file = FileWith("a.vptc", Make("Nowhere", "", 0x020000C3, 0));
    const auto memory = PedalState().memory;
    std::vector<DevicePatch> replaced;
    EXPECT_FALSE(controller->WritePatchFilesNow({ file }, { 999999 }, &replaced));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(PedalState().memory, memory);
    EXPECT_TRUE(SentMatching(Messages::Patch_AdvancedDumpRep).empty());
}

TEST_F(PatchTransferLiveEntry, EntryIdsSurviveAReReadWhateverAsksForTheListMeanwhile)
{
    struct Case
    {
        const char* what;
        // Runs as each patch of the re-read arrives, before the controller takes it.
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        { "nothing asks", [] {} },
        { "a page reads the list", [&] { controller->GetPatchInfo(); } },
        { "a step asks for a row's id", [&] { controller->PatchEntryId(0); } },
        { "a step copies a row", [&] {
              DevicePatch copy;
              controller->GetPatchCopy(0, copy);
          } },
    };
    // Nothing here is about a time-out: the host's waits for the pedal are only hang
    // detectors, however long a busy machine keeps a reply or the hook's steps.
    EngineTest::ScopedTimings patient { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> ids;
        for (const auto& entry : controller->GetPatchInfo().patches)
            ids.push_back(entry.entryId);
        ASSERT_EQ(ids.size(), 100u);
        std::atomic<int> heard { 0 };
        ports->SetInputHook([&](const juce::MidiMessage& message) {
            if (PedalTranscript::Matches(Messages::Patch_AdvancedDumpRep, message))
            {
                ++heard;
                c.meanwhile();
            }
        });
        controller->loadPatches();
        ports->SetInputHook(nullptr);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(heard.load(), 100);
        std::vector<uint64_t> after;
        for (const auto& entry : controller->GetPatchInfo().patches)
            after.push_back(entry.entryId);
        size_t kept = 0;
        for (size_t i = 0; i < ids.size() && i < after.size(); ++i)
            kept += ids[i] == after[i] ? 1 : 0;
        EXPECT_EQ(kept, 100u);
    }
}

TEST_F(PatchTransferLiveEntry, AChangeMadeDuringARefusedWritesRoundTripStays)
{
    // A patch file goes into row 9; while the pedal takes its time over the dump, a step of
    // the page renames the entry (it changes the live entry, and its block, at once). The
    // pedal then refuses the file: the entry gets back its own content, with the step's
    // name.
    const uint32_t row = 9;
    const uint64_t id = controller->PatchEntryId(row);
    const auto before = EntryWithId(id);
    const auto memory = PedalState().memory;
    const auto file = FileWith("refused.vptc", Make("Refused", "", 0x020000C4, 0));
    // The refusal is held until the step has been made; the wait for it is only a hang
    // detector.
    EngineTest::ScopedTimings patient { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    PedalReaction refusedLate = Refusing(3, 1);
    refusedLate.hold = true;
    pedal.Script(Messages::Patch_AdvancedDumpRep, refusedLate);

    bool made = true;
    std::thread writer([&] {
        std::vector<DevicePatch> replaced;
        made = controller->WritePatchFilesNow({ file }, { id }, &replaced);
    });
    const bool dumpSent = pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpRep, 10s).has_value();
    const bool renamed = controller->ChangePatchEntry(id, [](DevicePatch& entry) {
        entry.name = "Typed";
        entry.UpdateBlock();
    });
    // Now the pedal's refusal comes.
    const bool pedalIdle = pedal.WaitUntilIdle(20s);
    const auto released = pedal.ReleaseHeld();
    writer.join();
    ASSERT_TRUE(pedalIdle);
    EXPECT_EQ(released, 1u) << "the refusal came before the step";
    ASSERT_TRUE(dumpSent);
    ASSERT_TRUE(renamed);
    ASSERT_TRUE(Settled());

    EXPECT_FALSE(made);
    EXPECT_EQ(PedalState().memory, memory);
    const auto after = EntryWithId(id);
    EXPECT_EQ(after.name, "Typed");
    EXPECT_EQ(after.memo, before.memo);
    EXPECT_EQ(after.effectIds, before.effectIds);
    EXPECT_EQ(after.values, before.values);
    auto expected = before;
    expected.name = "Typed";
    expected.UpdateBlock();
    EXPECT_EQ(Stored(after), Stored(expected));
}

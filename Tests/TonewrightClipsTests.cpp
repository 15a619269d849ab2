// Clips against the virtual pedal: cutting them from the selected patch, reading them
// back, the insertion rules and pasting. Patch blocks and clip files are laid out by the
// fixtures here; every unit record is derived from its effect id alone, so the block a
// paste should give is built from its slot list the same way and compared byte for byte.
#include "Device/ClipFile.h"
#include "VirtualPedal/Areas/FxArea.h"
#include "VirtualPedal/Areas/SupportArea.h"
#include "VirtualPedal/PedalNotices.h"

#include "ClipFixture.h"
#include "OversizeFiles.h"
#include "PatchTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <thread>

namespace
{
using Block = PatchFixture::Bytes;

// Effect ids the slot lists are built from. Beside them a list uses 0 for an empty slot and 1 for
// the second slot of the two-slot unit before it, so { kTwoSlot, 1, kB } is two units in three
// slots. The rule tests also use other ids that share the looper's or the tempo unit's top byte.
constexpr uint32_t kA = 0x01000010;
constexpr uint32_t kB = 0x07000016;
constexpr uint32_t kC = 0x08000020;
constexpr uint32_t kD = 0x03000012;
constexpr uint32_t kE = 0x05000015;
constexpr uint32_t kF = 0x06000018;
constexpr uint32_t kG = 0x09000019;
constexpr uint32_t kTwoSlot = 0x02000011;
constexpr uint32_t kLooper = 0x1F000010;
constexpr uint32_t kTempo = 0x1E000010;

// Unit marks in the patch values take one bit per slot, slot 0 lowest: bit(0) | bit(2) is 5. The
// slot must stay below 32, since a wider shift of a 32-bit value is undefined.
uint32_t bit(unsigned slot)
{
    return 1u << slot;
}

Block recordFor(uint32_t id)
{
    // Ids 0 and 1 are placeholders, so their records get 0 as the first argument where an effect
    // gets 1. The low byte of the id goes in as a value too: kB gives { 0x16, 3, 4 }.
    return PatchFixture::unitRecord(id > 1 ? 1 : 0, id, { id & 0xFF, 3, 4 });
}

// A second-generation, embedded-form patch block with these slots and patch values.
Block patchBlock(const std::vector<uint32_t>& ids, std::vector<uint32_t> values = {})
{
    PatchFixture::Fields f;
    // These flags and this mask equal the defaults of clipOf, which is why a default clip suits a
    // patch built here. The compatibility cases depend on the two staying equal.
    f.flags = 2;
    f.mask = 1;
    f.name = "Clip Src";
    f.slotIds = ids;
    Block records;
    for (uint32_t id : ids)
        records += recordFor(id);
    // A short list is filled up with zeros, and the default argument gives 26 of them, so a test
    // sets just the marks it is about.
    values.resize(26, 0);
    f.chunks = PatchFixture::chunk("TXE1", PatchFixture::padded("memo")) + PatchFixture::chunk("TXJ1", PatchFixture::padded("memo"))
               + PatchFixture::chunk("EDTB", records)
               + PatchFixture::chunk("PRM2", PatchFixture::pack(values, TOTAL_COMP_BIT_TABLE_GEN2, 32));
    return PatchFixture::build(f);
}

// The clip file as the format lays it out.
Block clipFile(uint32_t flags, uint64_t mask, const std::string& name, const std::vector<uint32_t>& ids)
{
    std::vector<Block> records;
    for (uint32_t id : ids)
        records.push_back(recordFor(id));
    return ClipFixture::file(flags, mask, name, records, ids);
}

// A clip held in memory, one record and one id per slot. effectRecords stays empty, so a test that
// wants the modules themselves judged has to add them.
ClipboardData clipOf(const std::vector<uint32_t>& ids, uint32_t flags = 2, uint64_t mask = 1)
{
    ClipboardData clip;
    clip.supportFlags = flags;
    clip.supportMask = mask;
    clip.name = "clip";
    for (uint32_t id : ids)
    {
        const Block r = recordFor(id);
        // The memory block is built from pointer and size and copies the bytes, so the record may
        // go out of scope after each round.
        clip.unitRecords.emplace_back(r.data(), r.size());
    }
    clip.effectIds = ids;
    return clip;
}

Block fileBytes(const juce::File& file)
{
    // A file that cannot be loaded leaves the block empty, and the comparison in the test then
    // fails on the contents.
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return PatchFixture::bytesOf(data);
}
} // namespace

// Fixture for clips against a connected pedal. A paste test runs in a fixed order: SelectPatch,
// HoldTheTransfer, InsertClipboard, a look at SelectedBlock, then LetTheTransferGo. Tests that
// expect a refusal leave out the holding, as no transfer should start.
class TonewrightClips : public PatchTest
{
protected:
    // Puts the block into patch 0, connects, loads the list and selects patch 0.
    bool SelectPatch(const Block& block)
    {
        // The pedal's memory is filled before connecting, so the block is already there when the
        // host loads the list.
        Patches().Change([&](PedalPatches& p) { p.memory[0] = PatchTestBlocks::Vec(block); });
        if (!ConnectForPatches())
            return false;
        controller->ExecuteCommand(Describe(TWCommand::SupportVfm));
        const std::string error = SelectOnPedal(0);
        if (error != "(no error)")
        {
            // Records the reason without leaving the helper; the false returned next is what stops
            // the test, through the caller's ASSERT_TRUE.
            ADD_FAILURE() << "selecting: " << error;
            return false;
        }
        // The selection reads the pedal's edit buffer into the patch on a thread of its own;
        // a paste must not race with it.
        const std::string selected = "HwParamsReceived " + std::to_string(kHwChangePatchSelected);
        const bool settled = WaitFor([&] { return delegate.Count(selected) == 1; }) && Settled();
        // Cleared last, so that the counts in the tests, such as exactly one dump sent, hold
        // nothing from connecting and selecting.
        pedal.Transcript().Clear();
        delegate.Clear();
        return settled;
    }

    DevicePatch Selected()
    {
        // EXPECT_GE does not stop the function. With nothing selected, the negative index turns
        // into a huge size_t and at() throws instead of reading outside the list.
        const auto info = controller->GetPatchInfo();
        EXPECT_GE(info.selected, 0);
        return info.patches.at(static_cast<size_t>(info.selected));
    }

    // The pedal keeps its answer to the start of the transfer that follows a paste until
    // the test lets it go (LetTheTransferGo), so that the patch is seen as the paste left
    // it, before the selection reads the pedal again. The host's waits are only hang
    // detectors meanwhile.
    void HoldTheTransfer()
    {
        // The longer waits have to be in force before the paste starts its transfer, so this is
        // called ahead of InsertClipboard.
        patient.emplace(EngineTest::WhileAnswersAreHeld(Timings::Get()));
        PedalReaction held;
        held.hold = true;
        // One answer is held, which is the number LetTheTransferGo insists on releasing.
        held.times = 1;
        pedal.Script(Messages::DisableUI, held);
    }
    ::testing::AssertionResult LetTheTransferGo()
    {
        // Two waits precede the release: first the message must have reached the pedal, then the
        // pedal must have finished handling it. Releasing any earlier could find no held answer
        // yet, and the count below would be 0 instead of 1.
        if (!pedal.Transcript().WaitFor(Messages::DisableUI, std::chrono::seconds(20)).has_value())
            return ::testing::AssertionFailure() << "the transfer did not start";
        if (!pedal.WaitUntilIdle(std::chrono::seconds(20)))
            return ::testing::AssertionFailure() << "the pedal did not take the transfer's start";
        const auto released = pedal.ReleaseHeld();
        if (released != 1)
            return ::testing::AssertionFailure() << released << " answers were held";
        return ::testing::AssertionSuccess();
    }
    // Kept in the fixture and not in HoldTheTransfer, because the timings must outlast that call.
    // It is empty in tests that hold nothing.
    std::optional<EngineTest::ScopedTimings> patient;

    // Selected returns a copy; that temporary lives until the end of the full expression, long
    // enough for bytesOf to build its own bytes from the block.
    Block SelectedBlock() { return PatchFixture::bytesOf(*Selected().block); }

    // Has to stay above folder: members are initialised in order of declaration, and folder looks
    // up the home directory in its initialiser, after TempHome has been constructed.
    TempHome home;
    juce::File folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("clips");
};

TEST_F(TonewrightClips, CutsUnitsOfTheSelectedPatchIntoAFile)
{
    ASSERT_TRUE(SelectPatch(patchBlock({ kTwoSlot, 1, kB, kLooper, 0, 0, 0, 0, 0 })));
    const juce::File file = folder.getChildFile("cut.vpcd");

    // Units 0 and 1: the two-slot unit and the one after it, three slots.
    const juce::File written = controller->SaveClipboardFile(file, "Twelve chars", 0, 2);
    EXPECT_EQ(written, file);
    // The name is cut to ten characters: "Twelve chars" becomes "Twelve cha". Flags 2 and mask 1
    // are those of the patch the units came from.
    const Block expected = clipFile(2, 1, "Twelve cha", { kTwoSlot, 1, kB });
    // 32 bytes, then three records of 24 and three ids of 4 bytes, 116 in all. Checking the
    // expected size first guards against a fixture that is itself laid out wrongly.
    ASSERT_EQ(expected.size(), 32u + 3 * 24 + 12);
    EXPECT_EQ(fileBytes(file), expected);

    ClipboardData read;
    ASSERT_TRUE(controller->ReadClipboardFile(file, read));
    EXPECT_EQ(read.name, "Twelve cha");
    EXPECT_EQ(read.effectIds, (std::vector<uint32_t> { kTwoSlot, 1, kB }));
    ASSERT_EQ(read.unitRecords.size(), 3u);
    // The last of the three records, so a wrong stride between records would show here.
    EXPECT_EQ(PatchFixture::bytesOf(read.unitRecords[2]), recordFor(kB));
    // No model record is known for the served pedal, so nothing resolves.
    EXPECT_TRUE(read.effectRecords.empty());
}

TEST_F(TonewrightClips, ARangePastTheLastUnitStopsThere)
{
    ASSERT_TRUE(SelectPatch(patchBlock({ kA, kB, kLooper })));
    const juce::File file = folder.getChildFile("tail.vpcd");
    // Start 2 is the last of three units and 40 asks for far more than remain, so the clip holds
    // that one unit.
    controller->SaveClipboardFile(file, "tail", 2, 40);
    EXPECT_EQ(fileBytes(file), clipFile(2, 1, "tail", { kLooper }));
}

TEST_F(TonewrightClips, SavingAClipRecordReadsBack)
{
    Build();
    const juce::File file = folder.getChildFile("record.vpcd");
    // The mask has bit 32 set beside its two lowest bits, so a path that kept just 32 bits of it
    // would lose a bit and fail both comparisons. No patch is selected: this overload writes the
    // record it is given.
    ClipboardData clip = clipOf({ kTwoSlot, 1, kC }, 0x6, 0x0000000100000003ull);
    clip.name = "Ten chars!";
    controller->SaveClipboardFile(file, clip);
    EXPECT_EQ(fileBytes(file), clipFile(0x6, 0x0000000100000003ull, "Ten chars!", { kTwoSlot, 1, kC }));

    ClipboardData read;
    ASSERT_TRUE(controller->ReadClipboardFile(file, read));
    EXPECT_EQ(read.supportFlags, 0x6u);
    EXPECT_EQ(read.supportMask, 0x0000000100000003ull);
    EXPECT_EQ(read.name, "Ten chars!");
    EXPECT_EQ(read.effectIds, clip.effectIds);
}

TEST_F(TonewrightClips, NoClipWithoutASelectedPatch)
{
    // Connected, but no patch has been selected. Cutting answers with a default juce::File and
    // leaves no file behind, and the checks and the paste answer false.
    ASSERT_TRUE(ConnectForPatches());
    EXPECT_EQ(controller->SaveClipboardFile(folder.getChildFile("none.vpcd"), "x", 0, 1), juce::File());
    EXPECT_FALSE(folder.getChildFile("none.vpcd").exists());
    ClipboardData clip = clipOf({ kA });
    EXPECT_FALSE(controller->IsClipboardValid(clip));
    EXPECT_FALSE(controller->CanInsertEffect(kA, 0));
    EXPECT_FALSE(controller->InsertClipboard(clip, 0));
}

TEST_F(TonewrightClips, MissingEmptyAndForeignFilesAreNotRead)
{
    Build();
    folder.createDirectory();
    const juce::File empty = folder.getChildFile("empty.vpcd");
    empty.create();
    const juce::File foreign = folder.getChildFile("foreign.vpcd");
    Block bad = clipFile(2, 1, "foreign", { kA, kB });
    // Two units make 32 + 2 * 24 + 2 * 4 = 88 bytes; three fewer leave the last id incomplete.
    bad.resize(bad.size() - 3);
    foreign.replaceWithData(bad.data(), bad.size());

    for (const auto& file : { folder.getChildFile("missing.vpcd"), empty, foreign })
    {
        ClipboardData clip;
        // A name set beforehand shows that a failed read leaves the caller's clip as it was.
        clip.name = "kept";
        EXPECT_FALSE(controller->ReadClipboardFile(file, clip)) << file.getFileName();
        EXPECT_EQ(clip.name, "kept");
        EXPECT_TRUE(clip.unitRecords.empty());
    }
}

// A clip file is read on the message thread, again on every effects update: one larger
// than any clip is refused before it is read, and one that fails to read is no clip.
TEST_F(TonewrightClips, FilesLargerThanAnyClipOrFailingToReadAreNotRead)
{
    Build();
    folder.createDirectory();
    const juce::File padded = folder.getChildFile("padded.vpcd");
    Block bytes = clipFile(2, 1, "padded", { kA, kB });
    // Starts as a proper two-unit clip and is filled with zeros to one byte over the limit, the
    // smallest size that must be refused.
    bytes.resize(ClipFile::kMaxFileSize + 1);
    padded.replaceWithData(bytes.data(), bytes.size());
    const juce::File huge = folder.getChildFile("huge.vpcd");
    // 384 MiB in size. Being sparse, it need not take that much disk space.
    ASSERT_TRUE(MakeSparseFile(huge, juce::int64(384) << 20));
    const juce::File failing = folder.getChildFile("failing.vpcd");
    ASSERT_TRUE(MakeFailingFile(failing));

    for (const auto& file : { padded, huge, failing })
    {
        ClipboardData clip;
        const auto growth = PeakMemoryGrowth([&] { EXPECT_FALSE(controller->ReadClipboardFile(file, clip)) << file.getFileName(); });
        // The bound of 32 MiB is far below the 384 MiB of the huge file, so loading that file
        // whole before refusing it would be noticed.
        EXPECT_LT(growth, std::size_t(32) << 20) << file.getFileName();
        EXPECT_TRUE(clip.unitRecords.empty());
    }

    // The largest clip the format holds still reads.
    const juce::File largest = folder.getChildFile("largest.vpcd");
    ClipboardData full;
    for (int i = 0; i < 255; ++i)
    {
        // The second argument zeroes the record. Its contents do not match kA, and the clip is
        // still expected to read.
        full.unitRecords.emplace_back(ClipFile::kUnitRecordSize, true);
        full.effectIds.push_back(kA);
    }
    const auto encoded = ClipFile::Encode(full);
    // Pins the limit from the other side: 255 units come to exactly kMaxFileSize and read, while
    // the padded file one byte larger does not.
    ASSERT_EQ(encoded.getSize(), ClipFile::kMaxFileSize);
    largest.replaceWithData(encoded.getData(), encoded.getSize());
    ClipboardData read;
    EXPECT_TRUE(controller->ReadClipboardFile(largest, read));
    EXPECT_EQ(read.effectIds.size(), 255u);
}

TEST_F(TonewrightClips, WhatMayGoIntoWhichSlot)
{
    std::vector<uint32_t> values(26, 0);
    // The marks have to agree with the slot list: the looper sits in slot 2 and the tempo unit in
    // slot 3. Putting another unit of the same kind there is a replacement; in a different slot it
    // would be a second one.
    values[DevicePatch::kLooperUnits] = bit(2);
    values[DevicePatch::kTempoUnits] = bit(3);
    ASSERT_TRUE(SelectPatch(patchBlock({ kA, kB, kLooper, kTempo, 0, 0 }, values)));

    struct Case
    {
        uint32_t id;
        uint8_t slot;
        bool allowed;
    };
    const Case cases[] = {
        { 0xFFFFFFFF, 0, false },
        { 0x1F000011, 2, true }, // replacing the looper where it is
        { 0x1F000011, 0, false }, // a second looper
        { 0x1F000011, 5, false },
        { 0x1E000011, 3, true },
        { 0x1E000011, 4, false },
        { 0x01000020, 4, true },
        { 0x01000020, 6, true }, // a new slot: 6 of 11
        { 0x01000020, 40, true },
    };
    // The cast keeps the slot from printing as a character. std::hex is still in force for it, so
    // slot 40 appears as 28 in a failure message.
    for (const auto& c : cases)
        EXPECT_EQ(controller->CanInsertEffect(c.id, c.slot), c.allowed) << std::hex << c.id << " at " << int(c.slot);
}

TEST_F(TonewrightClips, NoNewSlotInAFullPatchAndOneAmpOnAnEmbeddedPedal)
{
    std::vector<uint32_t> values(26, 0);
    // This mark makes slot 0 the amp slot.
    values[DevicePatch::kAmpUnits] = bit(0);
    ASSERT_TRUE(SelectPatch(patchBlock({ kA, kB, kC, kD, kE, kF, kG, 0, 0, 0, 0 }, values)));
    // All eleven slots exist, so index 11 would need a twelfth. Slot 8 below is an existing empty
    // one, which an ordinary effect may take.
    EXPECT_FALSE(controller->CanInsertEffect(kA, 11));
    // The amp slot holds a module already.
    EXPECT_FALSE(controller->CanInsertEffect(0x04000010, 8));
    EXPECT_TRUE(controller->CanInsertEffect(kB, 8));
}

TEST_F(TonewrightClips, CompatibilityOfAClip)
{
    ASSERT_TRUE(SelectPatch(patchBlock({ kA, kB, 0, 0 })));
    VfmEffect fits;
    fits.id = kC;
    fits.support.flags = 0x2;
    fits.support.mask = 0x1;
    VfmEffect tooNew;
    tooNew.id = kD;
    tooNew.support.flags = 0x2;
    tooNew.support.mask = 0x1;
    // Flags and mask fit; the version alone makes this module incompatible.
    tooNew.support.version = 200;
    VfmEffect looper;
    looper.id = kLooper;
    looper.support = fits.support;

    struct Case
    {
        const char* what;
        ClipboardData clip;
        bool incompatible;
        bool valid;
    };
    // Takes the clip by value and returns it with module records attached. The records are plain
    // pointers to the locals above, which therefore have to outlive the table.
    auto with = [](ClipboardData clip, std::vector<VfmEffect*> records) {
        clip.effectRecords = std::move(records);
        return clip;
    };
    const Case cases[] = {
        { "plain", clipOf({ kC }), false, true },
        { "flags of another pedal", clipOf({ kC }, 0x4, 1), true, false },
        { "mask of another pedal", clipOf({ kC }, 2, 0x10), true, false },
        { "fitting module", with(clipOf({ kC }), { &fits }), false, true },
        { "module needs a newer pedal", with(clipOf({ kD }), { &tooNew }), true, false },
        { "invalid module", with(clipOf({ 0xFFFFFFFF }), { &controller->invalidEffect }), true, false },
        { "bypass placeholder", with(clipOf({ 0 }), { &controller->bypassEffect }), false, true },
        // A looper fits every slot of a patch without one.
        { "looper", with(clipOf({ kLooper }), { &looper }), false, true },
    };
    // Copied from the const table, so the calls get a clip that is not const. In these rows a clip
    // is valid exactly when it is not incompatible; the next test has one where the two answers
    // part.
    for (auto c : cases)
    {
        EXPECT_EQ(controller->HasIncompatibleEffects(c.clip), c.incompatible) << c.what;
        EXPECT_EQ(controller->IsClipboardValid(c.clip), c.valid) << c.what;
    }
}

TEST_F(TonewrightClips, AClipWithALooperDoesNotGoIntoAPatchWithOne)
{
    std::vector<uint32_t> values(26, 0);
    values[DevicePatch::kLooperUnits] = bit(1);
    ASSERT_TRUE(SelectPatch(patchBlock({ kA, kLooper, 0 }, values)));
    VfmEffect looper;
    // A different looper id from the one in the patch, so it is the kind of unit that clashes and
    // not the id. The pedal could run the module, hence no incompatibility, yet the clip is not
    // valid for this patch.
    looper.id = 0x1F000012;
    looper.support.flags = 0x2;
    looper.support.mask = 0x1;
    ClipboardData clip = clipOf({ looper.id });
    clip.effectRecords = { &looper };
    EXPECT_FALSE(controller->HasIncompatibleEffects(clip));
    EXPECT_FALSE(controller->IsClipboardValid(clip));
}

TEST_F(TonewrightClips, ProcessingLoadInPercentOfThePedal)
{
    ASSERT_TRUE(Connect());
    controller->ExecuteCommand(Describe(TWCommand::FxProductInfo)); // capacity 1000
    // Loaded modules: a record's load counts once its file is read.
    VfmEffect light;
    light.dspLoad = 125.0f;
    light.parseState.store(VfmEffect::kParsed);
    VfmEffect heavy;
    heavy.dspLoad = 250.0f;
    heavy.parseState.store(VfmEffect::kParsed);
    ClipboardData clip;
    EXPECT_EQ(controller->GetProcessingLoad(clip), 0.0f);
    clip.effectRecords = { &light, &heavy };
    // (125 + 250) / 1000 is 0.375, or 37.5 percent.
    EXPECT_FLOAT_EQ(controller->GetProcessingLoad(clip), 37.5f);

    pedal.Area<FxArea>().Change([](PedalEffects& fx) { fx.dspCapacity = 0; });
    // Asked again because the controller works with the capacity from the last answer. With 0 in
    // it, a clip that has a load comes out as infinity and not as 0.
    controller->ExecuteCommand(Describe(TWCommand::FxProductInfo));
    EXPECT_EQ(controller->GetProcessingLoad(clip), std::numeric_limits<float>::infinity());
}

TEST_F(TonewrightClips, PastesAfterAUnitAndSendsThePatch)
{
    std::vector<uint32_t> values(26, 0);
    // Marks on slots 0 and 2. The paste puts two slots after slot 0, so the first mark stays and
    // the second moves to slot 4, as does the looper's.
    values[0] = bit(0) | bit(2);
    values[DevicePatch::kLooperUnits] = bit(2);
    ASSERT_TRUE(SelectPatch(patchBlock({ kA, kB, kLooper, 0, 0, 0 }, values)));
    HoldTheTransfer();

    ClipboardData clip = clipOf({ kTwoSlot, 1 });
    ASSERT_TRUE(controller->InsertClipboard(clip, 0));

    std::vector<uint32_t> after(26, 0);
    after[0] = bit(0) | bit(4);
    after[DevicePatch::kLooperUnits] = bit(4);
    EXPECT_EQ(SelectedBlock(), patchBlock({ kA, kTwoSlot, 1, kB, kLooper, 0, 0, 0 }, after));
    ASSERT_TRUE(LetTheTransferGo());

    // The pasted patch goes to the pedal as one dump, with the pedal's controls locked.
    ASSERT_TRUE(WaitFor([this] { return delegate.Count("EditorDataUpdated") >= 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(SentMatching(Messages::Patch_AdvancedDumpRep).size(), 1u);
    EXPECT_EQ(SentMatching(Messages::DisableUI).size(), 1u);
}

TEST_F(TonewrightClips, PastingBeforeTheFirstUnitMovesEveryMark)
{
    std::vector<uint32_t> values(26, 0);
    values[1] = bit(0) | bit(1);
    values[DevicePatch::kLooperUnits] = bit(2);
    ASSERT_TRUE(SelectPatch(patchBlock({ kA, kB, kLooper, 0 }, values)));
    HoldTheTransfer();

    ClipboardData clip = clipOf({ kTempo });
    // 0xFF in place of a unit index means before the first unit. The one new slot shifts the marks
    // 0 and 1 to 1 and 2 and the looper from 2 to 3, and the pasted tempo unit gets its own mark
    // at slot 0.
    ASSERT_TRUE(controller->InsertClipboard(clip, 0xFF));

    std::vector<uint32_t> after(26, 0);
    after[1] = bit(1) | bit(2);
    after[DevicePatch::kLooperUnits] = bit(3);
    after[DevicePatch::kTempoUnits] = bit(0);
    EXPECT_EQ(SelectedBlock(), patchBlock({ kTempo, kA, kB, kLooper, 0 }, after));
    ASSERT_TRUE(LetTheTransferGo());
    EXPECT_TRUE(Settled());
}

TEST_F(TonewrightClips, AClipThatDoesNotFitTheRecordsIsRefused)
{
    const Block block = patchBlock({ kA, kB, 0 });
    ASSERT_TRUE(SelectPatch(block));
    ClipboardData shortRecords = clipOf({ kC });
    // 20 bytes where a unit record has 24. The next clip has two records but one id, and the last
    // has no units at all.
    shortRecords.unitRecords = { juce::MemoryBlock(20, true) };
    ClipboardData idsDisagree = clipOf({ kC, kD });
    idsDisagree.effectIds = { kC };
    ClipboardData empty = clipOf({});
    for (auto* clip : { &shortRecords, &idsDisagree, &empty })
        EXPECT_FALSE(controller->InsertClipboard(*clip, 0));
    EXPECT_EQ(SelectedBlock(), block);
    // Waits for things to settle before looking for messages, so that one sent late would still be
    // found.
    EXPECT_TRUE(Settled());
    EXPECT_TRUE(SentMatching(Messages::Patch_ChangeParam2).empty());
    EXPECT_TRUE(SentMatching(Messages::Patch_AdvancedDumpRep).empty());
}

// Nine slots with a limit of ten: a three-slot clip needs two empty slots removed, the
// higher first, and lands where its unit was before the removals.
class TonewrightClipsRoom : public TonewrightClips
{
protected:
    void SetUp() override
    {
        TonewrightClips::SetUp();
        // Set before a test connects, so that the host learns of the smaller limit when it asks
        // the pedal.
        pedal.Area<SupportArea>().Change([](PedalSupport& s) { s.patch.version = 10; });
    }
};

TEST_F(TonewrightClipsRoom, RemovesEmptySlotsHighestFirstThenPastes)
{
    // Nine slots and three more make twelve, two over the limit. The empty slots are 4 and 7;
    // taking 7 first leaves the number 4 valid for the second removal.
    ASSERT_TRUE(SelectPatch(patchBlock({ kA, kB, kC, kD, 0, kE, kF, 0, kG })));
    HoldTheTransfer();
    ClipboardData clip = clipOf({ kTwoSlot, 1, kLooper });

    // The pedal answers each removal with its edit buffer, and meanwhile reports a tuner
    // reading, which must still reach the delegates.
    const std::vector<std::vector<uint32_t>> remaining { { kA, kB, kC, kD, 0, kE, kF, kG }, { kA, kB, kC, kD, kE, kF, kG } };
    // Registered before the paste thread starts, so the first removal cannot slip by.
    auto expectation = pedal.Expect(Messages::Patch_ChangeParam2);
    bool pasted = false;
    // The paste waits for the pedal's answers, which this thread has to give, so it needs a thread
    // of its own. The result is read after join.
    std::thread paste([&] { pasted = controller->InsertClipboard(clip, 5); });
    std::vector<int> removed;
    for (const auto& slots : remaining)
    {
        const auto request = expectation->Wait(std::chrono::seconds(5));
        // Leaves the loop instead of using an ASSERT, which would return with the thread still
        // joinable and end the whole program.
        if (!request)
            break;
        removed.push_back(request->message.bytes[8]);
        // Renewed before the answer goes out, because that answer may bring the next removal at
        // once.
        expectation = pedal.Expect(Messages::Patch_ChangeParam2);
        pedal.SendNotice(PedalNotices::TapModeEnter());
        pedal.SendNotice(PatchArea::EditBufferDump(0, PatchTestBlocks::Vec(patchBlock(slots))));
    }
    paste.join();
    EXPECT_TRUE(pasted);
    EXPECT_EQ(removed, (std::vector<int> { 7, 4 }));

    std::vector<uint32_t> after(26, 0);
    // Without slot 4, kE moves from 5 to 4. The clip then takes slots 5 to 7, with the looper in
    // the last.
    after[DevicePatch::kLooperUnits] = bit(7);
    EXPECT_EQ(SelectedBlock(), patchBlock({ kA, kB, kC, kD, kE, kTwoSlot, 1, kLooper, kF, kG }, after));
    ASSERT_TRUE(LetTheTransferGo());
    ASSERT_TRUE(WaitFor([this] { return delegate.Count("EditorDataUpdated") >= 1; }));
    EXPECT_TRUE(Settled());
    // The pedal's own notices were heard while the removals ran.
    EXPECT_EQ(delegate.Count("TunerUpdated 4"), 2u);
}

TEST_F(TonewrightClipsRoom, WithoutEnoughEmptySlotsNothingChanges)
{
    // One empty slot: removing it would leave eight, and three more make eleven, still over ten.
    // The refusal has to come before any removal is sent, or the patch would lose a slot for
    // nothing.
    const Block block = patchBlock({ kA, kB, kC, kD, 0, kE, kF, kG, kA });
    ASSERT_TRUE(SelectPatch(block));
    ClipboardData clip = clipOf({ kTwoSlot, 1, kLooper });
    EXPECT_FALSE(controller->InsertClipboard(clip, 5));
    EXPECT_EQ(SelectedBlock(), block);
    EXPECT_TRUE(Settled());
    EXPECT_TRUE(SentMatching(Messages::Patch_ChangeParam2).empty());
    EXPECT_TRUE(SentMatching(Messages::Patch_AdvancedDumpRep).empty());
}

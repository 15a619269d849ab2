// The pedal's file system through the controller, end to end on the virtual pedal: writes
// that run out of space or meet a failure, writes that would overlap, the read loop and
// the queries, and power-down in the middle of a transfer.

#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "VirtualPedal/PedalNotices.h"

#include "FileTransferSupport.h"
#include "HexBytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

namespace
{
juce::MemoryBlock blockOf(const FileBytes& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

// Whether every open in the kinds is followed by its close before the next open.
bool writesDoNotOverlap(const std::vector<std::string>& kinds)
{
    // One flag is enough, since a second open while it is set already means two writes interleave.
    // Other kinds are passed over, and a file still open at the end counts as a failure too, so
    // open, write, ack without a close gives false.
    bool open = false;
    for (const auto& kind : kinds)
    {
        if (kind == "open")
        {
            if (open)
                return false;
            open = true;
        }
        else if (kind == "close")
            open = false;
    }
    return !open;
}

struct NoSpaceCase
{
    // Becomes part of the generated test name, so it may hold only letters, digits and underscores
    // and must be unique within its suite.
    const char* name;
    // The pedal's capacity, when the case sets one.
    std::optional<uint32_t> capacity;
    // When set, the pedal refuses the close with -4, so the shortage shows only after the data has
    // been sent.
    bool scriptTheClose;
    // The kinds that end the exchange.
    std::vector<std::string> tail;
};

struct FailureCase
{
    const char* name;
    // The status the pedal gives for the refused write.
    int code;
};
} // namespace

class TonewrightFileSystem : public FileTransferTest
{
protected:
    CommandDescription find(const std::string& name)
    {
        auto description = Describe(TWCommand::FfsFind);
        description.text = name;
        return description;
    }

    // Only builds the description; the caller executes it. The size goes in as the parameter, and
    // the tests pass the length the file was stored with.
    CommandDescription read(const std::string& name, uint32_t size)
    {
        auto description = Describe(TWCommand::FfsRead);
        description.data = { 0x02 };
        // The name takes exactly 13 bytes after the leading one: shorter names are filled with
        // zeros and longer ones are cut. FLST_SEQ.VT2 has 12 characters, so one zero follows it.
        for (size_t i = 0; i < 13; ++i)
            description.data.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
        description.param = size;
        return description;
    }
};

class TonewrightFileSystemNoSpace : public TonewrightFileSystem, public ::testing::WithParamInterface<NoSpaceCase>
{
};

TEST_P(TonewrightFileSystemNoSpace, FailsTheImportWithoutAnAnalysis)
{
    const auto& c = GetParam();
    // Tests whether a capacity is present, not its value: the on_open case sets 0, which must
    // still reach the pedal.
    if (c.capacity)
        Files().SetCapacity(*c.capacity);
    if (c.scriptTheClose)
        pedal.Script(Messages::FS_Close, Refusing(-4));
    const auto wav = SoxWav(Scratch(), "ir.wav", 48000, 24, 2, 0.2);

    EXPECT_FALSE(controller->ImportIR(3, wav, "Full"));
    ASSERT_TRUE(Settled());

    const auto kinds = Kinds();
    // Guards the iterator arithmetic below, which would step before the beginning if fewer
    // messages had been sent than the tail holds.
    ASSERT_GE(kinds.size(), c.tail.size());
    // Only the end of the exchange is compared, so the case does not depend on how many writes
    // came before the shortage.
    EXPECT_EQ(std::vector<std::string>(kinds.end() - static_cast<std::ptrdiff_t>(c.tail.size()), kinds.end()), c.tail);
    EXPECT_EQ(CountOf(kinds, "analyze"), 0u);
    // Running out of space is reported to the delegate exactly once. Other write failures must not
    // produce this notice, as the failure suite below checks.
    EXPECT_EQ(delegate.Count("HwError 0"), 1u);
    EXPECT_EQ(Files().OpenHandles(), 0u);
}

// With capacity 0 the open itself is refused, so no write follows, yet a close is still sent. With
// 3000 a write is the one refused. The last case leaves the capacity alone and relies on the
// scripted close, so its writes all succeed.
INSTANTIATE_TEST_SUITE_P(
    Moments, TonewrightFileSystemNoSpace,
    ::testing::Values(NoSpaceCase { "on_open", 0, false, { "start", "unlink", "open", "close" } },
                      NoSpaceCase { "in_the_middle", 3000, false, { "write", "ack", "write", "ack", "close" } },
                      NoSpaceCase { "on_close", std::nullopt, true, { "write", "ack", "close" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TonewrightFileSystem, OutOfSpaceWithTheCloseCompletesTheWriteWithItsFlag)
{
    pedal.Script(Messages::FS_Close, Refusing(-4));
    auto block = blockOf(PatternBytes(1000, 1));
    Command* command = controller->writeFileToDevice("LIST.VT2", false, false, &block);
    ASSERT_NE(command, nullptr);
    // A -4 on the close does not throw: the command completes, and this flag is the caller's only
    // sign here that the file did not fit. Any caller of the block form has to look at it.
    EXPECT_TRUE(command->scratch.flag);
}

TEST_F(TonewrightFileSystem, OutOfSpaceOnOpenThrowsFromTheBlockForm)
{
    Files().SetCapacity(0);
    auto block = blockOf(PatternBytes(1000, 1));
    // Unlike the same shortage on the close, one on the open ends the command with an exception,
    // so there is no returned command whose flag could be read.
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->writeFileToDevice("LIST.VT2", false, false, &block); }),
              "ERROR executing command : FFS Write - Error");
    EXPECT_EQ(Kinds(), (std::vector<std::string> { "open", "close" }));
}

TEST_F(TonewrightFileSystem, TheFileFormUnlinksWhatDidNotFit)
{
    pedal.Script(Messages::FS_Close, Refusing(-4));
    const auto local = WriteFile(Scratch().getChildFile("fx.vf2"), PatternBytes(1500, 2));

    EXPECT_FALSE(controller->writeFileToDevice("FX.VF2", local.getFullPathName().toStdString()));
    // The file form turns the shortage into a false result and removes the incomplete file itself,
    // so the unlink has to come after the close.
    EXPECT_EQ(Kinds().back(), "unlink");
    EXPECT_FALSE(Files().ReadFile("FX.VF2").has_value());
}

class TonewrightFileSystemFailure : public TonewrightFileSystem, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(TonewrightFileSystemFailure, InTheMiddleClosesTheFileAndFailsTheImport)
{
    // The refusal is held back for two writes and then given once, so it lands on the third.
    PedalReaction third = Refusing(GetParam().code, 1);
    third.after = 2;
    pedal.Script(Messages::FS_Write, third);
    const auto wav = SoxWav(Scratch(), "ir.wav", 48000, 24, 2, 0.2);

    EXPECT_FALSE(controller->ImportIR(3, wav, "Broken"));
    ASSERT_TRUE(Settled());

    const auto kinds = Kinds();
    // Three means that the refused write is neither repeated nor followed by further data.
    EXPECT_EQ(CountOf(kinds, "write"), 3u);
    EXPECT_EQ(std::vector<std::string>(kinds.end() - 3, kinds.end()), (std::vector<std::string> { "write", "ack", "close" }));
    EXPECT_EQ(CountOf(kinds, "analyze"), 0u);
    EXPECT_EQ(delegate.Count("HwError 0"), 0u);
    EXPECT_EQ(Files().OpenHandles(), 0u);
}

// -4 is missing from these codes because it takes the out-of-space path, with its own notice.
// These three share one outcome: close the file, fail the import, tell the delegate nothing about
// space.
INSTANTIATE_TEST_SUITE_P(Codes, TonewrightFileSystemFailure,
                         ::testing::Values(FailureCase { "crc", -100 }, FailureCase { "status", -1 },
                                           FailureCase { "disk_access", -3 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TonewrightFileSystem, AFailureWithTheCloseFailsTheWrite)
{
    // Together with the -4 tests this pins down the close: -4 completes the command with its flag
    // set, while -100 makes it throw.
    pedal.Script(Messages::FS_Close, Refusing(-100));
    auto block = blockOf(PatternBytes(100, 3));
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->writeFileToDevice("A.BIN", false, false, &block); }),
              "ERROR executing command : FFS Write - Error");
}

TEST_F(TonewrightFileSystem, WritesFromSeveralThreadsTakeTurns)
{
    const auto a = PatternBytes(3000, 4);
    const auto b = PatternBytes(2300, 5);
    const auto c = ContentOf(SoxWav(Scratch(), "c.wav", 44100, 16, 1, 0.1));
    const auto d = ContentOf(SoxWav(Scratch(), "d.wav", 48000, 16, 1, 0.1));
    const auto cFile = WriteFile(Scratch().getChildFile("c.wav"), c);
    const auto dFile = WriteFile(Scratch().getChildFile("d.wav"), d);
    Irs().Change([](PedalIrSlots& slots) { slots.announceChanges = false; });

    std::atomic<int> succeeded { 0 };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        // The returned command's flag belongs to whichever write ran last: the file form
        // reads it before the next write may begin.
        const auto file = WriteFile(Scratch().getChildFile("a.bin"), a);
        succeeded += controller->writeFileToDevice("A.BIN", file.getFullPathName().toStdString()) ? 1 : 0;
    });
    threads.emplace_back([&] {
        // This block lives on the heap and the test does not delete it. The calls passing false,
        // false hand over the address of a local block instead, which the controller must not
        // free.
        auto* block = new juce::MemoryBlock(blockOf(b));
        controller->writeFileToDevice("B.BIN", true, true, block);
        // Reaching this line is what counts as success, because the block form reports a failed
        // command by throwing. The flag is left unread, as another thread's write may already have
        // changed it.
        ++succeeded;
    });
    threads.emplace_back([&] { succeeded += controller->ImportIR(8, cFile, "Cee") ? 1 : 0; });
    threads.emplace_back([&] { succeeded += controller->ImportIR(9, dFile, "Dee") ? 1 : 0; });
    // The threads hold references to the locals above, so all must finish before anything is
    // checked or destroyed.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(succeeded.load(), 4);
    EXPECT_EQ(Files().ReadFile("A.BIN"), a);
    EXPECT_EQ(Files().ReadFile("B.BIN"), b);
    const auto names = Irs().Get().names;
    // Fatal on purpose, since slots 8 and 9 are indexed next.
    ASSERT_GT(names.size(), 9u);
    EXPECT_EQ(names[8], "Cee                 ");
    EXPECT_EQ(names[9], "Dee                 ");
    // Intact contents alone would not prove that the writes took turns; the order of the opens and
    // closes does. The whole sequence is printed on failure.
    EXPECT_TRUE(writesDoNotOverlap(Kinds())) << ::testing::PrintToString(Kinds());
}

TEST_F(TonewrightFileSystem, PowerDownInTheMiddleOfAnImportEndsItAndIsAnswered)
{
    auto timings = Timings::Get();
    // Long enough for the three answered writes on a busy machine.
    timings.fileWriteTimeoutMs = 2000;
    // Needs a name and must outlive the import thread, since the override is tied to this object's
    // scope.
    EngineTest::ScopedTimings shortWrites(timings);
    // From its fourth write on, the pedal powering down hears nothing more.
    PedalReaction gone;
    gone.drop = true;
    gone.after = 3;
    pedal.Script(Messages::FS_Write, gone);
    const auto wav = SoxWav(Scratch(), "ir.wav", 48000, 24, 2, 0.2);

    // Starts as true so that the false expected below can only come from the import having
    // returned.
    std::atomic<bool> imported { true };
    std::thread import([&] { imported = controller->ImportIR(3, wav, "Down"); });
    // ImportIR blocks its own thread, so this one watches for the fourth write, the first to go
    // unanswered. Sending the notice only then places the power-down inside the transfer.
    const bool fourth = eventually([&] { return CountOf(Kinds(), "write") >= 4; });
    if (fourth)
        pedal.SendNotice(PedalNotices::PowerDown());
    import.join();

    // Checked after the join and without a fatal assertion before it: leaving the test with the
    // thread still joinable would terminate the program.
    EXPECT_TRUE(fourth);
    EXPECT_FALSE(imported.load());
    EXPECT_TRUE(pedal.Transcript().WaitFor(Messages::HwPowerDownDone, 5s).has_value());
    EXPECT_EQ(CountOf(Kinds(), "analyze"), 0u);
}

struct ReadCase
{
    const char* name;
    size_t size;
    std::vector<std::string> kinds;
};

class TonewrightFileRead : public TonewrightFileSystem, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(TonewrightFileRead, FindsAndReadsTheWholeFile)
{
    const auto& c = GetParam();
    const auto content = PatternBytes(c.size, 6);
    Files().PutFile("FLST_SEQ.VT2", content);

    Command* found = controller->ExecuteCommand(find("FLST_SEQ.VT2"));
    EXPECT_EQ(found->scratch.fileName, "FLST_SEQ.VT2");
    EXPECT_EQ(found->scratch.totalSize, c.size);

    // Drops the messages of the find, so that the kinds compared below belong to the read alone.
    pedal.Transcript().Clear();
    // The qualifier is required: the local variable being declared here already hides the member
    // function of the same name.
    Command* read = controller->ExecuteCommand(this->read("FLST_SEQ.VT2", static_cast<uint32_t>(c.size)));
    const auto* data = static_cast<const uint8_t*>(read->scratch.data.getData());
    EXPECT_EQ(FileBytes(data, data + read->scratch.data.getSize()), content);
    EXPECT_EQ(Kinds(), c.kinds);
    EXPECT_EQ(Files().OpenHandles(), 0u);
    // Each read asks for 760 bytes.
    for (const auto& message : Sent())
    {
        if (message.size() > 16 && message[5] == 0x22)
        {
            // The size travels as five groups of seven bits, lowest first: 0x78 is 120 and 0x05
            // counts 128s, so 120 + 5 * 128 = 760. The last chunk asks for the full 760 as well,
            // even when less remains.
            EXPECT_EQ(Bytes(message.begin() + 11, message.begin() + 16), hex("78 05 00 00 00"));
        }
    }
}

// Each started chunk of 760 bytes costs one read and its ack: 760 needs one, 761 needs two, and
// 2000 needs three (760 + 760 + 480). A file that exactly fills its chunk gets no extra, empty
// read. One more ack comes before the close.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TonewrightFileRead,
    ::testing::Values(ReadCase { "one_chunk", 760, { "open", "ack", "read", "ack", "ack", "close" } },
                      ReadCase { "one_byte_more", 761, { "open", "ack", "read", "ack", "read", "ack", "ack", "close" } },
                      ReadCase { "three_chunks", 2000,
                                 { "open", "ack", "read", "ack", "read", "ack", "read", "ack", "ack", "close" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TonewrightFileSystem, FindingOrReadingAMissingFileFails)
{
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(find("NONE.VT2")); }),
              "ERROR executing command : FFS Find - Error");
    // The throwing call returned no command, so it is fetched from the engine. From here on the
    // local hides the find helper, so calls to that must come earlier.
    Command* find = controller->Engine().GetCommand(TWCommand::FfsFind);
    EXPECT_EQ(find->scratch.fileName, "");
    EXPECT_EQ(find->scratch.totalSize, 0u);
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(read("NONE.VT2", 10)); }),
              "ERROR executing command : FFS Read - Error");
}

TEST_F(TonewrightFileSystem, MessagesShorterThanTheirFieldsFailTheCommand)
{
    Files().PutFile("SHORT.VT2", PatternBytes(10, 7));

    // The find's answer cut inside the file name.
    PedalReaction cut;
    cut.truncate = 20;
    cut.times = 1;
    pedal.Script(Messages::FS_FindFirst, cut);
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(find("SHORT.VT2")); }),
              "ERROR executing command : FFS Find - Error");

    // The read's data message (the answer to the second acknowledgement) cut inside its
    // frame: the packed data cannot be told from the bytes that end it.
    PedalReaction cutData;
    cutData.truncate = 15;
    // Lets the answer to the first acknowledgement through whole, so the open succeeds and the cut
    // falls on the data.
    cutData.after = 1;
    cutData.times = 1;
    pedal.Script(Messages::FS_Ack, cutData);
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(read("SHORT.VT2", 10)); }),
              "ERROR executing command : FFS Read - Error");
}

TEST_F(TonewrightFileSystem, QueriesStoreWhatThePedalReports)
{
    Files().SetCapacity(100000);
    Files().PutFile("A.BIN", PatternBytes(1234, 8));

    controller->ExecuteCommand(Describe(TWCommand::FfsSpace));
    const auto space = controller->GetFileSystemSpace();
    EXPECT_EQ(space.total, 100000u);
    // Free space shrinks by the file's exact length, 100000 - 1234 = 98766, with no rounding up to
    // blocks.
    EXPECT_EQ(space.free, 100000u - 1234u);

    // The pedal sends 1, 2, 3 and 4; they are stored as elements 2, 0, 1 and 3.
    controller->ExecuteCommand(Describe(TWCommand::FfsInfoRead));
    EXPECT_EQ(std::vector<uint16_t>(controller->ffsInfo, controller->ffsInfo + 4), (std::vector<uint16_t> { 2, 3, 1, 4 }));

    controller->ExecuteCommand(Describe(TWCommand::FfsGetDescriptor));
    EXPECT_EQ(std::vector<uint32_t>(controller->ffsDescriptor, controller->ffsDescriptor + 3),
              (std::vector<uint32_t> { 760, 100000, 1 }));
}

TEST_F(TonewrightFileSystem, AQueryAnsweredWithAFailureFails)
{
    // The refusal is attached to the acknowledgement, so the space query fails on the answer to
    // that message.
    pedal.Script(Messages::FS_Ack, Refusing(-3));
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->ExecuteCommand(Describe(TWCommand::FfsSpace)); }),
              "ERROR executing command : FFS Space - Error");
}

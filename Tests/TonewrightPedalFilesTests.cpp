// Files the pedal sends to the computer: where they land, that they arrive byte for byte
// and replace an older file only when whole, that a name from the pedal never leads out
// of its folder, and that a pedal falling silent gives the engine back.

#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"

#include "FileTransferSupport.h"
#include "HexBytes.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

namespace
{
// Every file below the folder, by path relative to it.
std::vector<std::string> filesBelow(const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, true))
        names.push_back(file.getRelativePathFrom(folder).toStdString());
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true))
        if (file.isHidden())
            names.push_back("(hidden) " + file.getRelativePathFrom(folder).toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

struct PlaceCase
{
    const char* name;
    std::string fileName;
    std::string path;
};

struct RefusedNameCase
{
    const char* name;
    std::string fileName;
};
} // namespace

class TonewrightPedalFiles : public FileTransferTest
{
protected:
    juce::File Folder() const { return TW::PedalFilesFolder(); }

    // Sends the file and waits until the host is done with it: its final answer, then
    // "Updater Done" (which follows the file's move into place).
    bool Send(const std::string& name, const FileBytes& content, PedalSendOptions options = {})
    {
        pedal.SendNotice(Files().StartSending(name, content, options));
        return eventually([&] { return Files().SendFinished(); })
               && pedal.Transcript().WaitFor(Messages::UpdateDone, 5s).has_value();
    }
};

class TonewrightPedalFilesPlace : public TonewrightPedalFiles, public ::testing::WithParamInterface<PlaceCase>
{
};

TEST_P(TonewrightPedalFilesPlace, LandsByteForByteInItsFolder)
{
    const auto& c = GetParam();
    const auto content = PatternBytes(2000, 1);

    ASSERT_TRUE(Send(c.fileName, content));

    EXPECT_EQ(ContentOf(Folder().getChildFile(c.path)), content);
    EXPECT_EQ(filesBelow(Folder()), std::vector<std::string> { c.path });
    const auto outcome = Files().SendOutcome();
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.answeredCounts, (std::vector<uint32_t> { 760, 760, 480 }));
    EXPECT_EQ(outcome.finalCode, 0);
    EXPECT_EQ(Kinds(), (std::vector<std::string> { "data", "result", "data", "result", "data", "result", "data",
                                                   "result", "result", "updater done" }));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TonewrightPedalFilesPlace,
    ::testing::Values(PlaceCase { "module", "DIST.VF2", "TW/DIST.VF2" },
                      PlaceCase { "module_in_lower_case", "dist.vf2", "dist.vf2" },
                      PlaceCase { "icon", "DIST.svg", "EffectIcons/DIST.svg" },
                      PlaceCase { "other", "NOTES.TXT", "NOTES.TXT" },
                      PlaceCase { "nine_characters", "ABCDE.VF2", "TW/ABCDE.VF2" },
                      PlaceCase { "twelve_characters", "ABCDEFGH.VF2", "TW/ABCDEFGH.VF2" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TonewrightPedalFiles, TheAnswersCarryTheProtocolsBytes)
{
    ASSERT_TRUE(Send("A.TXT", PatternBytes(10, 2)));

    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 6u);
    // The open's answer: function, two values, the file's identifier, zero.
    EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 11), hex("F0 52 00 6E 60 04 20 00 00 04 00"));
    EXPECT_EQ(sent[0].size(), 22u);
    EXPECT_EQ(sent[1], hex("F0 52 00 6E 60 03 00 00 00 00 00 F7"));
    EXPECT_EQ(sent[2], hex("F0 52 00 6E 60 04 23 00 00 04 00 0A 00 00 00 00 00 00 00 00 00 F7"));
    EXPECT_EQ(sent[3], hex("F0 52 00 6E 60 03 00 00 00 00 00 F7"));
    EXPECT_EQ(sent[4], hex("F0 52 00 6E 60 03 00 00 00 00 00 F7"));
    EXPECT_EQ(sent[5], hex("F0 52 00 6E 64 2F F7"));
}

TEST_F(TonewrightPedalFiles, ReplacesAnOlderFile)
{
    const auto older = WriteFile(Folder().getChildFile("TW").getChildFile("DIST.VF2"), PatternBytes(5000, 3));
    const auto content = PatternBytes(100, 4);

    ASSERT_TRUE(Send("DIST.VF2", content));
    EXPECT_EQ(ContentOf(older), content);
    EXPECT_EQ(filesBelow(Folder()), std::vector<std::string> { "TW/DIST.VF2" });
}

TEST_F(TonewrightPedalFiles, AnEmptyFileIsClosedAtOnce)
{
    ASSERT_TRUE(Send("EMPTY.TXT", {}));
    EXPECT_TRUE(Folder().getChildFile("EMPTY.TXT").existsAsFile());
    EXPECT_EQ(Folder().getChildFile("EMPTY.TXT").getSize(), 0);
    EXPECT_EQ(Files().SendOutcome().finalCode, 0);
}

class TonewrightPedalFilesRefused : public TonewrightPedalFiles, public ::testing::WithParamInterface<RefusedNameCase>
{
};

TEST_P(TonewrightPedalFilesRefused, IsAnsweredWithAnErrorAndTouchesNothing)
{
    // Files beside and above the folder that an escaping name could reach.
    const auto documents = Folder().getParentDirectory();
    WriteFile(documents.getChildFile("x"), PatternBytes(10, 5));
    WriteFile(Folder().getChildFile("b"), PatternBytes(10, 6));
    const auto before = filesBelow(documents);

    pedal.SendNotice(Files().StartSending(GetParam().fileName, PatternBytes(800, 7)));
    ASSERT_TRUE(eventually([&] { return Files().SendFinished(); }));
    ASSERT_TRUE(Settled());

    EXPECT_EQ(Files().SendOutcome().refusal, -2);
    EXPECT_FALSE(Files().SendOutcome().opened);
    EXPECT_EQ(filesBelow(documents), before);
    EXPECT_EQ(ContentOf(documents.getChildFile("x")), PatternBytes(10, 5));
    EXPECT_EQ(Kinds(), std::vector<std::string> { "result" });
}

INSTANTIATE_TEST_SUITE_P(Names, TonewrightPedalFilesRefused,
                         ::testing::Values(RefusedNameCase { "parent", "../x" }, RefusedNameCase { "sub_folder", "a/b" },
                                           RefusedNameCase { "backslash", "a\\b" },
                                           RefusedNameCase { "dot_dot", ".." }, RefusedNameCase { "dot", "." },
                                           RefusedNameCase { "empty", "" },
                                           RefusedNameCase { "dot_dot_inside", "a..VF2" },
                                           RefusedNameCase { "home_shorthand", "~x.svg" },
                                           RefusedNameCase { "home_folder", "~/x.svg" },
                                           RefusedNameCase { "hidden", ".x.svg" }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TonewrightPedalFiles, ASilentPedalFailsTheTransferAndKeepsTheOlderFile)
{
    auto timings = Timings::Get();
    timings.fileTransferIdleMs = 200;
    EngineTest::ScopedTimings shortIdle(timings);
    const auto older = WriteFile(Folder().getChildFile("TW").getChildFile("KEEP.VF2"), PatternBytes(3000, 8));
    PedalSendOptions options;
    options.silentAfterChunks = 1;

    pedal.SendNotice(Files().StartSending("KEEP.VF2", PatternBytes(2000, 9), options));
    ASSERT_TRUE(eventually([&] { return Files().SendOutcome().answeredCounts.size() == 1; }));
    // Runs once the engine is free again, which the transfer must give up first: a transfer
    // that never gave up would keep it waiting for good. Idle, the transfer gives up within
    // half a second; the bound only tells that from a hang.
    const auto started = std::chrono::steady_clock::now();
    controller->ExecuteCommand(Describe(TWCommand::FfsSpace));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);

    EXPECT_EQ(ContentOf(older), PatternBytes(3000, 8));
    EXPECT_TRUE(eventually([&] { return filesBelow(Folder()) == std::vector<std::string> { "TW/KEEP.VF2" }; }))
        << ::testing::PrintToString(filesBelow(Folder()));
    EXPECT_EQ(CountOf(Kinds(), "updater done"), 0u);

    // The next file comes through.
    ASSERT_TRUE(Send("KEEP.VF2", PatternBytes(900, 10)));
    EXPECT_EQ(ContentOf(older), PatternBytes(900, 10));
}

TEST_F(TonewrightPedalFiles, AFileQueuedBehindALongCommandStillArrives)
{
    auto timings = Timings::Get();
    timings.fileTransferIdleMs = 2000;
    EngineTest::ScopedTimings shortIdle(timings);
    // The transfer waits behind a flush whose answer the pedal keeps for longer than the
    // idle limit, and once it runs, the pedal's first chunk comes a little later, well
    // inside the limit.
    PedalReaction heldFlush;
    heldFlush.hold = true;
    heldFlush.times = 1;
    pedal.Script(Messages::FS_Flush, heldFlush);
    PedalReaction lateChunk;
    lateChunk.delay = 150ms;
    lateChunk.times = 1;
    pedal.Script(Messages::FS_DataSendHw, lateChunk);
    auto flush = Describe(TWCommand::FfsFlush);
    flush.timeout = 60000; // only a hang detector: the test lets the answer go
    controller->EnqueueCommand(flush);
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FS_Flush, 20s).has_value());

    const auto content = PatternBytes(2000, 14);
    pedal.SendNotice(Files().StartSending("QUEUED.VF2", content));
    // The window the test holds open: twice the idle limit behind the flush (a busy machine
    // only makes it longer).
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * timings.fileTransferIdleMs));
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    EXPECT_FALSE(Files().SendFinished()) << "the transfer did not wait behind the flush";
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    ASSERT_TRUE(eventually([&] { return Files().SendFinished(); }, 20s)) << ::testing::PrintToString(LastKinds(6));
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::UpdateDone, 20s).has_value()) << ::testing::PrintToString(LastKinds(6));
    EXPECT_EQ(ContentOf(Folder().getChildFile("TW").getChildFile("QUEUED.VF2")), content);
    EXPECT_EQ(Files().SendOutcome().finalCode, 0);
}

TEST_F(TonewrightPedalFiles, AChunkShorterThanItsCountFailsTheTransfer)
{
    const auto older = WriteFile(Folder().getChildFile("SHORT.TXT"), PatternBytes(50, 11));
    PedalSendOptions options;
    options.countSkew = 10;

    pedal.SendNotice(Files().StartSending("SHORT.TXT", PatternBytes(1000, 12), options));
    // The host's result after the open brings the first chunk.
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FS_Respondence, 5s).has_value());
    // The failed transfer lets the next command run.
    controller->ExecuteCommand(Describe(TWCommand::FfsSpace));
    ASSERT_TRUE(Settled());

    EXPECT_TRUE(Files().SendOutcome().answeredCounts.empty());
    EXPECT_EQ(ContentOf(older), PatternBytes(50, 11));
    EXPECT_TRUE(eventually([&] { return filesBelow(Folder()) == std::vector<std::string> { "SHORT.TXT" }; }))
        << ::testing::PrintToString(filesBelow(Folder()));
    EXPECT_EQ(CountOf(Kinds(), "updater done"), 0u);
}

TEST_F(TonewrightPedalFiles, ADisconnectEndsATransferInProgress)
{
    PedalSendOptions options;
    options.silentAfterChunks = 1;
    pedal.SendNotice(Files().StartSending("GONE.VF2", PatternBytes(2000, 13), options));
    ASSERT_TRUE(eventually([&] { return Files().SendOutcome().answeredCounts.size() == 1; }));

    controller->Disconnect();
    controller.reset();
    EXPECT_FALSE(Folder().getChildFile("TW").getChildFile("GONE.VF2").exists());
    EXPECT_EQ(filesBelow(Folder()), std::vector<std::string> {});
}

// Importing WAV files into the pedal's IR slots, end to end through the virtual pedal:
// the file goes out as "SOURCE.WAV" in chunks with their CRCs, the pedal analyses it and
// names the slot, and the controller's tables follow; and what happens when the pedal
// refuses, runs out of space or stops answering on the way.

#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "VirtualPedal/DemoIrs.h"
#include "VirtualPedal/PedalNotices.h"

#include "FileTransferSupport.h"
#include "HexBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

namespace
{
FileBytes firstBytes(const FileBytes& bytes, size_t count)
{
    return FileBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

std::string padded(std::string name)
{
    name.resize(20, ' ');
    return name;
}
} // namespace

class TonewrightIrImport : public FileTransferTest
{
};

namespace
{
struct WavCase
{
    const char* name;
    int rate;
    int bits;
    int channels;
    double seconds;
};
} // namespace

class TonewrightIrImportWav : public TonewrightIrImport, public ::testing::WithParamInterface<WavCase>
{
};

TEST_P(TonewrightIrImportWav, LandsInTheSlotByteForByte)
{
    const auto& c = GetParam();
    const auto wav = SoxWav(Scratch(), std::string(c.name) + ".wav", c.rate, c.bits, c.channels, c.seconds);
    const auto content = ContentOf(wav);
    ASSERT_GT(content.size(), 44u);

    EXPECT_TRUE(controller->ImportIR(7, wav, "My Cab")) << ::testing::PrintToString(LastKinds(8)) << " " << controller->GetLastErrorString();
    ASSERT_TRUE(Settled());

    const auto stored = Files().ReadFile("SOURCE.WAV");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, firstBytes(content, TW::kMaxIrFileBytes));
    EXPECT_EQ(Irs().Get().names.at(7), padded("My Cab"));
    EXPECT_EQ(Files().Flushes(), 1);
    // The pedal's own announcement and the controller's naming agree.
    const auto table = controller->GetGlobalData().irInfo;
    ASSERT_GT(table.size(), 7u);
    EXPECT_EQ(table[7].name, padded("My Cab"));
    EXPECT_EQ(table[7].groupWord & (1u << 7), 1u << 7);
    EXPECT_EQ(Files().OpenHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sox, TonewrightIrImportWav,
                         ::testing::Values(WavCase { "mono16_44k_short", 44100, 16, 1, 0.1 },
                                           WavCase { "mono16_48k_short", 48000, 16, 1, 0.1 },
                                           WavCase { "stereo16_44k_short", 44100, 16, 2, 0.1 },
                                           WavCase { "mono24_48k_short", 48000, 24, 1, 0.1 },
                                           WavCase { "stereo24_44k_short", 44100, 24, 2, 0.1 },
                                           WavCase { "mono16_44k_long", 44100, 16, 1, 2.0 },
                                           WavCase { "stereo16_48k_long", 48000, 16, 2, 2.0 },
                                           WavCase { "mono24_44k_long", 44100, 24, 1, 2.0 },
                                           WavCase { "stereo24_48k_long", 48000, 24, 2, 2.0 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TonewrightIrImport, SendsOnlyTheFirst81920BytesIn108Writes)
{
    // A whole WAV file of 192,044 bytes: what is sent is its start, whose data chunk runs on
    // past the end, as the cut "SOURCE.WAV" does on the pedal.
    const auto content = ContentOf(SoxWav(Scratch(), "long.wav", 48000, 16, 2, 1.0));
    ASSERT_GT(content.size(), 100000u);
    const auto wav = WriteFile(Scratch().getChildFile("cut.wav"), content);

    ASSERT_TRUE(controller->ImportIR(2, wav, "Cut"));
    ASSERT_TRUE(Settled());

    std::vector<uint32_t> expected(107, 760);
    expected.push_back(600);
    EXPECT_EQ(Files().ChunkSizes("SOURCE.WAV"), expected);
    EXPECT_EQ(Files().ReadFile("SOURCE.WAV"), firstBytes(content, 81920));

    // Load, replace, write chunk by chunk, close, then analyse and flush.
    const auto kinds = Kinds();
    EXPECT_EQ(CountOf(kinds, "write"), 108u);
    std::vector<std::string> head(kinds.begin(), kinds.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string> { "start", "unlink", "open", "ack", "write" }));
    std::vector<std::string> tail(kinds.end() - 5, kinds.end());
    EXPECT_EQ(tail, (std::vector<std::string> { "write", "ack", "close", "analyze", "flush" }));
}

namespace
{
struct ChunkCase
{
    const char* name;
    size_t size;
    std::vector<uint32_t> chunks;
    std::vector<std::string> kinds;
};
} // namespace

class TonewrightFileWriteChunks : public FileTransferTest, public ::testing::WithParamInterface<ChunkCase>
{
};

TEST_P(TonewrightFileWriteChunks, CloseFollowsTheLastWrite)
{
    const auto& c = GetParam();
    juce::MemoryBlock block(c.size);
    for (size_t i = 0; i < c.size; ++i)
        static_cast<uint8_t*>(block.getData())[i] = static_cast<uint8_t>(i * 7 + 3);

    Command* command = controller->writeFileToDevice("DATA.BIN", false, false, &block);
    ASSERT_NE(command, nullptr);
    EXPECT_FALSE(command->scratch.flag);
    ASSERT_TRUE(Settled());

    const auto* data = static_cast<const uint8_t*>(block.getData());
    EXPECT_EQ(Files().ReadFile("DATA.BIN"), FileBytes(data, data + c.size));
    EXPECT_EQ(Files().ChunkSizes("DATA.BIN"), c.chunks);
    EXPECT_EQ(Kinds(), c.kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TonewrightFileWriteChunks,
    ::testing::Values(ChunkCase { "one_byte", 1, { 1 }, { "open", "ack", "write", "ack", "close" } },
                      ChunkCase { "exactly_one_chunk", 760, { 760 }, { "open", "ack", "write", "ack", "close" } },
                      ChunkCase { "one_byte_more", 761, { 760, 1 },
                                  { "open", "ack", "write", "ack", "write", "ack", "close" } },
                      ChunkCase { "empty", 0, {}, { "open", "ack", "close" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TonewrightIrImport, FileFormWritesTheWholeFileAfterAnUnlink)
{
    FileBytes content(2000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(255 - i % 251);
    const auto local = WriteFile(Scratch().getChildFile("module.vf2"), content);
    Files().PutFile("FX.VF2", { 1, 2, 3 });

    EXPECT_TRUE(controller->writeFileToDevice("FX.VF2", local.getFullPathName().toStdString()));
    EXPECT_EQ(Files().ReadFile("FX.VF2"), content);
    // The free space is known before the old file goes.
    const auto kinds = Kinds();
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 3), (std::vector<std::string> { "space", "ack", "unlink" }));

    pedal.Transcript().Clear();
    EXPECT_FALSE(controller->writeFileToDevice("NONE.VF2", Scratch().getChildFile("missing").getFullPathName().toStdString()));
    EXPECT_FALSE(controller->writeFileToDevice("NONE.VF2", WriteFile(Scratch().getChildFile("empty"), {}).getFullPathName().toStdString()));
    EXPECT_TRUE(Kinds().empty());
}

namespace
{
struct UnreadableCase
{
    const char* name;
    bool create;
    // What the caller learns: a file of no bytes, or one that is not there at all.
    WavFileCheck::Verdict refusal;
};
} // namespace

class TonewrightIrImportUnreadable : public FileTransferTest, public ::testing::WithParamInterface<UnreadableCase>
{
};

TEST_P(TonewrightIrImportUnreadable, SendsOnlyTheStartOfTheLoad)
{
    const auto file = Scratch().getChildFile("ir.wav");
    if (GetParam().create)
    {
        ASSERT_TRUE(Scratch().createDirectory() && file.create() && file.getSize() == 0);
    }

    auto refusal = WavFileCheck::Verdict::Complete;
    EXPECT_FALSE(controller->ImportIR(1, file, "Nothing", &refusal));
    EXPECT_STREQ(WavFileCheck::Describe(refusal), WavFileCheck::Describe(GetParam().refusal));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Kinds(), std::vector<std::string> { "start" });
    EXPECT_FALSE(Files().ReadFile("SOURCE.WAV").has_value());
}

INSTANTIATE_TEST_SUITE_P(Files, TonewrightIrImportUnreadable,
                         ::testing::Values(UnreadableCase { "empty", true, WavFileCheck::Verdict::Empty },
                                           UnreadableCase { "missing", false, WavFileCheck::Verdict::Gone }),
                         [](const auto& info) { return std::string(info.param.name); });

// A recording still being written carries the sizes of the finished file: read moments
// after its last write while it is shorter than they promise, it is not sent, the slot keeps
// what it held, and the caller learns why; once it rests, it is cut short and still not
// sent. Finished, the same file is imported.
TEST_F(TonewrightIrImport, AWavShorterThanItsHeaderPromisesIsNotSent)
{
    // Held wide open: the verdict must not hang on how soon the read follows the write.
    auto timings = Timings::Get();
    timings.wavWriterPauseMs = 60 * 60 * 1000;
    const EngineTest::ScopedTimings pause(timings);
    const auto finished = ContentOf(ShortWav());
    const auto recording = WriteFile(Scratch().getChildFile("recording.wav"), firstBytes(finished, finished.size() / 2));

    auto refusal = WavFileCheck::Verdict::Complete;
    EXPECT_FALSE(controller->ImportIR(1, recording, "Recording", &refusal));
    EXPECT_EQ(refusal, WavFileCheck::Verdict::StillBeingWritten);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Kinds(), std::vector<std::string> { "start" });
    EXPECT_FALSE(Files().ReadFile("SOURCE.WAV").has_value());

    // Resting, it is a file cut short, and still not sent.
    ASSERT_TRUE(recording.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::days(1)));
    refusal = WavFileCheck::Verdict::Complete;
    EXPECT_FALSE(controller->ImportIR(1, recording, "Recording", &refusal));
    EXPECT_EQ(refusal, WavFileCheck::Verdict::CutShort);
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(Files().ReadFile("SOURCE.WAV").has_value());

    WriteFile(recording, finished);
    EXPECT_TRUE(controller->ImportIR(1, recording, "Recording"));
    ASSERT_TRUE(Settled());
    const auto sent = Files().ReadFile("SOURCE.WAV");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->size(), finished.size());
}

namespace
{
struct RefusedCase
{
    const char* name;
    // Written instead of the WAV file; empty: a good WAV file, with the analysis scripted.
    std::string content;
    int scriptedCode;
    // What the host's own check says of the file: a file it refuses never reaches the
    // pedal's analysis; one it takes is judged there.
    WavFileCheck::Verdict hostVerdict = WavFileCheck::Verdict::Complete;
};
} // namespace

class TonewrightIrImportRefused : public FileTransferTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(TonewrightIrImportRefused, LeavesTheTablesAndDoesNotFlush)
{
    const auto& c = GetParam();
    const auto file = c.content.empty() ? ShortWav() : WriteFile(Scratch().getChildFile("bad.wav"), FileBytes(c.content.begin(), c.content.end()));
    // Long at rest: a file without samples written moments ago may be a writer's at work.
    ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::days(1)));
    if (c.scriptedCode != 0)
        pedal.Script(Messages::AnalyzeIRLoad, Refusing(c.scriptedCode));
    const auto before = controller->GetGlobalData().irInfo;
    const auto pedalBefore = Irs().Get().names;

    auto refusal = WavFileCheck::Verdict::Complete;
    EXPECT_FALSE(controller->ImportIR(1, file, "Refused", &refusal));
    EXPECT_EQ(refusal, c.hostVerdict);
    ASSERT_TRUE(Settled());

    const auto after = controller->GetGlobalData().irInfo;
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(Irs().Get().names, pedalBefore);
    EXPECT_EQ(Files().Flushes(), 0);
    const auto kinds = Kinds();
    if (c.hostVerdict == WavFileCheck::Verdict::Complete)
        EXPECT_EQ(kinds.back(), "analyze");
    else
        EXPECT_EQ(kinds, std::vector<std::string> { "start" });
    EXPECT_EQ(CountOf(kinds, "flush"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Analysis, TonewrightIrImportRefused,
    ::testing::Values(RefusedCase { "not_a_wav_file", "hello", 0, WavFileCheck::Verdict::NotAWav },
                      RefusedCase { "riff_without_a_data_chunk",
                                    std::string("RIFF\x0c\0\0\0WAVEfmt \0\0\0\0", 20), 0, WavFileCheck::Verdict::ZeroSamples },
                      RefusedCase { "samples_without_a_format_chunk",
                                    std::string("RIFF\x0e\0\0\0WAVEdata\x02\0\0\0\x11\x22", 22), 0,
                                    WavFileCheck::Verdict::NoFormat },
                      RefusedCase { "answered_14", "", 14 }, RefusedCase { "answered_15", "", 15 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TonewrightIrImport, TooLargeASourceIsRefusedByTheAnalysis)
{
    auto content = ContentOf(SoxWav(Scratch(), "big.wav", 48000, 24, 2, 1.0));
    ASSERT_GT(content.size(), IrArea::kMaxIrBytes);
    Files().PutFile("SOURCE.WAV", content);
    EXPECT_FALSE(controller->SetIRName(4, "Big"));
    EXPECT_EQ(Files().Flushes(), 0);
}

// A name the pedal refuses tells the caller the pedal's result code; one that fails without
// the pedal's word (no answer) tells none.
TEST_F(TonewrightIrImport, ARefusedNameGivesThePedalsResultCode)
{
    Files().PutFile("SOURCE.WAV", ContentOf(ShortWav()));
    for (const int code : { 14, 15, 7 })
    {
        pedal.Script(Messages::AnalyzeIRLoad, Refusing(code, 1));
        std::optional<int32_t> refusal;
        EXPECT_FALSE(controller->SetIRName(4, "Refused", &refusal));
        EXPECT_EQ(refusal, std::optional<int32_t>(code));
    }
    std::optional<int32_t> refusal = 3;
    EXPECT_TRUE(controller->SetIRName(4, "Taken", &refusal));
    EXPECT_FALSE(refusal.has_value());

    auto timings = Timings::Get();
    // Only the silent analysis times out.
    timings.irProcessTimeoutMs = 2000;
    EngineTest::ScopedTimings shortAnalysis(timings);
    pedal.Script(Messages::AnalyzeIRLoad, Silent());
    refusal = 3;
    EXPECT_FALSE(controller->SetIRName(4, "Unanswered", &refusal));
    EXPECT_FALSE(refusal.has_value());
}

// The demo pedal has imported the IRs of its user slots: it holds the file of its last
// import, so a rename on a fresh start is taken as on a pedal.
TEST_F(TonewrightIrImport, TheDemoPedalRenamesAUserSlotFromItsFirstStart)
{
    DemoIrs::PutOnPedal(pedal);
    const auto source = Files().ReadFile("SOURCE.WAV");
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(IrArea::AnalysisResult(*source), 0);

    EXPECT_TRUE(controller->SetIRName(50, "Living Room"));
    EXPECT_EQ(Irs().Get().names[50], padded("Living Room"));
    EXPECT_EQ(controller->GetGlobalData().irInfo.at(50).name, padded("Living Room"));
}

namespace
{
struct NameCase
{
    const char* name;
    std::string given;
    uint16_t slot;
    std::string sent;
    Bytes slotBytes;
};
} // namespace

class TonewrightIrName : public FileTransferTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(TonewrightIrName, IsSentAndStoredAsTwentyAllowedCharacters)
{
    const auto& c = GetParam();
    Irs().Change([](PedalIrSlots& slots) { slots.announceChanges = false; });
    Files().PutFile("SOURCE.WAV", ContentOf(ShortWav()));
    const auto before = controller->GetGlobalData().irInfo;

    EXPECT_TRUE(controller->SetIRName(c.slot, c.given));
    ASSERT_TRUE(Settled());

    Bytes expected { 0xF0, 0x52, 0x00, 0x6E, 0x64, 0x27 };
    expected.insert(expected.end(), c.slotBytes.begin(), c.slotBytes.end());
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    expected.push_back(0xF7);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], expected);
    EXPECT_EQ(Kinds()[1], "flush");

    const auto after = controller->GetGlobalData().irInfo;
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].name, i == c.slot ? c.sent : before[i].name) << "slot " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Names, TonewrightIrName,
    ::testing::Values(NameCase { "cut_to_twenty", "ABCDEFGHIJKLMNOPQRSTUVWXY", 1, "ABCDEFGHIJKLMNOPQRST", { 1, 0 } },
                      NameCase { "padded_with_spaces", "Amp", 2, "Amp                 ", { 2, 0 } },
                      NameCase { "accented_letter_is_two_spaces", "Caf\xC3\xA9", 3, "Caf                 ", { 3, 0 } },
                      NameCase { "hash_is_a_space", "A#B", 4, "A B                 ", { 4, 0 } },
                      NameCase { "all_allowed_characters", "!%&'+,-.=_ Az09", 0, "!%&'+,-.=_ Az09     ", { 0, 0 } },
                      NameCase { "slot_200", "Far", 200, "Far                 ", { 0x48, 0x01 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TonewrightIrImport, NamingSetsTheSlotsIrEffect)
{
    Irs().Change([](PedalIrSlots& slots) { slots.announceChanges = false; });
    Files().PutFile("SOURCE.WAV", ContentOf(ShortWav()));
    VfmEffect* effect = controller->fxInfo.effects.CreateVfm("NamingSetsTheSlotsIrEffect", 0, nullptr);
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect->id = TW::kIrEffectIdBase + 3;
    }

    EXPECT_TRUE(controller->SetIRName(3, "Named"));
    EXPECT_EQ(effect->GetDisplayName(false), padded("Named"));
}

TEST_F(TonewrightIrImport, AFlushThatTimesOutFailsAfterTheNameChanged)
{
    auto timings = Timings::Get();
    // Short enough to keep the test quick, long enough for every answered step on a busy
    // machine: only the silent flush may time out.
    timings.fileWriteTimeoutMs = 2000;
    EngineTest::ScopedTimings shortFlush(timings);
    Irs().Change([](PedalIrSlots& slots) { slots.announceChanges = false; });
    pedal.Script(Messages::FS_Flush, Silent());

    EXPECT_FALSE(controller->ImportIR(1, ShortWav(), "Slow Flush"));
    EXPECT_EQ(controller->GetGlobalData().irInfo.at(1).name, padded("Slow Flush"));
    EXPECT_EQ(Kinds().back(), "flush");
}

TEST_F(TonewrightIrImport, DeletingASlotRemovesItsOwnIrEffect)
{
    Irs().Change([](PedalIrSlots& slots) { slots.announceChanges = false; });
    VfmEffect* slot0 = controller->fxInfo.effects.CreateVfm("DeletingASlot0", 0, nullptr);
    VfmEffect* slot3 = controller->fxInfo.effects.CreateVfm("DeletingASlot3", 0, nullptr);
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        slot0->id = TW::kIrEffectIdBase + 0;
        slot3->id = TW::kIrEffectIdBase + 3;
    }

    controller->DeleteIR(3);

    const auto effects = controller->fxInfo.effects.Effects();
    EXPECT_NE(std::find(effects.begin(), effects.end(), slot0), effects.end());
    EXPECT_EQ(std::find(effects.begin(), effects.end(), slot3), effects.end());
    const auto table = controller->GetGlobalData().irInfo;
    EXPECT_EQ(table.at(3).name, "");
    EXPECT_EQ(table.at(3).groupWord, 0u);
    EXPECT_EQ(table.at(2).name, "Bass 8x10");
    EXPECT_EQ(Sent(), std::vector<Bytes> { hex("F0 52 00 6E 64 4A 03 00 F7") });
    EXPECT_EQ(Irs().Get().names.at(3), "");
}

TEST_F(TonewrightIrImport, AFailedDeletionChangesNothing)
{
    VfmEffect* slot3 = controller->fxInfo.effects.CreateVfm("AFailedDeletion3", 0, nullptr);
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        slot3->id = TW::kIrEffectIdBase + 3;
    }
    pedal.Script(Messages::IRDelete, Refusing(1));
    const auto before = controller->GetGlobalData().irInfo;

    controller->DeleteIR(3);

    const auto effects = controller->fxInfo.effects.Effects();
    EXPECT_NE(std::find(effects.begin(), effects.end(), slot3), effects.end());
    EXPECT_EQ(controller->GetGlobalData().irInfo.at(3).name, before.at(3).name);
    EXPECT_EQ(controller->GetGlobalData().irInfo.at(3).groupWord, before.at(3).groupWord);
}

TEST_F(TonewrightIrImport, ADeletionAnnouncedByThePedalReachesTheTable)
{
    controller->DeleteIR(0);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(controller->GetGlobalData().irInfo.at(0).groupWord & 1u, 0u);
    EXPECT_EQ(delegate.Count("IRDataUpdated"), 1u);
}

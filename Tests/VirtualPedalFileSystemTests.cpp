// The virtual pedal's file system and IR analysis on their own, driven by hand-made host
// messages: the check of each written chunk, and what the analysis takes for a WAV file.

#include "Device/Common/VelkDevice.h"
#include "Utils/Utils.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/Areas/IrArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include "FileTransferSupport.h"
#include "HexBytes.h"
#include "RecordingMidiInput.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

namespace
{
// JUCE puts F0 and F7 around the body itself, so the bodies built below start at 0x52, while
// replies are compared with both framing bytes in place.
juce::MidiMessage sysEx(const Bytes& body)
{
    return juce::MidiMessage::createSysExMessage(body.data(), static_cast<int>(body.size()));
}

// The host's end of the cable.
struct Host
{
    explicit Host(VirtualPedal& pedal)
    {
        output = pedal.Ports()->OpenOutput(VirtualPedalPorts::kDefaultPortName);
        input = pedal.Ports()->OpenInput(VirtualPedalPorts::kDefaultPortName, &received);
        if (input)
            input->Start();
    }

    // Sends the body and returns the pedal's replies to it, as bytes.
    std::vector<Bytes> Exchange(VirtualPedal& pedal, const Bytes& body)
    {
        // The recorder keeps the messages of earlier exchanges, so the count taken before sending
        // marks where the replies to this body begin.
        const size_t before = received.Messages().size();
        output->SendMessageNow(sysEx(body));
        // Replies arrive on another thread. Reading the recorder before the pedal is idle could
        // miss some of them.
        pedal.WaitUntilIdle(5s);
        std::vector<Bytes> replies;
        const auto messages = received.Messages();
        for (size_t i = before; i < messages.size(); ++i)
            replies.push_back(RecordingMidiInput::Bytes(messages[i]));
        return replies;
    }

    // Declared before `input`, which holds a pointer to it: members are destroyed in reverse
    // order, so the port is gone before its receiver is.
    RecordingMidiInput received;
    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<MidiInputPort> input;
};

// The name fills a fixed field of 13 bytes padded with zeros: "A.BIN" gives five characters and
// eight zeros. A longer name would be cut at 13, with no zero after it.
Bytes openForWriting(const std::string& name)
{
    Bytes body { 0x52, 0x00, 0x6E, 0x60, 0x20, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    for (size_t i = 0; i < 13; ++i)
        body.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    return body;
}

// A write of `data` on handle 1 whose length and CRC fields the case may falsify.
Bytes writeChunk(const Bytes& data, uint32_t length, uint32_t crc)
{
    Bytes body { 0x52, 0x00, 0x6E, 0x60, 0x23 };
    Utils::Add32_L7(body, uint32_t { 1 });
    Utils::Add32_L7(body, length);
    // Room for one extra byte per started group of seven: 9 data bytes need 9 + (9 + 6) / 7 = 11.
    // The resize then keeps just the length that the conversion reports.
    Bytes packed(data.size() + (data.size() + 6) / 7);
    packed.resize(VelkDevice::Convert87(packed.data(), data.data(), data.size()));
    body.insert(body.end(), packed.begin(), packed.end());
    Utils::Add32_L7(body, crc);
    return body;
}

// The reply as the host receives it, framing bytes included, so that it compares directly with
// what Exchange returns.
Bytes result(int32_t code)
{
    Bytes body { 0xF0, 0x52, 0x00, 0x6E, 0x60, 0x03 };
    Utils::Add32_L7(body, code);
    body.push_back(0xF7);
    return body;
}

// The host sends this after the pedal's answer to an open or a write, and the result code comes
// back only then.
const Bytes kAck { 0x52, 0x00, 0x6E, 0x60, 0x05, 0x00 };

struct ChunkCheckCase
{
    const char* name;
    // Added to the true length of the data, so 1 and -1 announce one byte too many and one too few
    // while the data stays the same.
    int lengthSkew;
    // Flips bits of the correct CRC; 0 leaves it correct.
    uint32_t crcXor;
    int32_t code;
};

struct AnalysisCase
{
    const char* name;
    std::string bytes;
    int code;
};

// A RIFF chunk: tag, body size as four bytes with the lowest first, then the body. An odd body
// gets a padding byte that the size does not count, so "odd" is announced as 3 bytes and takes 4.
std::string chunk(const std::string& tag, const std::string& body)
{
    const auto size = static_cast<uint32_t>(body.size());
    std::string out = tag;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    out += body;
    if (body.size() % 2 == 1)
        out.push_back('\0');
    return out;
}

// "WAVE" belongs to the body of the outer chunk, so its four bytes are part of the announced size.
std::string riff(const std::string& chunks)
{
    return chunk("RIFF", "WAVE" + chunks);
}
} // namespace

class VirtualPedalChunkCheck : public ::testing::TestWithParam<ChunkCheckCase>
{
};

TEST_P(VirtualPedalChunkCheck, AnswersEachWriteWithItsResult)
{
    const auto& c = GetParam();
    VirtualPedal pedal;
    Host host(pedal);
    // Nine bytes reach into a second group of seven, and 0x80 and 0xFF have the top bit set, which
    // System Exclusive data cannot carry unpacked.
    const Bytes data { 1, 2, 3, 0x80, 0xFF, 6, 7, 8, 9 };
    const uint32_t crc = VelkDevice::CalcCrc32(data.data(), data.size()) ^ c.crcXor;

    ASSERT_EQ(host.Exchange(pedal, openForWriting("A.BIN")).size(), 1u);
    ASSERT_EQ(host.Exchange(pedal, kAck), std::vector<Bytes> { result(0) });
    const auto answer = host.Exchange(pedal, writeChunk(data, static_cast<uint32_t>(static_cast<int>(data.size()) + c.lengthSkew), crc));
    // The answer to the write itself is the same in good and bad cases. The verdict on the chunk
    // follows the acknowledgement.
    EXPECT_EQ(answer, std::vector<Bytes> { hex("F0 52 00 6E 60 04 23 00 00 00 00 F7") });
    EXPECT_EQ(host.Exchange(pedal, kAck), std::vector<Bytes> { result(c.code) });
    host.Exchange(pedal, hex("52 00 6E 60 21 01 00 00 00 00"));

    auto& files = pedal.Area<FileSystemArea>();
    // The open has already created the file, so a refused chunk leaves it present but empty; a
    // missing file would not compare equal to empty bytes.
    EXPECT_EQ(files.ReadFile("A.BIN"), c.code == 0 ? FileBytes(data.begin(), data.end()) : FileBytes {});
    EXPECT_EQ(files.OpenHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Writes, VirtualPedalChunkCheck,
                         ::testing::Values(ChunkCheckCase { "good", 0, 0, 0 },
                                           ChunkCheckCase { "wrong_crc", 0, 0x10, -100 },
                                           ChunkCheckCase { "length_too_long", 1, 0, -2 },
                                           ChunkCheckCase { "length_too_short", -1, 0, -2 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualPedalFileSystem, NoFreeSpaceRefusesTheOpen)
{
    VirtualPedal pedal;
    Host host(pedal);
    auto& files = pedal.Area<FileSystemArea>();
    files.SetCapacity(100);
    files.PutFile("FULL.BIN", FileBytes(100, 1));
    EXPECT_EQ(files.FreeSpace(), 0u);
    // The refusal comes at once as a result, without the acknowledgement step of a successful
    // open, and leaves no handle behind.
    EXPECT_EQ(host.Exchange(pedal, openForWriting("MORE.BIN")), std::vector<Bytes> { result(-4) });
    EXPECT_EQ(files.OpenHandles(), 0u);
}

class VirtualPedalIrAnalysis : public ::testing::TestWithParam<AnalysisCase>
{
};

TEST_P(VirtualPedalIrAnalysis, TakesOnlyWavFilesThatFit)
{
    const auto& c = GetParam();
    EXPECT_EQ(IrArea::AnalysisResult(FileBytes(c.bytes.begin(), c.bytes.end())), c.code);
}

// The `data` chunk must come after `fmt `, with other chunks allowed between. In "data_cut_short"
// the chunk claims 0xFFFF bytes but two follow, and it is still taken; its literal needs the
// explicit length 10 because it contains zeros. "too_large" comes to 12 + 24 + 8 + 81900 = 81944
// bytes and gets its own code, 15.
INSTANTIATE_TEST_SUITE_P(
    Files, VirtualPedalIrAnalysis,
    ::testing::Values(
        AnalysisCase { "format_then_data", riff(chunk("fmt ", std::string(16, '\1')) + chunk("data", "abcd")), 0 },
        AnalysisCase { "odd_chunk_before_data",
                       riff(chunk("fmt ", std::string(16, '\1')) + chunk("LIST", "odd") + chunk("data", "ab")), 0 },
        AnalysisCase { "data_cut_short", riff(chunk("fmt ", std::string(16, '\1'))) + std::string("data\xff\xff\0\0ab", 10), 0 },
        AnalysisCase { "no_data_chunk", riff(chunk("fmt ", std::string(16, '\1'))), 14 },
        AnalysisCase { "data_before_format", riff(chunk("data", "abcd") + chunk("fmt ", std::string(16, '\1'))), 14 },
        AnalysisCase { "not_riff", "RIFX" + riff("").substr(4), 14 }, AnalysisCase { "empty", "", 14 },
        AnalysisCase { "too_large", riff(chunk("fmt ", std::string(16, '\1')) + chunk("data", std::string(81900, 'x'))),
                       15 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualPedalIrAnalysis, SoxFilesAreTaken)
{
    // Lives outside the loop so that the folder outlasts both files; the bit depth in the name
    // keeps them apart.
    TempHome home;
    for (int bits : { 16, 24 })
    {
        const auto wav = SoxWav(home.folder(), "ir" + std::to_string(bits) + ".wav", 48000, bits, 2, 0.1);
        EXPECT_EQ(IrArea::AnalysisResult(ContentOf(wav)), 0) << bits << " bit";
    }
}

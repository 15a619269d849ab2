// Whether a WAV file holds every byte its RIFF header and its chunks promise: a file still
// being written, or cut short, does not.

#include "Utils/WavChunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
void Add32(std::string& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::string Chunk(const char* tag, uint32_t promised, size_t held)
{
    std::string chunk(tag, 4);
    Add32(chunk, promised);
    chunk.append(held, '\x11');
    return chunk;
}

// RIFF, its size (what follows it, unless given), WAVE and the chunks.
std::string Riff(const std::string& chunks, int64_t riffSize = -1)
{
    std::string bytes("RIFF");
    Add32(bytes, riffSize < 0 ? static_cast<uint32_t>(4 + chunks.size()) : static_cast<uint32_t>(riffSize));
    return bytes + "WAVE" + chunks;
}

bool Holds(const std::string& bytes)
{
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    in.setPosition(static_cast<juce::int64>(bytes.size())); // the check reads from the start whatever
    return WavChunks::HoldsAllItPromises(in);
}
} // namespace

TEST(WavChunks, AFileIsCompleteOnlyWhenItHoldsWhatItsSizesPromise)
{
    const auto format = Chunk("fmt ", 16, 16);
    const auto whole = Riff(format + Chunk("data", 1000, 1000));
    struct Case
    {
        const char* what;
        std::string bytes;
        bool complete;
    };
    const Case cases[] {
        { "a whole file", whole, true },
        { "cut inside its samples", whole.substr(0, whole.size() - 1), false },
        { "cut inside the data chunk's head", whole.substr(0, 12 + format.size() + 5), false },
        { "cut right after the format chunk", whole.substr(0, 12 + format.size()), false },
        { "the header of the finished file and half its samples (a recorder at work)",
          Riff(format + Chunk("data", 1000, 500), 4 + format.size() + 8 + 1000), false },
        { "a data chunk promising 4 GB", Riff(format + Chunk("data", 0xFFFFFFFF, 10)), false },
        { "a chunk after the samples, cut", Riff(format + Chunk("data", 10, 10) + Chunk("LIST", 30, 29), 4 + 24 + 18 + 38), false },
        { "an odd data size without the pad byte at the end", Riff(format + Chunk("data", 11, 11)), true },
        { "bytes after the RIFF size", Riff(format + Chunk("data", 10, 10)) + "trailing", true },
        { "fewer bytes than a chunk's head left inside the RIFF size", Riff(format + Chunk("data", 10, 10) + "abc"), true },
        { "no RIFF file (for others to judge)", std::string("not a wav file at all, but long enough"), true },
        { "shorter than a RIFF head", std::string("RIFF"), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Holds(c.bytes), c.complete) << c.what;
}

namespace
{
// Counts the reads that reach the file, each a system call for a file on disk.
class CountingStream : public juce::MemoryInputStream
{
public:
    using juce::MemoryInputStream::MemoryInputStream;
    int read(void* dest, int bytes) override
    {
        ++reads;
        return juce::MemoryInputStream::read(dest, bytes);
    }
    int reads = 0;
};
} // namespace

// A hostile file of the pool's largest size could be nothing but empty chunks: judging it
// must not cost two system calls for each of its hundred million heads.
TEST(WavChunks, AFileOfManyEmptyChunksIsReadInLargeBlocks)
{
    std::string chunks = Chunk("fmt ", 16, 16);
    const int emptyChunks = 200000;
    for (int i = 0; i < emptyChunks; ++i)
        chunks += Chunk("junk", 0, 0);
    const auto bytes = Riff(chunks);
    CountingStream in(bytes.data(), bytes.size(), false);
    EXPECT_TRUE(WavChunks::HoldsAllItPromises(in));
    EXPECT_LT(in.reads, emptyChunks / 100) << "reads of the file for " << emptyChunks << " chunk heads";
}

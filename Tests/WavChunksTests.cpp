// What a WAV file's header says of the bytes it holds, and the one judgement the IR pool's
// drop and a slot's import make of it: complete, still being written, or no WAV and why.

#include "Utils/WavChunks.h"
#include "Utils/WavFileCheck.h"

#include "Device/Common/Timings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using WavChunks::Header;
using WavFileCheck::Verdict;

namespace
{
// Appends a value as four bytes, lowest byte first, which is the order RIFF files keep their sizes
// in: 1000 (0x3E8) becomes E8 03 00 00.
void Add32(std::string& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Builds a chunk whose stated size and real length are set apart, so that a case can promise 1000
// bytes and hold 500. No pad byte follows an odd length; the table's cases about a pad byte left
// out depend on that.
std::string Chunk(const char* tag, uint32_t promised, size_t held)
{
    // Takes exactly four characters, which is why a shorter tag has to spell out its blank, as in
    // "fmt ".
    std::string chunk(tag, 4);
    Add32(chunk, promised);
    chunk.append(held, '\x11');
    return chunk;
}

// RIFF, its size (what follows it, unless given), WAVE and the chunks.
std::string Riff(const std::string& chunks, int64_t riffSize = -1)
{
    std::string bytes("RIFF");
    // The default counts WAVE and the chunks but not the eight bytes of RIFF and the size itself.
    // With a format chunk of 24 bytes and a data chunk of 8 + 10 that is 4 + 24 + 18 = 46 in a
    // file of 54 bytes. The parameter has 64 bits so that a case can ask for 0xFFFFFFFF without it
    // being taken for the -1 that means "not given".
    Add32(bytes, riffSize < 0 ? static_cast<uint32_t>(4 + chunks.size()) : static_cast<uint32_t>(riffSize));
    return bytes + "WAVE" + chunks;
}

// Runs the check on bytes in memory. A fileLength of zero or more stands for the length of the
// whole file when the bytes are just its beginning; otherwise the bytes are taken to be the whole
// file.
Header Examine(const std::string& bytes, int64_t fileLength = -1)
{
    // The stream reads the caller's bytes in place (false: no copy); they outlive it, since the
    // stream ends with this call.
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    in.setPosition(static_cast<juce::int64>(bytes.size())); // the check reads from the start whatever
    return WavChunks::Examine(in, fileLength < 0 ? static_cast<juce::int64>(bytes.size()) : fileLength);
}

// Gives a verdict as text, so that a failed comparison prints words instead of a number. A verdict
// without a case here comes out as "?", and two such verdicts would compare as equal, so a new
// enumerator needs its line in the switch.
const char* Name(Header header)
{
    switch (header)
    {
        case Header::KeepsItsPromises: return "keeps its promises";
        case Header::SizesDisagree: return "sizes disagree";
        case Header::SamplesCutShort: return "samples cut short";
        case Header::EndsBeforeSamples: return "ends before samples";
        case Header::NotRiffWave: return "not RIFF WAVE";
        case Header::Empty: return "empty";
        case Header::NoFormat: return "no format";
        case Header::NoSamples: return "no samples";
    }
    return "?";
}
} // namespace

TEST(WavChunks, AHeaderIsJudgedByWhatTheFileHolds)
{
    // The format chunk's content is filler, and yet whole files built with it are expected to keep
    // their promises: the verdict rests on the chunks' heads and lengths, not on what the format
    // says.
    const auto format = Chunk("fmt ", 16, 16);
    const auto whole = Riff(format + Chunk("data", 1000, 1000));
    // 12 bytes of RIFF, size and WAVE, 24 of the format chunk and 8 of the data chunk's tag and
    // size: 44, the offset of the first sample byte. The whole file is 1044 bytes long.
    const auto headOfData = 12 + format.size() + 8;
    struct Case
    {
        const char* what;
        std::string bytes;
        Header header;
    };
    // The rows fix the borders between verdicts. One missing byte (1043 of 1044) is a disagreement
    // of sizes, two are samples cut short. Some rows also fix which verdict wins where two could
    // apply: samples that are cut short and have no format chunk before them give NoFormat, and a
    // size just below 2 GB with no byte after the head gives NoSamples, while a size of 1000 there
    // gives SamplesCutShort.
    const Case cases[] {
        { "a whole file", whole, Header::KeepsItsPromises },
        { "one byte short of its samples", whole.substr(0, whole.size() - 1), Header::SizesDisagree },
        { "cut inside its samples", whole.substr(0, whole.size() - 2), Header::SamplesCutShort },
        { "cut right after the data chunk's head", whole.substr(0, headOfData), Header::SamplesCutShort },
        { "cut inside the data chunk's head", whole.substr(0, 12 + format.size() + 5), Header::EndsBeforeSamples },
        { "cut right after the format chunk", whole.substr(0, 12 + format.size()), Header::EndsBeforeSamples },
        { "cut inside the format chunk", whole.substr(0, 12 + 10), Header::EndsBeforeSamples },
        { "the header of the finished file and half its samples (a recorder at work)",
          Riff(format + Chunk("data", 1000, 500), 4 + format.size() + 8 + 1000), Header::SamplesCutShort },
        { "a data size two bytes over the file", Riff(format + Chunk("data", 12, 10)), Header::SamplesCutShort },
        { "a data size of 1 GB and ten bytes of samples (a long recording's start)",
          Riff(format + Chunk("data", 0x40000000, 10), 4 + 24 + 8 + 0x40000000), Header::SamplesCutShort },
        { "a data size of 2 GB less 64 kB and a byte, no placeholder",
          Riff(format + Chunk("data", 0x7FFEFFFF, 10), 4 + 24 + 8 + 0x7FFEFFFF), Header::SamplesCutShort },
        { "a data chunk promising 4 GB", Riff(format + Chunk("data", 0xFFFFFFFF, 10)), Header::SizesDisagree },
        { "RIFF and data sizes 0xFFFFFFFF", Riff(format + Chunk("data", 0xFFFFFFFF, 10), 0xFFFFFFFF), Header::SizesDisagree },
        { "a data size 4 GB less a header, rounded to frames",
          Riff(format + Chunk("data", 0xFFFFFFD8, 10), 0xFFFFFFFC), Header::SizesDisagree },
        { "sizes just below 2 GB (a pipe writer)", Riff(format + Chunk("data", 0x7FFFF000, 10), 0x7FFFF024), Header::SizesDisagree },
        { "sizes just below 2 GB rounded down to frames of 3 bytes (a pipe writer of 24 bits)",
          Riff(format + Chunk("data", 0x7FFFEFFF, 11), 0x7FFFF048), Header::SizesDisagree },
        { "sizes 0x7FFFFFFE (a pipe writer)", Riff(format + Chunk("data", 0x7FFFFFFE, 10), 0x7FFFFFFE), Header::SizesDisagree },
        { "sizes of 2 GB (a pipe writer)", Riff(format + Chunk("data", 0x80000000, 10), 0x80000024), Header::SizesDisagree },
        { "a data size one byte over the file", Riff(format + Chunk("data", 11, 10)), Header::SizesDisagree },
        { "a chunk after the samples, cut", Riff(format + Chunk("data", 10, 10) + Chunk("LIST", 30, 29), 4 + 24 + 18 + 38),
          Header::SizesDisagree },
        { "RIFF 8 and no samples stated, samples following (written until closed)",
          Riff(format + Chunk("data", 0, 0), 8) + std::string(500, '\x22'), Header::SizesDisagree },
        { "RIFF 0 and no samples stated, samples following", Riff(format + Chunk("data", 0, 0), 0) + std::string(500, '\x22'),
          Header::SizesDisagree },
        { "an odd data size without the pad byte at the end", Riff(format + Chunk("data", 11, 11)), Header::KeepsItsPromises },
        { "a RIFF size counting the pad byte left out after odd samples", Riff(format + Chunk("data", 11, 11), 4 + 24 + 20),
          Header::KeepsItsPromises },
        { "a RIFF size counting the pad byte left out after an odd LIST chunk",
          Riff(format + Chunk("data", 10, 10) + Chunk("LIST", 5, 5), 4 + 24 + 18 + 14), Header::KeepsItsPromises },
        { "a RIFF size rounded up on a file of odd length", Riff(format + Chunk("data", 10, 10) + "x", 4 + 24 + 18 + 2),
          Header::KeepsItsPromises },
        { "a RIFF size two bytes past the file", Riff(format + Chunk("data", 10, 10), 4 + 24 + 18 + 2), Header::SizesDisagree },
        { "bytes after the RIFF size", Riff(format + Chunk("data", 10, 10)) + "trailing", Header::KeepsItsPromises },
        { "fewer bytes than a chunk's head left inside the RIFF size", Riff(format + Chunk("data", 10, 10) + "abc"),
          Header::KeepsItsPromises },
        { "a whole RIFF WAVE file without a data chunk", Riff(format), Header::NoSamples },
        { "a RIFF WAVE file of other chunks only", Riff(Chunk("LIST", 10, 10)), Header::NoSamples },
        { "a data chunk of none and nothing after it (a WAV file of no samples)", Riff(format + Chunk("data", 0, 0)),
          Header::NoSamples },
        { "RIFF 8, no samples stated and none following (a writer that has written none yet)",
          Riff(format + Chunk("data", 0, 0), 8), Header::NoSamples },
        { "sizes just below 2 GB and nothing after the data chunk's head (a pipe writer of no samples)",
          Riff(format + Chunk("data", 0x7FFFF000, 0), 0x7FFFF024), Header::NoSamples },
        { "a data size of one byte and nothing after the data chunk's head", Riff(format + Chunk("data", 1, 0)),
          Header::NoSamples },
        { "a data chunk of one byte", Riff(format + Chunk("data", 1, 1)), Header::KeepsItsPromises },
        { "a data chunk of none followed by another chunk (its bytes may be samples)",
          Riff(format + Chunk("data", 0, 0) + Chunk("LIST", 10, 10)), Header::KeepsItsPromises },
        { "samples without a format chunk", Riff(Chunk("data", 10, 10)), Header::NoFormat },
        { "samples before the format chunk", Riff(Chunk("data", 10, 10) + format), Header::NoFormat },
        { "samples cut short without a format chunk", Riff(Chunk("LIST", 4, 4) + Chunk("data", 1000, 10)), Header::NoFormat },
        { "no RIFF file", std::string("not a wav file at all, but long enough"), Header::NotRiffWave },
        { "a RIFF file of another kind", "RIFF" + std::string("\x0c\0\0\0", 4) + "AVI " + Chunk("JUNK", 0, 0), Header::NotRiffWave },
        { "a text file shorter than a RIFF head", std::string("notes"), Header::NotRiffWave },
        { "shorter than a RIFF head, as a WAV file begins", std::string("RIFF"), Header::EndsBeforeSamples },
        { "an empty file", std::string(), Header::Empty },
    };
    // The rows share one source line, so the caption is what tells which of them failed.
    for (const auto& c : cases)
        EXPECT_STREQ(Name(Examine(c.bytes)), Name(c.header)) << c.what;

    // An import reads only the start of a longer file: what lies beyond is not judged, but
    // the sizes are held against the whole file's length.
    const auto start = whole.substr(0, headOfData + 100);
    // The stream holds 144 bytes, but the data chunk ends at 44 + 1000 = 1044, the length given
    // for the whole file, so nothing is missing.
    EXPECT_STREQ(Name(Examine(start, static_cast<int64_t>(whole.size()))), Name(Header::KeepsItsPromises));
    // With 1043 and then 1042 as the whole length, the verdicts change at the same one and two
    // missing bytes as in the table.
    EXPECT_STREQ(Name(Examine(start, static_cast<int64_t>(whole.size()) - 1)), Name(Header::SizesDisagree));
    EXPECT_STREQ(Name(Examine(start, static_cast<int64_t>(whole.size()) - 2)), Name(Header::SamplesCutShort));
    // A stream that ends before the data chunk does not tell whether the file holds one.
    EXPECT_STREQ(Name(Examine(whole.substr(0, 12), static_cast<int64_t>(whole.size()))), Name(Header::KeepsItsPromises));
}

// Crosses each header verdict with whether the file moved recently, then checks where "recently"
// ends. In four rows recent movement turns the verdict into "still being written"; the other four
// come out the same either way.
TEST(WavFileCheck, OnlyAFileThatMovedMomentsAgoCountsAsStillBeingWritten)
{
    struct Case
    {
        Header header;
        Verdict resting;
        Verdict movedMomentsAgo;
    };
    const Case cases[] {
        { Header::KeepsItsPromises, Verdict::Complete, Verdict::Complete },
        { Header::SizesDisagree, Verdict::Complete, Verdict::StillBeingWritten },
        { Header::SamplesCutShort, Verdict::CutShort, Verdict::StillBeingWritten },
        { Header::EndsBeforeSamples, Verdict::NoSamples, Verdict::StillBeingWritten },
        { Header::NotRiffWave, Verdict::NotAWav, Verdict::NotAWav },
        // A writer may not have reached its samples yet, but none adds a format before the
        // samples it has written; a file of no bytes is told as it is, recent or not.
        { Header::NoSamples, Verdict::ZeroSamples, Verdict::StillBeingWritten },
        { Header::NoFormat, Verdict::NoFormat, Verdict::NoFormat },
        { Header::Empty, Verdict::Empty, Verdict::Empty },
    };
    for (const auto& c : cases)
    {
        // Verdicts are compared through their descriptions, so this can tell two of them apart
        // only while their texts differ.
        EXPECT_STREQ(WavFileCheck::Describe(WavFileCheck::Decide(c.header, false)), WavFileCheck::Describe(c.resting))
            << Name(c.header);
        EXPECT_STREQ(WavFileCheck::Describe(WavFileCheck::Decide(c.header, true)), WavFileCheck::Describe(c.movedMomentsAgo))
            << Name(c.header);
    }

    // A fixed time in milliseconds, so that the outcome does not hang on the clock of the machine.
    const juce::int64 now = 1'800'000'000'000;
    const juce::int64 pause = Timings::Get().wavWriterPauseMs;
    EXPECT_TRUE(WavFileCheck::MovedMomentsAgo(now, now));
    // The border is exact: an age of one millisecond less than the pause still counts as moments
    // ago, an age of the whole pause no longer does.
    EXPECT_TRUE(WavFileCheck::MovedMomentsAgo(now - pause + 1, now));
    EXPECT_FALSE(WavFileCheck::MovedMomentsAgo(now - pause, now));
    EXPECT_FALSE(WavFileCheck::MovedMomentsAgo(now - 86'400'000, now));
    // A clock a little behind the file's is no reason to take it; one far behind does not
    // hold the file off for ever.
    EXPECT_TRUE(WavFileCheck::MovedMomentsAgo(now + pause - 1, now));
    // 86,400,000 ms is one day, here ahead of the clock.
    EXPECT_FALSE(WavFileCheck::MovedMomentsAgo(now + 86'400'000, now));
}

namespace
{
// Counts the reads that reach the file, each a system call for a file on disk.
class CountingStream : public juce::MemoryInputStream
{
public:
    using juce::MemoryInputStream::MemoryInputStream;
    // Counts calls, not bytes, so a large block costs as much as a single byte. The typed reads of
    // juce::InputStream, such as readInt, come through here too.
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
    // A format chunk comes first because samples without one before them would be judged NoFormat.
    std::string chunks = Chunk("fmt ", 16, 16);
    const int emptyChunks = 200000;
    for (int i = 0; i < emptyChunks; ++i)
        chunks += Chunk("junk", 0, 0);
    // Samples at the very end: every head is read before the verdict.
    const auto bytes = Riff(chunks + Chunk("data", 10, 10));
    CountingStream in(bytes.data(), bytes.size(), false);
    EXPECT_EQ(WavChunks::Examine(in, static_cast<juce::int64>(bytes.size())), Header::KeepsItsPromises);
    // The limit is 200,000 / 100 = 2000 reads. The heads take 200,000 x 8 = 1,600,000 bytes, so a
    // read has to bring in more than 800 bytes on average; reading head by head would take at
    // least 200,000 calls.
    EXPECT_LT(in.reads, emptyChunks / 100) << "reads of the file for " << emptyChunks << " chunk heads";
}

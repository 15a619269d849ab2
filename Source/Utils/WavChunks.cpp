#include "Utils/WavChunks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace WavChunks
{
namespace
{
// A tag of four characters and a size, as RIFF heads the file and every chunk.
struct Head
{
    char tag[4] {};
    uint32_t size = 0;
};

uint32_t littleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16
           | static_cast<uint32_t>(bytes[3]) << 24;
}

// A data size a writer states when it cannot know how many samples follow: none, or about
// the most a reader takes, 2 GB (where signed 32-bit readers stop) or 4 GB (the field's
// limit), rounded down to whole frames or less the header's bytes. A file that holds fewer
// samples than one of these is short of nothing its writer knew.
bool isPlaceholder(uint32_t size)
{
    constexpr uint32_t kRounding = 1u << 16;
    constexpr uint32_t k2GB = 0x80000000u;
    return size == 0 || (size >= k2GB - kRounding && size <= k2GB + kRounding) || size >= 0xFFFFFFFFu - kRounding;
}

bool readHead(juce::InputStream& in, Head& head)
{
    unsigned char bytes[8] {};
    if (in.read(bytes, sizeof bytes) != static_cast<int>(sizeof bytes))
        return false;
    std::memcpy(head.tag, bytes, 4);
    head.size = littleEndian32(bytes + 4);
    return true;
}
} // namespace

Header Examine(juce::InputStream& source, juce::int64 fileLength)
{
    // A file of up to a gigabyte may hold millions of empty chunks: their heads are read
    // from a buffer, not with two system calls each.
    juce::BufferedInputStream wav(&source, 1 << 16, false);
    if (fileLength == 0)
        return Header::Empty;
    if (fileLength < 0 || !wav.setPosition(0))
        return Header::NotRiffWave;
    // Sizes are 32 bits wide and added in 64: no sum can wrap.
    const auto length = static_cast<uint64_t>(fileLength);
    unsigned char start[12] {};
    const auto held = static_cast<size_t>(std::max(0, wav.read(start, static_cast<int>(std::min<uint64_t>(length, 12)))));
    // A file shorter than the RIFF head is judged by the bytes it has: a writer may just
    // have begun.
    static const char riffWave[] = "RIFF????WAVE";
    for (size_t i = 0; i < held; ++i)
        if (riffWave[i] != '?' && static_cast<char>(start[i]) != riffWave[i])
            return Header::NotRiffWave;
    if (held < 12)
        return Header::EndsBeforeSamples;

    const auto riffEnd = uint64_t { 8 } + littleEndian32(start + 4);
    // A RIFF size one byte past a file of odd length counts only the pad byte after its
    // last chunk, which writers often leave out.
    const bool riffFits = riffEnd <= length || (riffEnd == length + 1 && (length & 1u) != 0);
    // Up to the data chunk the chunks are followed to the file's end, whatever the RIFF
    // size says: a writer that patches its sizes when it closes the file leaves one there
    // (8, or 0) that holds none of them. Behind the data chunk only what the RIFF size
    // holds is a chunk; bytes after it are not the file's.
    bool formatFound = false;
    bool dataFound = false;
    bool streamEnded = false;
    uint64_t dataStart = 0;
    uint64_t dataEnd = 0;
    // Samples are whatever follows the data chunk's head: a placeholder size, 0 among
    // them, has them read to the file's end. A file that ends right there holds none,
    // whatever its sizes say, unless it ends before a size its writer knew: then it was
    // cut short.
    const auto unlessNoSamples = [&](Header header) {
        return dataFound && length == dataStart ? Header::NoSamples : header;
    };
    for (uint64_t at = 12;;)
    {
        const auto bound = dataFound ? riffEnd : std::max(riffEnd, length);
        if (at + 8 > bound)
            break;
        Head chunk;
        // A head the RIFF size promises that the file does not hold.
        if (at + 8 > length)
            return dataFound ? unlessNoSamples(Header::SizesDisagree) : Header::EndsBeforeSamples;
        // Beyond what the stream holds of the file: nothing more to judge.
        if (!wav.setPosition(static_cast<juce::int64>(at)) || !readHead(wav, chunk))
        {
            streamEnded = true;
            break;
        }
        const auto end = at + 8 + chunk.size;
        const bool isData = !dataFound && std::memcmp(chunk.tag, "data", 4) == 0;
        if (isData)
        {
            // A reader meets the format before the samples, or cannot tell what they are.
            if (!formatFound)
                return Header::NoFormat;
            dataFound = true;
            dataStart = at + 8;
            dataEnd = end;
        }
        else if (!dataFound && std::memcmp(chunk.tag, "fmt ", 4) == 0)
        {
            formatFound = true;
        }
        // What the file holds is judged, not how well its sizes agree: a chunk reaching
        // past the RIFF size, or a few bytes too few for another chunk's head, are there
        // to read. Only samples that end before the size their writer knew, by more than
        // the one byte that writers miscount, are missing from the file.
        if (end > length)
        {
            if (!dataFound)
                return Header::EndsBeforeSamples;
            return isData && end - length > 1 && !isPlaceholder(chunk.size) ? Header::SamplesCutShort
                                                                             : unlessNoSamples(Header::SizesDisagree);
        }
        // The pad byte after a chunk of odd size is often left out at the file's end.
        at = end + (chunk.size & 1u);
    }
    if (!dataFound)
    {
        // Chunks beyond what the stream holds are not judged: the data chunk may be there.
        if (!riffFits)
            return Header::EndsBeforeSamples;
        return streamEnded ? Header::KeepsItsPromises : Header::NoSamples;
    }
    if (!riffFits || riffEnd < dataEnd)
        return unlessNoSamples(Header::SizesDisagree);
    return unlessNoSamples(Header::KeepsItsPromises);
}
} // namespace WavChunks

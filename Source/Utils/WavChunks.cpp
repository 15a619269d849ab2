#include "Utils/WavChunks.h"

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

bool readHead(juce::InputStream& in, Head& head)
{
    unsigned char bytes[8] {};
    if (in.read(bytes, sizeof bytes) != static_cast<int>(sizeof bytes))
        return false;
    std::memcpy(head.tag, bytes, 4);
    head.size = static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8
                | static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    return true;
}
} // namespace

bool HoldsAllItPromises(juce::InputStream& source)
{
    // A file of up to a gigabyte may hold millions of empty chunks: their heads are read
    // from a buffer, not with two system calls each.
    juce::BufferedInputStream wav(&source, 1 << 16, false);
    const auto total = wav.getTotalLength();
    if (total < 12 || !wav.setPosition(0))
        return true;
    Head riff;
    char wave[4] {};
    if (!readHead(wav, riff) || wav.read(wave, 4) != 4 || std::memcmp(riff.tag, "RIFF", 4) != 0
        || std::memcmp(wave, "WAVE", 4) != 0)
        return true;
    // Sizes are 32 bits wide and added in 64: no sum can wrap.
    const auto length = static_cast<uint64_t>(total);
    const auto riffEnd = uint64_t { 8 } + riff.size;
    if (riffEnd > length)
        return false;
    // What the file holds is judged, not how well its sizes agree: a few bytes too few for
    // another chunk's head, or a chunk reaching past the RIFF size, are there to read.
    for (uint64_t at = 12; at + 8 <= riffEnd;)
    {
        Head chunk;
        if (!wav.setPosition(static_cast<juce::int64>(at)) || !readHead(wav, chunk))
            return false;
        const auto end = at + 8 + chunk.size;
        if (end > length)
            return false;
        // The pad byte after a chunk of odd size is often left out at the file's end.
        at = end + (chunk.size & 1u);
    }
    return true;
}
} // namespace WavChunks
